// The sequence file without widgets: what is written reads back the same, paths follow a moved folder,
// bad and hostile files are refused with a message, and a failed write leaves the former file whole.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "export_files.h"
#include "sequence_file.h"
#include "testutils.h"

namespace {

// Fills four fields; duration_ms and panel_id keep their defaults, and rows that need them set
// them on the returned item. A missing colour is std::nullopt, which is distinct from an empty
// string.
SequenceItem item(const QString &path, const QString &note = QString(), std::optional<QString> color = std::nullopt,
                  const QJsonObject &extra = {})
{
    SequenceItem i;
    i.path = path;
    i.note = note;
    i.color = color;
    i.extra = extra;
    return i;
}

// Writes "stash" even when it is empty. The version is a parameter so that one row can ask for 2
// and be refused as newer. Rows that need "grid" to be something other than a list spell out their
// bytes by hand.
QByteArray file_json(const QJsonArray &grid, const QJsonArray &stash = {}, int version = 1)
{
    QJsonObject root{{"format", "tolvane-sequence"}, {"version", version}, {"grid", grid}, {"stash", stash}};
    return QJsonDocument(root).toJson();
}

// A file whose top level also has `fields`.
QByteArray file_with(const QJsonObject &fields)
{
    // The base has an empty grid and no "stash", so a successful parse also shows that a file
    // without a stash is accepted.
    QJsonObject root{{"format", "tolvane-sequence"}, {"version", 1}, {"grid", QJsonArray{}}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        root.insert(it.key(), it.value());
    return QJsonDocument(root).toJson();
}

// The path goes in as given, neither cleaned nor checked, so malformed paths reach the reader
// unchanged.
QJsonObject entry(const QString &path)
{
    return QJsonObject{{"path", path}};
}

// Both steps of reading, as read_sequence_file takes them; *out changes only when both succeed.
bool parse_and_resolve(const QByteArray &bytes, Sequence *out, QString *error)
{
    // Both steps work on this local copy, so a failure in the second one cannot leave a
    // half-resolved sequence in *out.
    Sequence read;
    // Resolving runs only after a successful parse. Relative paths are resolved against /board,
    // and the callback answers false for every path, so the result does not depend on what is on
    // the disk of the machine running the test.
    if (!parse_sequence(bytes, &read, error)
        || !resolve_sequence_paths(&read, QStringLiteral("/board"), [](const QString &) { return false; }, error))
        return false;
    *out = read;
    return true;
}

} // namespace

// Lets a Sequence be a data column for addColumn and QFETCH. The macro specialises a Qt template,
// so it stands at global scope, outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Sequence)

class SequenceFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in order of declaration and calls the slot with the _data suffix
    // first to supply the rows, so the two names of a pair have to stay in step.
    void round_trip_data();
    void round_trip();
    void odd_panel_identities_are_left_out();
    void paths_follow_a_moved_folder();
    void a_file_copied_alone_finds_its_images_where_it_was_saved();
    void stored_path_data();
    void stored_path();
    void time_base_round_trip_data();
    void time_base_round_trip();
    void refused_files_data();
    void refused_files();
    void regression_inputs();
    void missing_images_match_by_name();
    void failed_write_leaves_the_former_file();

private:
    // Shared by all tests and removed with the test object. Files of one test are still there when
    // the next one runs, so each test uses names of its own.
    QTemporaryDir _dir;
};

