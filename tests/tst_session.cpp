// Keeping the work in the window: saving and opening sequence files (one undo step, nothing changed by a
// refused file), missing images kept and found again, and the session written after changes and at close
// and restored at the next start.

#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUndoStack>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "commands.h"
#include "duration_command.h"
#include "export_files.h"
#include "sequence_file.h"
#include "session_keeper.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_cards.h"
#include "ui_stash.h"

using testutils::flush_deferred_deletes;

class SessionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    static QString session_path()
    {
        return QDir(testutils::isolated_config().path()).filePath(QStringLiteral("Tolvane/tolvane_session.json"));
    }

    static std::unique_ptr<Tolvane> window()
    {
        auto w = std::make_unique<Tolvane>();
        w->show();
        return w;
    }

    static QStringList names(const QStringList &paths)
    {
        QStringList out;
        for (const QString &p : paths)
            out << QFileInfo(p).fileName();
        return out;
    }

    static QStringList grid(const Tolvane &w) { return names(w._card_paths()); }
    static QStringList stash(const Tolvane &w) { return names(w.stash_zone->_paths); }

    static ThumbnailCard *card(const Tolvane &w, const QString &name)
    {
        for (ThumbnailCard *c : w.cards)
            if (QFileInfo(c->path).fileName() == name)
                return c;
        return nullptr;
    }

    QString image(const QString &relative) { return testutils::make_image(_dir.filePath(relative)); }

    static void tag(Tolvane &w, const QString &path, const QString &color)
    {
        w.undo_stack->push(new ColorCommand(w, {{path, w.temp_colors.contains(path)
                                                           ? std::optional(w.temp_colors.value(path))
                                                           : std::nullopt,
                                                 color}}));
    }

    // Four images: three in the grid (notes, tags, durations, awkward names) and one in the stash.
    QStringList arrange(Tolvane &w)
    {
        const QStringList paths = {image("set/Szene 1, Bild ä.png"), image("set/new\nline.png"),
                                   image("set/c.png"), image("set/stashed ✓.png")};
        w._add_images_bulk(paths);
        card(w, "c.png")->set_note_text(QStringLiteral("note, with comma\nsecond line ü"));
        card(w, "Szene 1, Bild ä.png")->set_note_text(QStringLiteral("🎬 first"));
        tag(w, paths[0], QStringLiteral("#FF9100"));
        tag(w, paths[3], QStringLiteral("#2979ff"));
        w.custom_notes.insert(paths[3], QStringLiteral("stash note"));
        w.undo_stack->push(new DurationCommand(w, {paths[0]}, 1500));
        w.undo_stack->push(new DurationCommand(w, {paths[3]}, 83));
        w.undo_stack->push(new MoveToStashCommand(w, {paths[3]}));
        w.undo_stack->push(new MoveCardsCommand(w, w._card_paths(), {paths[2], paths[0], paths[1]}));
        return paths;
    }

    // The arrangement `arrange` made, as another window shows it.
    void expect_arrangement(const Tolvane &w, const QStringList &paths)
    {
        QCOMPARE(grid(w), QStringList({"c.png", "Szene 1, Bild ä.png", "new\nline.png"}));
        QCOMPARE(stash(w), QStringList({"stashed ✓.png"}));
        QCOMPARE(w.custom_notes.value(paths[2]), QStringLiteral("note, with comma\nsecond line ü"));
        QCOMPARE(w.custom_notes.value(paths[0]), QStringLiteral("🎬 first"));
        QCOMPARE(w.custom_notes.value(paths[3]), QStringLiteral("stash note"));
        QCOMPARE(w.temp_colors.value(paths[0]), QStringLiteral("#FF9100"));
        QCOMPARE(w.temp_colors.value(paths[3]), QStringLiteral("#2979ff"));
        QVERIFY(!w.temp_colors.contains(paths[1]));
        QCOMPARE(w.durations_ms.value(paths[0]), 1500);
        QCOMPARE(w.durations_ms.value(paths[3]), 83);
        QCOMPARE(w.durations_ms.size(), 2);
        QCOMPARE(card(w, "c.png")->_note_plain_text(), QStringLiteral("note, with comma\nsecond line ü"));
    }

