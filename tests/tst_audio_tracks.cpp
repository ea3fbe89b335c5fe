// Sound tracks without widgets: which tracks sound (mute and solo), the mix ffmpeg is asked for, and the
// tracks' place in the sequence file (read back, refused when damaged).
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "audio_tracks.h"
#include "sequence_file.h"

namespace {

// Only a value in memory, no file is opened; offset, gain and name keep the defaults of the type.
AudioTrack track(const QString &path, bool mute = false, bool solo = false)
{
    AudioTrack t;
    t.path = path;
    t.mute = mute;
    t.solo = solo;
    return t;
}

// Keeps the order of the tracks, so comparing the result checks their order as well as which ones
// are there.
QStringList paths_of(const QList<AudioTrack> &tracks)
{
    QStringList out;
    for (const AudioTrack &t : tracks)
        out << t.path;
    return out;
}

// Wraps any JSON value as the tracks of an otherwise minimal file with an empty grid. Written by
// hand because sequence_file_bytes takes real tracks and so could not produce a value of the wrong
// type.
QByteArray file_with_tracks(const QJsonValue &tracks)
{
    return QJsonDocument(QJsonObject{{"format", "tolvane-sequence"}, {"version", 1}, {"grid", QJsonArray{}},
                                     {"audio_tracks", tracks}})
        .toJson();
}

} // namespace

class AudioTracksTest : public QObject
{
    Q_OBJECT

private slots:
    void mute_and_solo_data()
    {
        QTest::addColumn<QList<AudioTrack>>("tracks");
        QTest::addColumn<QStringList>("audible");
        QTest::newRow("all sound") << QList<AudioTrack>{track("/a.wav"), track("/b.wav")}
                                   << QStringList{"/a.wav", "/b.wav"};
        QTest::newRow("muted one is silent") << QList<AudioTrack>{track("/a.wav", true), track("/b.wav")}
                                             << QStringList{"/b.wav"};
        QTest::newRow("solo silences the others")
            << QList<AudioTrack>{track("/a.wav"), track("/b.wav", false, true), track("/c.wav")} << QStringList{"/b.wav"};
        // Solo is not exclusive: every soloed track sounds, in list order.
        QTest::newRow("two solos") << QList<AudioTrack>{track("/a.wav", false, true), track("/b.wav"),
                                                        track("/c.wav", false, true)}
                                   << QStringList{"/a.wav", "/c.wav"};
        // Were the muted solo counted, it would silence /b.wav while being silent itself, and
        // nothing would be heard.
        QTest::newRow("a muted solo counts as no solo")
            << QList<AudioTrack>{track("/a.wav", true, true), track("/b.wav")} << QStringList{"/b.wav"};
        QTest::newRow("none") << QList<AudioTrack>{} << QStringList{};
    }
    void mute_and_solo()
    {
        QFETCH(QList<AudioTrack>, tracks);
        QFETCH(QStringList, audible);
        QCOMPARE(paths_of(audible_tracks(tracks)), audible);
    }

    void mix_arguments()
    {
        // The blanks and the -i inside the name show that a path stays one argument and is not
        // split.
        AudioTrack late = track("/s/dialogue -i x.wav");
        late.offset_ms = 1500;
        late.gain_db = -6;
        AudioTrack early = track("/s/music.flac");
        early.offset_ms = -250;
        // The 1 is the ffmpeg input number of the first track, so the chains read [1:a] and [2:a]
        // and input 0 stays free for something else. The 4000 is the length in milliseconds.
        const AudioMixArgs mix = audio_mix_args({late, early}, 1, 4000);
        // Every file through the file protocol: a name cannot pass for an option or another protocol.
        QCOMPARE(mix.inputs, QStringList({"-i", "file:/s/dialogue -i x.wav", "-i", "file:/s/music.flac"}));
        const QStringList chains = mix.filter.split(u';');
        // One chain for each track and a last one that mixes them.
        QCOMPARE(chains.size(), 3);
        // A positive offset becomes silence in front of the sound, 1500 ms here, and all=1 delays
        // every channel alike.
        QVERIFY2(chains[0].startsWith("[1:a]aresample=48000,") && chains[0].contains("adelay=delays=1500:all=1")
                     && chains[0].contains("volume=-6.00dB") && chains[0].endsWith("[t0]"),
                 qPrintable(chains[0]));
        // A negative offset cannot start before the pictures, so that much is cut from the
        // beginning of the sound: -250 ms skips the first 0.250 s. A gain left alone adds no
        // volume filter.
        QVERIFY2(chains[1].startsWith("[2:a]") && chains[1].contains("atrim=start=0.250") && !chains[1].contains("volume")
                     && chains[1].endsWith("[t1]"),
                 qPrintable(chains[1]));
        // normalize=0 stops amix from turning each track down as tracks are added. apad then adds
        // silence without end, so it has to come before atrim, which cuts the result to exactly 4
        // s whether the sound was shorter or longer.
        QCOMPARE(chains[2], QStringLiteral("[t0][t1]amix=inputs=2:normalize=0:duration=longest,apad,"
                                           "atrim=duration=4.000[mix]"));
        // No track: silence as long as the pictures.
        QCOMPARE(audio_mix_args({}, 0, 2500).filter, QStringLiteral("anullsrc=r=48000:cl=stereo,atrim=duration=2.500[mix]"));
        // The silence is made by a filter source, so there is no file to open.
        QVERIFY(audio_mix_args({}, 0, 2500).inputs.isEmpty());
    }