void SequenceFileTest::round_trip_data()
{
    QTest::addColumn<Sequence>("sequence");
    const QString d = _dir.path();
    Sequence odd;
    // The upper-case and lower-case tags have to come back exactly as written. The third image
    // lies outside the folder the file is saved for, so an absolute path is covered beside the
    // relative ones.
    odd.grid = {item(d + "/shots/Szene 1, Bild ä.png", "line one, with comma\nline \"two\"\n\nü ✓ 🎬", QString("#FF9100")),
                item(d + "/shots/new\nline.jpg", QString(), QString("#2979ff")),
                item("/elsewhere/outside image.webp", "outside")};
    odd.stash = {item(d + "/stash/ß.gif", "stashed", std::nullopt)};
    QTest::newRow("non-ASCII, commas, newlines in notes and paths") << odd;

    Sequence both;
    // A path may stand once in the grid and once in the stash; it is the repeat within one list
    // that refused_files_data expects to be refused.
    both.grid = {item(d + "/a.png", "same note", QString("#00ff00"))};
    both.stash = {item(d + "/a.png", "same note", QString("#00ff00")), item(d + "/b.png")};
    QTest::newRow("a path in the grid and the stash") << both;

    Sequence kept;
    // Unknown fields are carried at both levels, on the item and on the sequence, with nested
    // objects and a list of mixed types, so that saving does not strip what another version wrote.
    kept.grid = {item(d + "/a.png", "n", std::nullopt, QJsonObject{{"rating", 4}, {"tags", QJsonArray{"x", 2}}})};
    kept.extra = QJsonObject{{"made_with", "a later version"}, {"timeline", QJsonObject{{"fps", 24}}}};
    QTest::newRow("unknown fields kept") << kept;

    Sequence timed;
    SequenceItem shortest = item(d + "/a.png", "n", QString("#ff9100"), QJsonObject{{"rating", 4}});
    // 1 and SEQUENCE_MAX_DURATION_MS are the two ends of the accepted range; 0 and the maximum
    // plus one are among the refused files. The untimed item between two timed ones shows that a
    // duration does not carry over to its neighbour.
    shortest.duration_ms = 1;
    SequenceItem longest = item(d + "/b.png");
    longest.duration_ms = SEQUENCE_MAX_DURATION_MS;
    SequenceItem stashed = item(d + "/c.png");
    stashed.duration_ms = 2500;
    timed.grid = {shortest, item(d + "/untimed.png"), longest};
    timed.stash = {stashed};
    QTest::newRow("durations beside notes, tags and unknown fields") << timed;

    Sequence identified;
    SequenceItem grid_a = item(d + "/a.png", "grid note");
    // One image file has three identities here: 1 in the grid, the maximum in the stash and 4242
    // for the second use. The "/#use=2" ending makes the second grid entry a different path, so it
    // does not count as a duplicate.
    grid_a.panel_id = 1;
    SequenceItem stash_a = item(d + "/a.png", "stash note");
    stash_a.panel_id = SEQUENCE_MAX_PANEL_ID;
    SequenceItem second_use = item(d + "/a.png/#use=2");
    second_use.panel_id = 4242;
    identified.grid = {grid_a, second_use};
    identified.stash = {stash_a};
    QTest::newRow("panel identities, one file in the grid twice and in the stash") << identified;

    QTest::newRow("empty") << Sequence();
}

void SequenceFileTest::round_trip()
{
    QFETCH(Sequence, sequence);
    const QString file = _dir.filePath("board.tolvane");
    QString error;
    // The bytes are made for the same folder the file is written to, so relative paths resolve
    // back to the absolute ones of the row. No image is created for these rows: reading has to
    // return the paths without the files being there.
    QVERIFY(write_file_atomically(file, sequence_file_bytes(sequence, _dir.path()), &error));

    Sequence read;
    QVERIFY2(read_sequence_file(file, &read, &error), qPrintable(error));
    // The fields are compared one by one because reading also fills saved_folder, which the
    // sequence of the row leaves unset.
    QCOMPARE(read.grid, sequence.grid);
    QCOMPARE(read.stash, sequence.stash);
    QCOMPARE(read.extra, sequence.extra);
    QCOMPARE(read.saved_folder, QDir::cleanPath(_dir.path()));
}

// An identity that is not a whole number in range is left out (the panel gets a new one); the file opens.
void SequenceFileTest::odd_panel_identities_are_left_out()
{
    const QString d = _dir.path();
    // Written as text because a quint64 panel_id could not hold -3, 1.5 or "7". 9007199254740991
    // is 2^53 - 1, the largest accepted identity, and 9007199254740992 is the first one past it.
    const QByteArray bytes = QStringLiteral(
        R"({"format": "tolvane-sequence", "version": 1, "grid": [
            {"path": "id.png", "id": 12}, {"path": "id.png/#use=2", "id": -3}, {"path": "id.png/#use=3", "id": 1.5},
            {"path": "id.png/#use=4", "id": "7"}, {"path": "id.png/#use=5", "id": 9007199254740992},
            {"path": "id.png/#use=6", "id": 9007199254740991}]})").toUtf8();
    QFile file(_dir.filePath("ids.tolvane"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes; the reader opens the file again by its name.
    file.close();
    Sequence read;
    QString error;
    QVERIFY2(read_sequence_file(file.fileName(), &read, &error), qPrintable(error));
    QCOMPARE(read.grid.size(), 6);
    // 0 means that the entry has no identity. The first and last entries are valid, so the odd
    // ones between them must not spoil their neighbours.
    const QList<quint64> expected = {12, 0, 0, 0, 0, SEQUENCE_MAX_PANEL_ID};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(read.grid[i].panel_id, expected[i]);
        // A rejected "id" must not land among the unknown fields either, or the next save would
        // write it back.
        QVERIFY(!read.grid[i].extra.contains("id"));
    }
}

