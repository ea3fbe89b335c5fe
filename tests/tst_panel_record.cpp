// Panel records: one record per panel with an identity of its own, found by path; relinking moves one
// record whole and hands back what it displaced; the field views behave like the maps they stand for.

#include <QtTest>

#include "panel_record.h"

// Checks the panel store at three levels: whole records reached by path, single-field views laid
// over those records, and the table that gives identities to grid and stash places. Each test
// builds its own store or identity table, so the tests share no state and can run in any order.
// Records are usually made by one helper, written into the store by another, and the copy that
// comes back, now carrying its identity, is what later lookups are compared with. The relink and
// identity tests are table-driven, with one test body serving several cases.
class PanelRecordTest : public QObject
{
    Q_OBJECT

    // A record with every field, told apart by `tag`.
    static PanelRecord full(const QString &path, const QString &tag)
    {
        // The identity is left alone here, because the store gives one when the record is first
        // edited into it.
        PanelRecord r;
        r.path = path;
        r.note = tag + QStringLiteral(" note");
        r.color = QStringLiteral("#E74C3C");
        r.duration_ms = 1500;
        r.extra = QJsonObject{{"shot", tag}};
        return r;
    }

    // Fills `store` from a record and returns it as stored (with its identity).
    static PanelRecord keep(PanelStore &store, const PanelRecord &r)
    {
        // edit() creates the record if the path has none and returns a reference, so the
        // assignments below write straight into the store. The path and identity are not copied
        // from `r`; they come from the store. The return is by value, so callers hold a snapshot
        // that later edits don't touch.
        PanelRecord &kept = store.edit(r.path);
        kept.note = r.note;
        kept.color = r.color;
        kept.duration_ms = r.duration_ms;
        kept.extra = r.extra;
        return kept;
    }

private slots:
    void records_have_identities_of_their_own()
    {
        PanelStore store;
        const PanelRecord a = keep(store, full("/a.png", "A"));
        const PanelRecord b = keep(store, full("/b.png", "B"));
        QVERIFY(a.id != 0 && b.id != 0 && a.id != b.id);
        // Editing a path that already has a record must find that record, not start a new one with
        // another identity.
        QCOMPARE(store.edit("/a.png").id, a.id);
        QCOMPARE(*store.find("/b.png"), b);
        QVERIFY(!store.find("/c.png"));
        QCOMPARE(store.size(), 2);
    }

    void a_record_that_keeps_nothing_goes()
    {
        PanelStore store;
        // Both views write to the same record of /a.png, which lives as long as one of its fields
        // holds something. Removing the note leaves the duration of 500, so record and identity
        // stay; removing the duration too empties it, and the store drops to size 0.
        PanelField<QString> notes(store, &PanelRecord::note);
        PanelField<int> durations(store, &PanelRecord::duration_ms);
        notes.insert("/a.png", "n");
        durations.insert("/a.png", 500);
        const quint64 id = store.find("/a.png")->id;
        notes.remove("/a.png");
        QCOMPARE(store.find("/a.png")->id, id);
        durations.remove("/a.png");
        QVERIFY(!store.find("/a.png"));
        QCOMPARE(store.size(), 0);
    }

    void relink_moves_one_record_and_undo_puts_both_back_data()
    {
        QTest::addColumn<bool>("source_kept");
        QTest::addColumn<bool>("target_kept");
        QTest::newRow("both kept") << true << true;
        QTest::newRow("source only") << true << false;
        QTest::newRow("target only") << false << true;
        QTest::newRow("neither") << false << false;
    }

    void relink_moves_one_record_and_undo_puts_both_back()
    {
        QFETCH(bool, source_kept);
        QFETCH(bool, target_kept);
        PanelStore store;
        // A bystander at a third path, compared again at the end to show that neither relink
        // touches other records.
        const PanelRecord other = keep(store, full("/other.png", "O"));
        std::optional<PanelRecord> source;
        std::optional<PanelRecord> target;
        if (source_kept)
            source = keep(store, full("/old/m.png", "S"));
        if (target_kept)
            target = keep(store, full("/new/m.png", "T"));

        // The target's record is handed back even when the source has none. In "target only" the
        // call returns the record of /new/m.png and leaves both paths empty.
        const std::optional<PanelRecord> displaced = store.relink("/old/m.png", "/new/m.png");
        QCOMPARE(displaced, target);
        QVERIFY(!store.find("/old/m.png"));
        if (source) {
            PanelRecord moved = *source;
            // Only the path may differ after the move; the expected record keeps the source's
            // identity and fields.
            moved.path = "/new/m.png";
            QCOMPARE(store.record("/new/m.png"), std::optional(moved));
        } else {
            QVERIFY(!store.find("/new/m.png"));
        }

        // Undo: the record goes back, and the displaced one comes back exactly.
        QVERIFY(!store.relink("/new/m.png", "/old/m.png"));
        // This must follow the relink back: until then /new/m.png is still taken by the moved
        // record.
        if (displaced)
            store.put(*displaced);
        QCOMPARE(store.record("/old/m.png"), source);
        QCOMPARE(store.record("/new/m.png"), target);
        QCOMPARE(store.record("/other.png"), std::optional(other));
    }