private slots:
    void initTestCase()
    {
        testutils::isolated_config();
        QVERIFY(_dir.isValid());
    }

    void init()
    {
        QDir().mkpath(QFileInfo(session_path()).absolutePath());
        QFile::remove(session_path());
        QFile::remove(session_path() + ".broken");
    }

    void cleanup() { flush_deferred_deletes(); }

    // --- sequence files ----------------------------------------------------------------------------

    void save_then_open_brings_everything_back()
    {
        const QString file = _dir.filePath("board.tolvane");
        QStringList paths;
        {
            auto a = window();
            paths = arrange(*a);
            QVERIFY(a->_save_sequence_to(file));
            QCOMPARE(a->status_label->text(), QStringLiteral("✓ Saved board.tolvane"));
            QCOMPARE(a->session_keeper->sequence_file, file);
        }
        auto b = window();
        QString error;
        QVERIFY2(b->_load_sequence(file, &error), qPrintable(error));
        expect_arrangement(*b, paths);
        QCOMPARE(b->status_label->text(), QStringLiteral("✓ Opened board.tolvane"));
        QCOMPARE(b->session_keeper->sequence_file, file);
    }

    void opening_is_one_undo_step()
    {
        const QString file = _dir.filePath("other.tolvane");
        {
            Sequence s;
            s.grid = {SequenceItem{image("o/C.png"), "from file", QString("#00ff00"), 2500, {}},
                      SequenceItem{image("o/D.png"), {}, {}, {}, {}}};
            s.stash = {SequenceItem{image("o/E.png"), {}, {}, 300, {}}};
            QString error;
            QVERIFY(write_file_atomically(file, sequence_file_bytes(s, _dir.path()), &error));
        }
        auto w = window();
        w->_add_images_bulk({image("o/A.png"), image("o/B.png"), image("o/C.png")});
        w->cards[2]->set_note_text("before");
        w->undo_stack->push(new DurationCommand(*w, {_dir.filePath("o/B.png"), _dir.filePath("o/C.png")}, 4000));
        const QList<ThumbnailCard *> before = w->cards;
        const int steps = w->undo_stack->count();

        QString error;
        QVERIFY(w->_load_sequence(file, &error));
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(grid(*w), QStringList({"C.png", "D.png"}));
        QCOMPARE(stash(*w), QStringList({"E.png"}));
        QCOMPARE(w->custom_notes.value(_dir.filePath("o/C.png")), QStringLiteral("from file"));
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/C.png")), 2500);
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/E.png")), 300);
        QVERIFY(!w->durations_ms.contains(_dir.filePath("o/D.png")));

        w->undo_stack->undo();
        QCOMPARE(w->cards, before);
        QVERIFY(stash(*w).isEmpty());
        QCOMPARE(w->custom_notes.value(_dir.filePath("o/C.png")), QStringLiteral("before"));
        QVERIFY(!w->temp_colors.contains(_dir.filePath("o/C.png")));
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/C.png")), 4000);
        QCOMPARE(w->durations_ms.value(_dir.filePath("o/B.png")), 4000);
        QVERIFY(!w->durations_ms.contains(_dir.filePath("o/E.png")));
        QVERIFY(w->session_keeper->sequence_file.isEmpty());

        w->undo_stack->redo();
        QCOMPARE(grid(*w), QStringList({"C.png", "D.png"}));
        QCOMPARE(stash(*w), QStringList({"E.png"}));
        QCOMPARE(w->session_keeper->sequence_file, file);

        // The cards the command kept out of the grid go with it; the grid's stay.
        w->undo_stack->clear();
        flush_deferred_deletes();
        QCOMPARE(testutils::live_widgets<ThumbnailCard>(), 2);
        QCOMPARE(grid(*w), QStringList({"C.png", "D.png"}));
    }

    void refused_file_changes_nothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{ not json");
        QTest::newRow("wrong types") << QByteArray(R"({"format":"tolvane-sequence","version":1,"grid":"a.png"})");
        QTest::newRow("duplicate paths")
            << QByteArray(R"({"format":"tolvane-sequence","version":1,"grid":[{"path":"x.png"},{"path":"x.png"}]})");
        QTest::newRow("hostile path")
            << QByteArray(R"({"format":"tolvane-sequence","version":1,"grid":[{"path":"../../etc/passwd.png"}]})");
    }

    void refused_file_changes_nothing()
    {
        QFETCH(QByteArray, bytes);
        const QString file = testutils::make_file(_dir.filePath("bad.tolvane"), bytes);
        auto w = window();
        const QStringList paths = arrange(*w);
        const QList<ThumbnailCard *> cards = w->cards;
        const QHash<QString, QString> notes = w->custom_notes;
        const QHash<QString, QString> colors = w->temp_colors;
        const int steps = w->undo_stack->count();
        QString error;
        QVERIFY(!w->_load_sequence(file, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(w->cards, cards);
        QCOMPARE(stash(*w), QStringList({"stashed ✓.png"}));
        QCOMPARE(w->custom_notes, notes);
        QCOMPARE(w->temp_colors, colors);
        QCOMPARE(w->undo_stack->count(), steps);
        QVERIFY(w->session_keeper->sequence_file.isEmpty());
    }

    void dropping_a_sequence_file_opens_it()
    {
        const QString file = _dir.filePath("dropped.tolvane");
        {
            auto a = window();
            a->_add_images_bulk({image("d/one.png"), image("d/two.png")});
            QVERIFY(a->_save_sequence_to(file));
        }
        auto w = window();
        w->container->_drop_files({QUrl::fromLocalFile(file)}, QPoint(5, 5));
        QTRY_COMPARE(grid(*w), QStringList({"one.png", "two.png"}));
    }

    void ctrl_s_saves_to_the_sequence_file()
    {
        const QString file = _dir.filePath("keys.tolvane");
        auto w = window();
        const QStringList paths = {image("k/a.png"), image("k/b.png")};
        w->_add_images_bulk(paths);
        QVERIFY(w->_save_sequence_to(file));
        w->undo_stack->push(new MoveCardsCommand(*w, paths, {paths[1], paths[0]}));
        QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(testutils::read_bytes(file).indexOf("b.png") < testutils::read_bytes(file).indexOf("a.png"));
    }

    void export_menu_ends_with_the_sequence_entries()
    {
        auto w = window();
        QPushButton button("Export", w.get());
        w->_show_export_menu(&button);
        auto *menu = w->findChild<QMenu *>();
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        QCOMPARE(texts, QStringList({"🖼 Export images…", "📄 Export contact sheet…", "—", "📂 Open last export folder",
                                     "—", "📑 Export PDF…", "📋 Export shot list (CSV)…", "—", "⏱ Durations…\tD",
                                     "🎬 Export video…", "🎞 Export timeline…", "—", "💾 Save sequence\tCtrl+S", "💾 Save sequence as…\tCtrl+Shift+S",
                                     "📂 Open sequence…\tCtrl+L", "🔎 Locate missing images…",
                                     "🕘 Recent sequences"}));
        menu->close();
    }

    // --- missing images ----------------------------------------------------------------------------

    void missing_images_are_kept_and_found_again()
    {
        const QString file = _dir.filePath("m/board.tolvane");
        const QStringList paths = {image("m/shots/a.png"), image("m/shots/b.png"), image("m/shots/s.png")};
        {
            auto a = window();
            a->_add_images_bulk(paths);
            a->cards[1]->set_note_text("kept note");
            a->undo_stack->push(new DurationCommand(*a, {paths[2]}, 700));
            a->undo_stack->push(new MoveToStashCommand(*a, {paths[2]}));
            QVERIFY(a->_save_sequence_to(file));
        }
        const QString moved_b = _dir.filePath("m/found/deep/shots/b.png");
        const QString moved_s = _dir.filePath("m/found/s.png");
        QDir().mkpath(QFileInfo(moved_b).absolutePath());
        QVERIFY(QFile::rename(paths[1], moved_b));
        QVERIFY(QFile::rename(paths[2], moved_s));

        auto w = window();
        QString error;
        QVERIFY(w->_load_sequence(file, &error));
        QCOMPARE(grid(*w), QStringList({"a.png", "b.png"}));
        QCOMPARE(stash(*w), QStringList({"s.png"}));
        QVERIFY(!w->cards[0]->_missing);
        QVERIFY(w->cards[1]->_missing);
        QVERIFY(w->cards[1]->missing_label && w->cards[1]->missing_label->isVisible());
        QVERIFY(!w->cards[1]->img_label->isVisible());
        QVERIFY(w->status_label->text() == (QStringLiteral("✓ Opened board.tolvane · ⚠ 2 missing")));
        QCOMPARE(w->custom_notes.value(paths[1]), QStringLiteral("kept note"));

        const int steps = w->undo_stack->count();
        QCOMPARE(w->_relink_missing_in(_dir.filePath("m/found")), 2);
        QCOMPARE(w->status_label->text(), QStringLiteral("✓ Found 2 of 2 missing"));
        QCOMPARE(w->undo_stack->count(), steps + 1);
        QCOMPARE(w->cards[1]->path, moved_b);
        QVERIFY(!w->cards[1]->_missing);
        QVERIFY(w->cards[1]->img_label->isVisible());
        QCOMPARE(w->stash_zone->_paths, QStringList{moved_s});
        QCOMPARE(w->custom_notes.value(moved_b), QStringLiteral("kept note"));
        QCOMPARE(w->durations_ms.value(moved_s), 700);
        QVERIFY(!w->durations_ms.contains(paths[2]));
        QVERIFY(!w->custom_notes.contains(paths[1]));
        QVERIFY(w->_watcher->files().contains(moved_b));

        w->undo_stack->undo();
        QCOMPARE(w->cards[1]->path, paths[1]);
        QVERIFY(w->cards[1]->_missing);
        QCOMPARE(w->stash_zone->_paths, QStringList{paths[2]});
        QCOMPARE(w->custom_notes.value(paths[1]), QStringLiteral("kept note"));
        QCOMPARE(w->durations_ms.value(paths[2]), 700);
        QVERIFY(!w->durations_ms.contains(moved_s));
    }

    // What the window keeps for one path: note, tag, duration and the file's own fields, "-" for none.
    static QString kept(const Tolvane &w, const QString &path)
    {
        const auto field = [&path](const auto &map, const auto &show) {
            return map.contains(path) ? show(map.value(path)) : QStringLiteral("-");
        };
        const auto text = [](const QString &v) { return v; };
        return QStringList({field(w.custom_notes, text), field(w.temp_colors, text),
                            field(w.durations_ms, [](int v) { return QString::number(v); }),
                            field(w.session_keeper->item_extra,
                                  [](const QJsonObject &v) { return QString::fromUtf8(QJsonDocument(v).toJson()); })})
            .join(QStringLiteral(" | "));
    }

    void relink_undo_puts_back_every_record_data()
    {
        QTest::addColumn<bool>("target_kept");
        QTest::addColumn<bool>("source_kept");
        QTest::addColumn<QString>("taken_out_by");
        for (const QString by : {QStringLiteral("open"), QStringLiteral("removal")}) {
            for (const bool target_kept : {true, false}) {
                for (const bool source_kept : {true, false}) {
                    const QString row = QStringLiteral("target %1 kept, source %2 kept, out by %3")
                                            .arg(target_kept ? "with" : "none", source_kept ? "with" : "none", by);
                    QTest::newRow(qPrintable(row)) << target_kept << source_kept << by;
                }
            }
        }
    }

    // The file a missing image is found as again had a card that an open or a removal took out, and
    // what the window keeps for it waits for that step's undo: the relink and its undo leave it whole.
    void relink_undo_puts_back_every_record()
    {
        QFETCH(bool, target_kept);
        QFETCH(bool, source_kept);
        QFETCH(QString, taken_out_by);
        const QString root = QStringLiteral("relink/%1/").arg(QTest::currentDataTag());
        const QString source = image(root + "shots/m.png");
        const QString target = image(root + "found/m.png");
        auto w = window();
        w->_add_images_bulk({target, source});
        const auto keep = [&w](const QString &path, const QString &note, const QString &color, int ms,
                               const QString &shot) {
            w->custom_notes.insert(path, note);
            tag(*w, path, color);
            w->undo_stack->push(new DurationCommand(*w, {path}, ms));
            w->session_keeper->item_extra.insert(path, QJsonObject{{"shot", shot}});
        };
        if (target_kept)
            keep(target, QStringLiteral("target note"), QStringLiteral("#E74C3C"), 2500, QStringLiteral("T1"));
        if (source_kept)
            keep(source, QStringLiteral("source note"), QStringLiteral("#2979ff"), 700, QStringLiteral("S1"));
        const QString target_at_start = kept(*w, target);
        w->undo_stack->push(new RemoveSelectedCommand(*w, {{target, 0}}));
        if (taken_out_by == QLatin1String("open")) {
            // A file of the source alone, opened over the grid that shows the target too.
            const QString file = _dir.filePath(root + "board.tolvane");
            QVERIFY(w->_save_sequence_to(file));
            w->undo_stack->undo();
            QCOMPARE(w->cards.size(), 2);
            QString error;
            QVERIFY2(w->_load_sequence(file, &error), qPrintable(error));
        }
        QCOMPARE(w->_card_paths(), QStringList{source});
        QVERIFY(QFile::remove(source));

        const QString source_before = kept(*w, source);
        const QString target_before = kept(*w, target);
        const QString none = kept(*w, QStringLiteral("/nowhere.png"));
        QCOMPARE(w->_relink_missing_in(_dir.filePath(root + "found")), 1);
        QCOMPARE(w->_card_paths(), QStringList{target});
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(kept(*w, target), source_before);
            QCOMPARE(kept(*w, source), none);
            w->undo_stack->undo();
            QCOMPARE(w->_card_paths(), QStringList{source});
            QCOMPARE(kept(*w, source), source_before);
            QCOMPARE(kept(*w, target), target_before);
            if (round == 0)
                w->undo_stack->redo();
        }

        // The step that took the target's card out comes undone with all the target had.
        w->undo_stack->undo();
        QVERIFY(w->_card_paths().contains(target));
        QCOMPARE(kept(*w, target), target_at_start);
        if (target_kept) {
            QCOMPARE(w->custom_notes.value(target), QStringLiteral("target note"));
            QCOMPARE(w->durations_ms.value(target), 2500);
        }
    }

    // --- session -----------------------------------------------------------------------------------

    void session_is_written_after_a_change_and_restored()
    {
        QStringList paths;
        {
            auto a = window();
            a->resize(1300, 700);
            paths = arrange(*a);
            // Written about a second after the last change, not at once.
            QVERIFY(!QFileInfo::exists(session_path()));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(session_path()), 5000);
            a->session_keeper->wait_for_writes();
            Sequence written;
            QString error;
            QVERIFY2(read_sequence_file(session_path(), &written, &error), qPrintable(error));
            QCOMPARE(written.grid.size(), 3);
            QCOMPARE(written.stash.size(), 1);

            // A note alone (no undo step) is a change too.
            card(*a, "new\nline.png")->set_note_text(QStringLiteral("later note"));
            QTRY_VERIFY_WITH_TIMEOUT(testutils::read_bytes(session_path()).contains("later note"), 5000);
            // Killed now, the session file holds the arrangement: what follows never calls close.
        }
        auto b = std::make_unique<Tolvane>();
        QVERIFY(b->session_keeper->restore());
        b->show();
        expect_arrangement(*b, paths);
        QCOMPARE(b->custom_notes.value(paths[1]), QStringLiteral("later note"));
        QCOMPARE(b->size(), QSize(1300, 700));
        QCOMPARE(b->undo_stack->count(), 0);
        QCOMPARE(b->status_label->text(), QStringLiteral("✓ Session restored"));
    }

    void closing_writes_at_once_and_an_empty_close_leaves_no_session()
    {
        {
            auto a = window();
            a->_add_images_bulk({image("c/x.png"), image("c/y.png")});
            a->close();
            // No wait: the close itself wrote it.
            QVERIFY(QFileInfo::exists(session_path()));
        }
        {
            auto b = std::make_unique<Tolvane>();
            QVERIFY(b->session_keeper->restore());
            QCOMPARE(grid(*b), QStringList({"x.png", "y.png"}));
            b->show();
            b->_select_all();
            b->_remove_selected();
            b->close();
            QVERIFY(!QFileInfo::exists(session_path()));
        }
        auto c = std::make_unique<Tolvane>();
        QVERIFY(!c->session_keeper->restore());
        QVERIFY(c->cards.isEmpty());
        QCOMPARE(c->size(), QSize(1200, 750));
    }

    // Only the entry point restores: a window built elsewhere (every other test) starts plain.
    void a_window_is_not_restored_unless_asked()
    {
        {
            auto a = window();
            a->_add_images_bulk({image("p/x.png")});
            a->close();
        }
        QVERIFY(QFileInfo::exists(session_path()));
        Tolvane plain;
        QVERIFY(plain.cards.isEmpty());
        QVERIFY(plain.stash_zone->_paths.isEmpty());
    }

    void a_broken_session_is_kept_aside()
    {
        testutils::make_file(session_path(), "{\"format\": \"tolvane-sequence\", broken");
        testutils::StdoutCapture out;
        Tolvane w;
        QVERIFY(!w.session_keeper->restore());
        QVERIFY(w.cards.isEmpty());
        QVERIFY(!QFileInfo::exists(session_path()));
        QCOMPARE(testutils::read_bytes(session_path() + ".broken"), QByteArray("{\"format\": \"tolvane-sequence\", broken"));
        QVERIFY(out.text().contains(QStringLiteral("Error loading session:")));
    }
};

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