void SequenceFileTest::paths_follow_a_moved_folder()
{
    // A folder of its own, outside the project, gives an image that does not move with it.
    QTemporaryDir outside;
    const QString board = _dir.filePath("project");
    const QString below = testutils::make_image(board + "/shots/a b.png");
    const QString beside = testutils::make_image(board + "/c.png");
    const QString away = testutils::make_image(outside.filePath("far.png"));
    Sequence sequence;
    sequence.grid = {item(below, "below"), item(away, "away")};
    sequence.stash = {item(beside)};
    const QByteArray bytes = sequence_file_bytes(sequence, board);

    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    // Images below the folder are stored relative to it, in the grid and the stash alike; the one
    // outside keeps its absolute path.
    QCOMPARE(root["grid"].toArray()[0].toObject()["path"].toString(), QString("shots/a b.png"));
    QCOMPARE(root["grid"].toArray()[1].toObject()["path"].toString(), QDir::cleanPath(away));
    QCOMPARE(root["stash"].toArray()[0].toObject()["path"].toString(), QString("c.png"));

    QString error;
    QVERIFY(write_file_atomically(board + "/board.tolvane", bytes, &error));
    const QString moved = _dir.filePath("moved elsewhere/project");
    // Renaming does not create missing parent folders, so "moved elsewhere" has to exist first.
    QVERIFY(QDir().mkpath(QFileInfo(moved).absolutePath()));
    // The sequence file and its images move together and nothing stays at the old place, so the
    // paths checked below can only be right if they are resolved against the new folder.
    QVERIFY(QDir().rename(board, moved));

    Sequence read;
    QVERIFY2(read_sequence_file(moved + "/board.tolvane", &read, &error), qPrintable(error));
    QCOMPARE(read.grid[0].path, moved + "/shots/a b.png");
    QCOMPARE(read.grid[1].path, QDir::cleanPath(away));
    QCOMPARE(read.stash[0].path, moved + "/c.png");
    QVERIFY(QFileInfo::exists(read.grid[0].path) && QFileInfo::exists(read.stash[0].path));
}

void SequenceFileTest::a_file_copied_alone_finds_its_images_where_it_was_saved()
{
    const QString board = _dir.filePath("stay");
    const QString image = testutils::make_image(board + "/x.png");
    Sequence sequence;
    sequence.grid = {item(image)};
    QString error;
    // The bytes are made for "stay" but written into "mail", where there is no x.png. The relative
    // path therefore has to be looked up in the folder recorded at saving, the reverse of the
    // moved project above, where that folder is gone.
    const QString copy = _dir.filePath("mail/board.tolvane");
    QDir().mkpath(_dir.filePath("mail"));
    QVERIFY(write_file_atomically(copy, sequence_file_bytes(sequence, board), &error));

    Sequence read;
    QVERIFY(read_sequence_file(copy, &read, &error));
    QCOMPARE(read.grid[0].path, QDir::cleanPath(image));
}

void SequenceFileTest::stored_path_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("stored");
    QTest::newRow("below") << "/a/b/c.png" << "/a" << "b/c.png";
    QTest::newRow("folder with a slash") << "/a/b/c.png" << "/a/" << "b/c.png";
    // "/ab" begins with the text "/a" but is not below it, so comparing prefixes has to stop at a
    // folder boundary.
    QTest::newRow("sibling with the same prefix") << "/ab/c.png" << "/a" << "/ab/c.png";
    QTest::newRow("above") << "/c.png" << "/a" << "/c.png";
    // The root already ends in a slash; adding another before comparing would give "//", which no
    // path here begins with.
    QTest::newRow("root folder") << "/c.png" << "/" << "c.png";
    QTest::newRow("unclean path") << "/a/./b//c.png" << "/a" << "b/c.png";
}

void SequenceFileTest::stored_path()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, stored);
    // The leading :: picks the free function. Inside the class the plain name means this slot,
    // which takes no arguments.
    QCOMPARE(::stored_path(path, folder), stored);
}