    void sequence_file_keeps_the_tracks()
    {
        Sequence s;
        AudioTrack a = track("/board/sound/dialogue.wav");
        a.name = QStringLiteral("Dialogue");
        a.offset_ms = -1200;
        a.gain_db = -3.5;
        a.solo = true;
        // Lies outside /board and is muted, while the first track has a name, an offset, a gain
        // and solo; between them the round trip covers both kinds of path and both flags.
        AudioTrack b = track("/elsewhere/music.mp3", true);
        s.audio_tracks = {a, b};
        const QByteArray bytes = sequence_file_bytes(s, QStringLiteral("/board"));
        QVERIFY(bytes.contains("\"sound/dialogue.wav\""));   // below the file's folder: relative
        Sequence read;
        QString error;
        QVERIFY2(parse_sequence(bytes, &read, &error), qPrintable(error));
        // Parsing sees only the bytes; the folder comes in here. A different folder from the one
        // used for writing shows that relative paths follow a file that was moved.
        QVERIFY(resolve_sequence_paths(&read, QStringLiteral("/moved"), [](const QString &) { return false; }, &error));
        a.path = QStringLiteral("/moved/sound/dialogue.wav");
        // Only the first path changed: /elsewhere/music.mp3 was stored whole and does not depend
        // on the folder.
        QCOMPARE(read.audio_tracks, (QList<AudioTrack>{a, b}));
        // None: no field at all, as older files have.
        QVERIFY(!sequence_file_bytes(Sequence(), QStringLiteral("/board")).contains("audio_tracks"));
    }

    void damaged_tracks_are_refused_data()
    {
        QTest::addColumn<QJsonValue>("tracks");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a list") << QJsonValue(QJsonObject{}) << "\"audio_tracks\" is not a list";
        // Tracks are numbered from 1 in messages, so list element 0 is reported as track 1.
        QTest::newRow("not an object") << QJsonValue(QJsonArray{1}) << "Sound track 1 is not an object";
        QTest::newRow("no path") << QJsonValue(QJsonArray{QJsonObject{}}) << "no \"path\"";
        QTest::newRow("an image") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.png"}}}) << "not a sound file";
        QTest::newRow("a device") << QJsonValue(QJsonArray{QJsonObject{{"path", "/dev/zero"}}}) << "not a sound file";
        QTest::newRow("climbs out") << QJsonValue(QJsonArray{QJsonObject{{"path", "../x.wav"}}}) << "\"..\"";
        QTest::newRow("URL") << QJsonValue(QJsonArray{QJsonObject{{"path", "http://x/a.wav"}}}) << "URL";
        // JSON numbers arrive as doubles, so a fraction has to be refused explicitly instead of
        // being cut to 1 ms.
        QTest::newRow("fractional offset")
            << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"offset_ms", 1.5}}}) << "\"offset_ms\"";
        // A day is 86,400,000 ms. 1e12 is a whole number, so the range check has to catch it, and
        // it would not fit a 32-bit integer either.
        QTest::newRow("offset past a day")
            << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"offset_ms", 1e12}}}) << "\"offset_ms\"";
        QTest::newRow("gain too loud") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"gain_db", 40}}})
                                       << "\"gain_db\"";
        // Text is not converted, even when it reads as a valid number; likewise the 1 below does
        // not pass for true.
        QTest::newRow("gain as text") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"gain_db", "0"}}})
                                      << "\"gain_db\"";
        QTest::newRow("mute as number") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"mute", 1}}})
                                        << "\"mute\"";
        QJsonArray many;
        // The <= makes one track more than the limit. Each is valid by itself, so only their
        // number can be the reason for refusal.
        for (int i = 0; i <= AUDIO_MAX_TRACKS; ++i)
            many.append(QJsonObject{{"path", QStringLiteral("%1.wav").arg(i)}});
        QTest::newRow("too many") << QJsonValue(many) << "more than";
    }
    void damaged_tracks_are_refused()
    {
        QFETCH(QJsonValue, tracks);
        QFETCH(QString, message);
        Sequence read;
        QString error;
        QVERIFY(!parse_sequence(file_with_tracks(tracks), &read, &error));
        // Checks part of the message as well, so a file refused for some other reason does not
        // pass.
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(AudioTracksTest)
#include "tst_audio_tracks.moc"