    void restore_puts_back_a_record_or_nothing()
    {
        PanelStore store;
        const PanelRecord a = keep(store, full("/a.png", "A"));
        // `a` is a copy, so it still holds the old note and can serve as the state to return to.
        store.edit("/a.png").note = QStringLiteral("changed");
        store.restore("/a.png", a);
        QCOMPARE(*store.find("/a.png"), a);
        // An empty optional means there was no record before, so restoring it removes the present
        // one.
        store.restore("/a.png", std::nullopt);
        QVERIFY(!store.find("/a.png"));
        store.restore("/a.png", a);
        QCOMPARE(*store.find("/a.png"), a);
        // A new record never takes an identity that was handed out.
        QVERIFY(keep(store, full("/b.png", "B")).id > a.id);
    }

    void a_field_reads_and_writes_like_a_map()
    {
        PanelStore store;
        PanelField<QString> notes(store, &PanelRecord::note);
        PanelField<QString> colors(store, &PanelRecord::color);
        QVERIFY(notes.isEmpty());
        notes.insert("/a.png", "first");
        // Writing through the subscript must create the entry, as it would in a QHash.
        notes["/b.png"] = QStringLiteral("second");
        colors.insert("/c.png", "#2979ff");
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.value("/a.png"), QStringLiteral("first"));
        // /c.png has a record, but only with a colour. Seen through the notes it must count as
        // absent: the default is returned, and the size above is 2 although the store holds three
        // records.
        QCOMPARE(notes.value("/c.png", "none"), QStringLiteral("none"));
        QVERIFY(!notes.contains("/c.png"));
        QVERIFY(colors.contains("/c.png"));
        const QHash<QString, QString> expected{{"/a.png", "first"}, {"/b.png", "second"}};
        QCOMPARE(notes.to_hash(), expected);
        QVERIFY(notes == expected);
        QStringList keys = notes.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"/a.png", "/b.png"}));

        QHash<QString, QString> walked;
        for (auto it = notes.cbegin(); it != notes.cend(); ++it)
            walked.insert(it.key(), it.value());
        QCOMPARE(walked, expected);
        const auto found = notes.constFind("/b.png");
        QVERIFY(found != notes.constEnd());
        QCOMPARE(*found, QStringLiteral("second"));
        QVERIFY(notes.constFind("/c.png") == notes.constEnd());

        // A copy taken before a change keeps the values it was taken with.
        const QHash<QString, QString> before = notes;
        // take() returns the value and removes it, so the remove() that follows finds nothing and
        // returns false.
        QCOMPARE(notes.take("/a.png"), QStringLiteral("first"));
        QVERIFY(!notes.remove("/a.png"));
        QCOMPARE(before, expected);
        QCOMPARE(notes.to_hash(), (QHash<QString, QString>{{"/b.png", "second"}}));
        // Clearing one field must leave the others, so the colour of /c.png is still there
        // afterwards.
        notes.clear();
        QVERIFY(notes.isEmpty());
        QCOMPARE(colors.value("/c.png"), QStringLiteral("#2979ff"));
    }

    void assigning_a_map_keeps_identities()
    {
        PanelStore store;
        PanelField<QString> notes(store, &PanelRecord::note);
        PanelField<QJsonObject> extra(store, &PanelRecord::extra);
        notes.insert("/a.png", "kept");
        extra.insert("/a.png", QJsonObject{{"k", 1}});
        extra.insert("/b.png", QJsonObject{{"k", 2}});
        const quint64 a = store.find("/a.png")->id;
        // Assignment replaces this one field across the store. /a.png goes from 1 to 3 with its
        // note and identity intact, /b.png had nothing but this field and so loses its record, and
        // /c.png gains one.
        extra = QHash<QString, QJsonObject>{{"/a.png", QJsonObject{{"k", 3}}}, {"/c.png", QJsonObject{{"k", 4}}}};
        QCOMPARE(store.find("/a.png")->id, a);
        QCOMPARE(notes.value("/a.png"), QStringLiteral("kept"));
        QCOMPARE(extra.value("/a.png"), (QJsonObject{{"k", 3}}));
        QVERIFY(!store.find("/b.png"));
        QCOMPARE(extra.value("/c.png"), (QJsonObject{{"k", 4}}));
    }

    // Panel identities: one per picture in its place and per stash entry, kept through the operations
    // that move a panel, and taken from a read file.
    void panel_identities_data()
    {
        QTest::addColumn<QString>("operation");
        // Each row name is also the operation the test compares against, so both spellings must
        // match. A name without a branch would run just the shared checks and still pass.
        for (const char *row : {"same file in grid and stash", "second use", "relink and back", "version step onto a stashed file",
                                "stash and back", "a file's identities", "a repeated identity in a file",
                                "a file takes an identity from an earlier panel"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void panel_identities()
    {
        QFETCH(QString, operation);
        const auto G = PanelPlace::Grid;
        const auto S = PanelPlace::Stash;
        PanelIds ids;
        // The first request for a place hands out an identity and later ones repeat it; zero
        // stands for none.
        const quint64 a = ids.of(G, "/a.png");
        QVERIFY(a != 0);
        QCOMPARE(ids.of(G, "/a.png"), a);
        // Whole numbers up to 2^53 are exact in a double, so an identity below that survives being
        // stored as one.
        QVERIFY(a < (quint64(1) << 53));
        if (operation == "same file in grid and stash") {
            const quint64 s = ids.of(S, "/a.png");
            QVERIFY(s != 0 && s != a);
            QCOMPARE(ids.of(G, "/a.png"), a);
        } else if (operation == "second use") {
            // The suffix makes this a different key, so the second use of a picture gets an
            // identity of its own.
            QVERIFY(ids.of(G, "/a.png/#use=2") != a);
        } else if (operation == "relink and back") {
            const quint64 s = ids.of(S, "/a.png");
            // One relink carries the grid and the stash entry of the path together, each with its
            // own identity.
            ids.relink("/a.png", "/moved/a.png");
            // find() only looks and gives 0 when there is nothing, whereas of() would hand out a
            // new identity here.
            QCOMPARE(ids.find(G, "/a.png"), quint64(0));
            QCOMPARE(ids.of(G, "/moved/a.png"), a);
            QCOMPARE(ids.of(S, "/moved/a.png"), s);
            ids.relink("/moved/a.png", "/a.png");
            QCOMPARE(ids.of(G, "/a.png"), a);
            QCOMPARE(ids.of(S, "/a.png"), s);
        } else if (operation == "version step onto a stashed file") {
            const quint64 v2 = ids.of(S, "/a_v2.png");
            // The grid holds /a.png and the stash already holds /a_v2.png. The grid identity moves
            // to the new path, while the stash entry there keeps its own, since the stash has
            // nothing at /a.png to move over it.
            ids.relink("/a.png", "/a_v2.png");
            QCOMPARE(ids.of(G, "/a_v2.png"), a);
            QCOMPARE(ids.of(S, "/a_v2.png"), v2);
        } else if (operation == "stash and back") {
            // The identity follows the panel from one place to the other, leaving the grid without
            // one for this path.
            ids.move(G, S, "/a.png");
            QCOMPARE(ids.find(G, "/a.png"), quint64(0));
            QCOMPARE(ids.of(S, "/a.png"), a);
            ids.move(S, G, "/a.png");
            QCOMPARE(ids.of(G, "/a.png"), a);
        } else if (operation == "a file's identities") {
            // The first list is for the grid, the second for the stash. An identity of 0 counts as
            // missing, so /b.png gets a fresh one that must not collide with 17 or 18.
            ids.adopt({{"/a.png", 17}, {"/b.png", 0}}, {{"/a.png", 18}});
            QCOMPARE(ids.of(G, "/a.png"), quint64(17));
            QCOMPARE(ids.of(S, "/a.png"), quint64(18));
            const quint64 b = ids.of(G, "/b.png");
            QVERIFY(b != 0 && b != 17 && b != 18);
        } else if (operation == "a repeated identity in a file") {
            // The first holder of 5, /x.png in the grid, keeps it; /y.png and the stash entry are
            // given new, distinct ones.
            ids.adopt({{"/x.png", 5}, {"/y.png", 5}}, {{"/x.png", 5}});
            QCOMPARE(ids.of(G, "/x.png"), quint64(5));
            const quint64 y = ids.of(G, "/y.png");
            const quint64 sx = ids.of(S, "/x.png");
            QVERIFY(y != 5 && sx != 5 && y != sx);
        } else if (operation == "a file takes an identity from an earlier panel") {
            // The identity now belongs to /b.png, so asking for /a.png again must yield a
            // different one.
            ids.adopt({{"/b.png", a}}, {});
            QCOMPARE(ids.of(G, "/b.png"), a);
            const quint64 again = ids.of(G, "/a.png");
            QVERIFY(again != 0 && again != a);
        }
    }
};

// Runs on a QCoreApplication, so no display is needed; a test that creates widgets could not be
// added here without changing this.
QTEST_GUILESS_MAIN(PanelRecordTest)
#include "tst_panel_record.moc"