void SequenceFileTest::time_base_round_trip_data()
{
    QTest::addColumn<QJsonObject>("fields");   // as stored
    QTest::addColumn<QString>("rate");         // rate_label of what is read
    QTest::addColumn<QString>("start");        // the start timecode read
    QTest::addColumn<bool>("frames");          // durations shown in frames
    QTest::newRow("older file: 24 fps from zero, seconds") << QJsonObject() << "24" << "00:00:00:00" << false;
    QTest::newRow("25 fps, an hour in, frames")
        << QJsonObject{{"frame_rate", "25"}, {"start_timecode", "01:00:00:00"}, {"duration_unit", "frames"}} << "25"
        << "01:00:00:00" << true;
    QTest::newRow("23.976") << QJsonObject{{"frame_rate", "23.976"}} << "23.976" << "00:00:00:00" << false;
    // Drop-frame timecode skips frames 00 and 01 at the start of each minute except every tenth,
    // so 00:10:00;00 exists, while 00:01:00;00 is refused further down.
    QTest::newRow("29.97 drop-frame")
        << QJsonObject{{"frame_rate", "29.97"}, {"drop_frame", true}, {"start_timecode", "00:10:00;00"}}
        << "29.97 DF" << "00:10:00;00" << false;
    QTest::newRow("29.97 non-drop") << QJsonObject{{"frame_rate", "29.97"}, {"drop_frame", false}} << "29.97"
                                    << "00:00:00:00" << false;
}

// The time base and the duration unit read back as written; older files open at 24 fps.
void SequenceFileTest::time_base_round_trip()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QString, rate);
    QFETCH(QString, start);
    QFETCH(bool, frames);
    Sequence read;
    QString error;
    QVERIFY2(parse_sequence(file_with(fields), &read, &error), qPrintable(error));
    QCOMPARE(rate_label(read.time_base), rate);
    // Position 0 is the start of the sequence, so its timecode is the start timecode that was
    // read.
    QCOMPARE(position_timecode(0, read.time_base), start);
    QCOMPARE(read.durations_in_frames, frames);
    QVERIFY(read.extra.isEmpty());   // known fields, not kept as unknown ones
    Sequence again;
    // Parsing alone is enough for the second reading: the grid is empty, so there are no paths to
    // resolve.
    QVERIFY(parse_sequence(sequence_file_bytes(read, QStringLiteral("/board")), &again, &error));
    QVERIFY(again.time_base == read.time_base);
    QCOMPARE(again.durations_in_frames, frames);
    // Defaults are not written, so an older version's file stays as it was.
    if (fields.isEmpty())
        QVERIFY(!sequence_file_bytes(read, QStringLiteral("/board")).contains("frame_rate"));
}

void SequenceFileTest::refused_files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");   // a part of the message
    QTest::newRow("not JSON") << QByteArray("{\"format\": \"tolvane-sequence\", ") << "invalid JSON";
    // Well formed apart from the two bytes ff fe, which cannot occur in UTF-8, so the encoding
    // alone is the reason for the refusal.
    QTest::newRow("not UTF-8") << QByteArray("{\"format\":\"tolvane-sequence\",\"version\":1,\"x\":\"\xff\xfe\"}")
                               << "invalid JSON";
    QTest::newRow("a list") << QByteArray("[1, 2]") << "not an object";
    QTest::newRow("another format") << QByteArray("{\"format\": \"other\", \"version\": 1}") << "\"format\"";
    QTest::newRow("newer version") << file_json({}, {}, 2) << "newer";
    QTest::newRow("version as text") << QByteArray("{\"format\":\"tolvane-sequence\",\"version\":\"1\"}") << "version";
    QTest::newRow("fractional version") << QByteArray("{\"format\":\"tolvane-sequence\",\"version\":1.5}") << "version";
    QTest::newRow("grid not a list")
        << QByteArray("{\"format\":\"tolvane-sequence\",\"version\":1,\"grid\":{}}") << "\"grid\" is not a list";
    // Messages count from 1: the entry at index 0 is "Image 1".
    QTest::newRow("item not an object") << file_json({QJsonValue(3)}) << "Image 1 of the grid is not an object";
    QTest::newRow("path a number") << file_json({QJsonObject{{"path", 5}}}) << "no \"path\"";
    QTest::newRow("note a number") << file_json({QJsonObject{{"path", "a.png"}, {"note", 1}}}) << "\"note\"";
    QTest::newRow("colour not a tag") << file_json({QJsonObject{{"path", "a.png"}, {"color", "red"}}}) << "\"color\"";
    // 1e12 is past the largest 32-bit int, 2147483647, so the range has to be checked before the
    // number is narrowed. The expected text names the image and the field, the same for all of
    // these values.
    for (const auto &[name, value] : {std::pair{"duration as text", QJsonValue("1500")},
                                      std::pair{"fractional duration", QJsonValue(1.5)},
                                      std::pair{"zero duration", QJsonValue(0)},
                                      std::pair{"negative duration", QJsonValue(-40)},
                                      std::pair{"duration over a day", QJsonValue(SEQUENCE_MAX_DURATION_MS + 1)},
                                      std::pair{"duration past int", QJsonValue(1e12)}})
        QTest::newRow(name) << file_json({QJsonObject{{"path", "a.png"}, {"duration_ms", value}}})
                            << "Image 1 of the grid: \"duration_ms\"";
    QTest::newRow("folder relative")
        << QByteArray("{\"format\":\"tolvane-sequence\",\"version\":1,\"folder\":\"rel\"}") << "\"folder\"";
    QTest::newRow("duplicate path") << file_json({entry("a.png"), entry("b.png"), entry("a.png")}) << "twice";
    // Both entries become /board/x/a.png, so the repeat shows only once the paths are resolved.
    // This is why the refusals go through both steps of reading.
    QTest::newRow("duplicate after cleaning") << file_json({}, {entry("x/a.png"), entry("/board/x/./a.png")}) << "twice";
    // From /board this would end at /etc/x.png. The bad paths here mostly keep an image ending, so
    // that they are refused for where they point and not for their file type.
    QTest::newRow("climbs out") << file_json({entry("shots/../../../etc/x.png")}) << "\"..\"";
    QTest::newRow("URL") << file_json({entry("file:///etc/a.png")}) << "URL";
    QTest::newRow("web URL") << file_json({entry("http://example.org/a.png")}) << "URL";
    QTest::newRow("network share") << file_json({entry("//server/share/a.png")}) << "network";
    QTest::newRow("windows share") << file_json({entry("\\\\server\\share\\a.png")}) << "network";
    // The character is added as a QChar because a string literal would be cut off at the NUL.
    QTest::newRow("NUL character") << file_json({entry(QString("a") + QChar(0) + "b.png")}) << "NUL";
    QTest::newRow("not an image") << file_json({entry("/dev/zero")}) << "not an image";
    QTest::newRow("empty path") << file_json({entry("")}) << "empty path";
    QTest::newRow("huge path") << file_json({entry(QString(5000, 'a') + ".png")}) << "longer than";
    QTest::newRow("huge note")
        << file_json({QJsonObject{{"path", "a.png"}, {"note", QString(SEQUENCE_MAX_NOTE_CHARS + 1, 'n')}}}) << "note";
    QJsonArray many;
    // The <= makes one entry more than the limit. The names all differ, so the check for
    // duplicates cannot be what refuses the file.
    for (int i = 0; i <= SEQUENCE_MAX_ITEMS; ++i)
        many.append(entry(QStringLiteral("%1.png").arg(i)));
    QTest::newRow("too many images") << file_json(many) << "more than";
    // Spaces alone are invalid JSON too; expecting the message about size means the length is
    // checked before the parser sees the bytes.
    QTest::newRow("huge file") << QByteArray(SEQUENCE_MAX_FILE_BYTES + 1, ' ') << "larger than";
    QTest::newRow("frame rate not standard") << file_with({{"frame_rate", "26"}}) << "\"frame_rate\"";
    QTest::newRow("frame rate a number") << file_with({{"frame_rate", 25}}) << "\"frame_rate\"";
    QTest::newRow("drop-frame at 25") << file_with({{"frame_rate", "25"}, {"drop_frame", true}}) << "\"drop_frame\"";
    QTest::newRow("drop-frame as text") << file_with({{"frame_rate", "29.97"}, {"drop_frame", "yes"}}) << "\"drop_frame\"";
    // Without a "frame_rate" the rate is 24, whose frames run from 0 to 23, so 24 is the first
    // frame out of range.
    QTest::newRow("start past the rate") << file_with({{"start_timecode", "00:00:00:24"}}) << "\"start_timecode\"";
    QTest::newRow("start a skipped frame")
        << file_with({{"frame_rate", "29.97"}, {"drop_frame", true}, {"start_timecode", "00:01:00;00"}})
        << "\"start_timecode\"";
    QTest::newRow("start a number") << file_with({{"start_timecode", 3600}}) << "\"start_timecode\"";
    QTest::newRow("unit unknown") << file_with({{"duration_unit", "beats"}}) << "\"duration_unit\"";
}

void SequenceFileTest::refused_files()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    Sequence out;
    // A marker that must survive: a refused file may not change the sequence the caller already
    // holds.
    out.grid = {item("/untouched.png")};
    QString error;
    QVERIFY(!parse_and_resolve(bytes, &out, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(out.grid.size(), 1);
    QCOMPARE(out.grid[0].path, QString("/untouched.png"));
}

// Inputs kept from fuzzing runs (bench/fuzz_sequence.sh): each is refused with a message or reads back
// the same after writing.
void SequenceFileTest::regression_inputs()
{
    const QString folder = QFINDTESTDATA("data/sequence_regressions");
    QVERIFY(!folder.isEmpty());
    // The folder is listed at run time, so a new input needs only a file there; an empty folder
    // fails the test instead of passing with nothing checked.
    const QStringList names = QDir(folder).entryList(QDir::Files);
    QVERIFY(!names.isEmpty());
    for (const QString &name : names) {
        QFile f(QDir(folder).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        Sequence first;
        QString error;
        if (!parse_and_resolve(f.readAll(), &first, &error)) {
            QVERIFY2(!error.isEmpty(), qPrintable(name));
            continue;
        }
        Sequence second;
        // Written for /board, the folder parse_and_resolve resolves against, so the relative paths
        // come back as the same absolute ones.
        QVERIFY2(parse_and_resolve(sequence_file_bytes(first, "/board"), &second, &error), qPrintable(name));
        QCOMPARE(second.grid, first.grid);
        QCOMPARE(second.stash, first.stash);
    }
}

void SequenceFileTest::missing_images_match_by_name()
{
    const QStringList missing = {"/old/film/sc1/a.png", "/old/film/sc2/a.png", "/old/b.png", "/old/none.png"};
    const QStringList found = {"/new/x/a.png", "/new/film/sc2/a.png", "/new/film/sc1/a.png", "/new/deep/er/b.png",
                               "/new/B.png"};
    const QHash<QString, QString> m = match_missing_by_name(missing, found);
    // Three found files are named a.png. The one sharing the most trailing folders is expected,
    // "film/sc1/a.png" here, although /new/x/a.png comes first in the list.
    QCOMPARE(m.value("/old/film/sc1/a.png"), QString("/new/film/sc1/a.png"));
    QCOMPARE(m.value("/old/film/sc2/a.png"), QString("/new/film/sc2/a.png"));
    // The exact spelling b.png is expected over B.png, even though B.png lies less deep. A name
    // that was not found gets no entry at all.
    QCOMPARE(m.value("/old/b.png"), QString("/new/deep/er/b.png"));
    QVERIFY(!m.contains("/old/none.png"));
}

// A write cut short (here by a file-size limit, as a full disk would) fails and leaves the file that was
// there before whole.
void SequenceFileTest::failed_write_leaves_the_former_file()
{
#ifdef Q_OS_UNIX
    const QString file = _dir.filePath("kept.tolvane");
    Sequence small;
    small.grid = {item(_dir.filePath("a.png"), "before")};
    QString error;
    const QByteArray before = sequence_file_bytes(small, _dir.path());
    QVERIFY(write_file_atomically(file, before, &error));

    Sequence large;
    for (int i = 0; i < 5000; ++i)
        large.grid.append(item(_dir.filePath(QStringLiteral("img_%1.png").arg(i)), QString(40, 'n')));
    const QByteArray after = sequence_file_bytes(large, _dir.path());
    // Makes sure the write really runs into the limit of 65536 bytes set below. The notes alone
    // come to 5000 × 40 = 200000 characters, before any path is counted.
    QVERIFY(after.size() > 200000);

    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error instead, as it would on a full disk.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as saved, so the process may raise the
    // soft one again without special rights.
    limited.rlim_cur = 65536;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const bool written = write_file_atomically(file, after, &error);
    // The limit and the handler are put back before the result is checked: a failing QVERIFY
    // returns from the function at once and would leave both in force for the rest of the run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    // Compared byte for byte, so a file that was shortened or partly overwritten would show.
    QCOMPARE(testutils::read_bytes(file), before);
    // No temporary file is left beside it.
    QCOMPARE(QDir(_dir.path()).entryList({"kept.tolvane*"}, QDir::Files | QDir::Hidden), QStringList{"kept.tolvane"});
#else
    QSKIP("needs a file-size limit");
#endif
}

// Runs with a QCoreApplication, so these tests need no display; a test that creates widgets cannot
// be added here.
QTEST_GUILESS_MAIN(SequenceFileTest)
#include "tst_sequence_file.moc"
