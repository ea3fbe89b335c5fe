// Sound tracks without widgets: which tracks sound (mute and solo), the mix ffmpeg is asked for, and the
// tracks' place in the sequence file (read back, refused when damaged).
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "audio_tracks.h"
#include "external_program.h"
#include "sequence_file.h"

namespace {

// Sets just the path and the two switches; name, offset and gain keep the defaults of AudioTrack.
// A test that needs those changes them on the returned copy.
AudioTrack track(const QString &path, bool mute = false, bool solo = false)
{
    AudioTrack t;
    t.path = path;
    t.mute = mute;
    t.solo = solo;
    return t;
}

// Keeps the order of the list, so a comparison against it also fails when the right tracks come
// back in another order.
QStringList paths_of(const QList<AudioTrack> &tracks)
{
    QStringList out;
    for (const AudioTrack &t : tracks)
        out << t.path;
    return out;
}

// Takes a QJsonValue rather than an array so that a row can put a value of the wrong type in the
// field. The rest of the file is a plain empty sequence, which leaves the tracks as the only
// reason for a refusal.
QByteArray file_with_tracks(const QJsonValue &tracks)
{
    return QJsonDocument(QJsonObject{{"format", "tolvane-sequence"}, {"version", 1}, {"grid", QJsonArray{}},
                                     {"audio_tracks", tracks}})
        .toJson();
}

} // namespace

// The class has no members, so the tests share no state and can run in any order or alone. Only
// the level test starts ffmpeg; the others compare values and text.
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
        QTest::newRow("two solos") << QList<AudioTrack>{track("/a.wav", false, true), track("/b.wav"),
                                                        track("/c.wav", false, true)}
                                   << QStringList{"/a.wav", "/c.wav"};
        // The first track is both muted and solo. If its solo counted, the second would be
        // silenced as well and nothing would sound; the second is expected to be heard.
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
        // The blanks and the "-i" inside the name must stay part of one argument; split at blanks,
        // the rest of the name would read as a further input.
        AudioTrack late = track("/s/dialogue -i x.wav");
        late.offset_ms = 1500;
        late.gain_db = -6;
        AudioTrack early = track("/s/music.flac");
        early.offset_ms = -250;
        // The 1 is the ffmpeg input number of the first track, so the chains begin with [1:a] and
        // [2:a] while their own labels still count from t0. The 4000 is the length of the mix in
        // milliseconds.
        const AudioMixArgs mix = audio_mix_args({late, early}, 1, 4000);
        // Every file through the file protocol: a name cannot pass for an option or another protocol.
        QCOMPARE(mix.inputs, QStringList({"-i", "file:/s/dialogue -i x.wav", "-i", "file:/s/music.flac"}));
        const QStringList chains = mix.filter.split(u';');
        QCOMPARE(chains.size(), 3);
        // A positive offset becomes a delay: 1500 ms of silence ahead of the sound on all
        // channels. The gain of -6 is written with two decimals.
        QVERIFY2(chains[0].startsWith("[1:a]aresample=48000,") && chains[0].contains("adelay=delays=1500:all=1")
                     && chains[0].contains("volume=-6.00dB") && chains[0].endsWith("[t0]"),
                 qPrintable(chains[0]));
        // A negative offset cannot be a delay, so the beginning is cut away instead: -250 ms
        // starts the track at 0.250 s. Its gain was left at the default, and then no volume filter
        // may appear.
        QVERIFY2(chains[1].startsWith("[2:a]") && chains[1].contains("atrim=start=0.250") && !chains[1].contains("volume")
                     && chains[1].endsWith("[t1]"),
                 qPrintable(chains[1]));
        // normalize=0 stops amix from scaling the inputs down by their number. apad adds silence
        // without end, so atrim has to follow it: together they give exactly 4.000 s, whether the
        // tracks are shorter or longer.
        QCOMPARE(chains[2], QStringLiteral("[t0][t1]amix=inputs=2:normalize=0:duration=longest,apad,"
                                           "atrim=duration=4.000[mix]"));
        // No track: silence as long as the pictures.
        QCOMPARE(audio_mix_args({}, 0, 2500).filter, QStringLiteral("anullsrc=r=48000:cl=stereo,atrim=duration=2.500[mix]"));
        QVERIFY(audio_mix_args({}, 0, 2500).inputs.isEmpty());
    }

    // What ffmpeg says when it opens the tracks: each input's channels, and the first it cannot read.
    void probe_of_the_tracks_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QList<int>>("channels");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("reason");
        // Input 1 has two audio streams, stereo and then mono, and the expected count is 2, that
        // of the first. The "Guessed Channel Layout" line names a stream before its input is
        // announced and must not upset the count.
        const QString opened = QStringLiteral(
            "Guessed Channel Layout for Input Stream #0.0 : mono\n"
            "Input #0, wav, from 'file:/s/a.wav':\n"
            "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s\n"
            "Input #1, mov,mp4,m4a,3gp,3g2,mj2, from 'file:/s/b c.m4a':\n"
            "  Stream #1:0(eng): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s (default)\n"
            "  Stream #1:1(eng): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, mono, fltp, 64 kb/s\n");
        // The third input is 5.1, for which 0 is expected rather than 6. The closing complaint
        // about a missing output file is no failure of a track, so failed stays -1 and the reason
        // empty.
        QTest::newRow("all opened") << opened + "Input #2, wav, from 'file:/s/d: e.wav':\n"
                                                "  Stream #2:0: Audio: pcm_s24le, 48000 Hz, 5.1, s32, 6912 kb/s\n"
                                                "At least one output file must be specified\n"
                                    << QList<int>{1, 2, 0} << -1 << QString();
        // failed counts from zero, so 2 is the third track; its channels stay 0. The file name
        // itself contains a colon and a blank, so cutting the line at the first such pair would
        // leave part of the name in the reason.
        QTest::newRow("third unreadable") << opened + "file:/s/d: e.wav: Invalid data found when processing input\n"
                                          << QList<int>{1, 2, 0} << 2 << "Invalid data found when processing input";
    }
    void probe_of_the_tracks()
    {
        QFETCH(QString, log);
        QFETCH(QList<int>, channels);
        QFETCH(int, failed);
        QFETCH(QString, reason);
        const MixProbe probe = parse_mix_probe(log, {"/s/a.wav", "/s/b c.m4a", "/s/d: e.wav"});
        QCOMPARE(probe.channels, channels);
        QCOMPARE(probe.failed, failed);
        QCOMPARE(probe.reason, reason);
    }

    // A mono file is heard at its own level on both sides, as a stereo file of the same sound is.
    void mono_track_is_mixed_at_full_level_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("mono") << 1;
        QTest::newRow("stereo") << 2;
    }
    void mono_track_is_mixed_at_full_level()
    {
        QFETCH(int, channels);
        const QString ffmpeg = ExternalProgram::find("ffmpeg");
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        QTemporaryDir dir;
        const QString wav = dir.filePath("tone.wav");
        {
            // A fifth of a second of a square wave at ±8000, the same on every channel.
            const int frames = 9600;
            QByteArray samples;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c) {
                    // The sign flips every 24 frames: frames 0 to 23 are -8000, 24 to 47 are 8000.
                    // That makes 48 frames a period, or 1000 Hz at 48000 frames a second.
                    const qint16 v = (i / 24) % 2 ? 8000 : -8000;
                    samples.append(reinterpret_cast<const char *>(&v), 2);
                }
            // Copies the number as it lies in memory, which matches the little-endian WAV header
            // on a little-endian machine.
            const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
            // PCM, channels, bytes per frame and bits per sample; for stereo 1, 2, 4, 16. The
            // header has the sample rate and byte rate between the two pairs, so the array is
            // written in two halves of 4 bytes.
            const quint16 fmt[] = {1, quint16(channels), quint16(2 * channels), 16};
            // The 36 is what follows the RIFF size field ahead of the samples: 4 bytes of "WAVE",
            // 24 of the format chunk and 8 of the data chunk's header. In mono the samples take
            // 19200 bytes, so the field holds 19236.
            QByteArray bytes = "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16)
                               + QByteArray(reinterpret_cast<const char *>(fmt), 4) + le32(48000)
                               + le32(quint32(48000 * 2 * channels)) + QByteArray(reinterpret_cast<const char *>(fmt + 2), 4)
                               + "data" + le32(quint32(samples.size())) + samples;
            // The file lives in this inner block so that its destructor flushes and closes it
            // before ffmpeg opens the same path.
            QFile f(wav);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QProcess probe;
        // With no output given, ffmpeg describes the input on standard error and then exits with
        // an error. The exit code is therefore not checked, only the text.
        probe.start(ffmpeg, {"-hide_banner", "-nostdin", "-i", "file:" + wav});
        QVERIFY(probe.waitForFinished(20000));
        const MixProbe probed = parse_mix_probe(QString::fromUtf8(probe.readAllStandardError()), {wav});
        QCOMPARE(probed.channels, QList<int>{channels});
        // There are no pictures here, so the track is input 0. The probed channel count is passed
        // along to let the mix treat mono and stereo differently.
        const AudioMixArgs mix = audio_mix_args({track(wav)}, 0, 200, probed.channels);
        QProcess run;
        run.start(ffmpeg, QStringList{"-hide_banner", "-loglevel", "error", "-nostdin"} + mix.inputs
                              + QStringList{"-filter_complex", mix.filter, "-map", "[mix]", "-f", "s16le", "-ac", "2", "-"});
        QVERIFY(run.waitForFinished(20000));
        const QByteArray out = run.readAllStandardOutput();
        // A stereo frame of 16-bit samples takes 4 bytes, so this asks for at least 4800 frames,
        // half of the 9600 that 200 ms should give.
        QVERIFY(out.size() >= 4 * 4800);
        int loudest[2] = {0, 0};
        const auto *s = reinterpret_cast<const qint16 *>(out.constData());
        // Steps through left and right pairs; testing i + 1 keeps the second sample of a pair
        // inside the buffer.
        for (qsizetype i = 0; i + 1 < out.size() / 2; i += 2)
            for (int c = 0; c < 2; ++c)
                loudest[c] = std::max(loudest[c], std::abs(int(s[i + c])));
        // Within 1 % of the original peak on each side. Mono spread over two sides at -3 dB would
        // peak near 5657 and fail.
        for (int c = 0; c < 2; ++c)
            QVERIFY2(std::abs(loudest[c] - 8000) < 80, qPrintable(QString::number(loudest[c])));
    }

    void sequence_file_keeps_the_tracks()
    {
        Sequence s;
        AudioTrack a = track("/board/sound/dialogue.wav");
        a.name = QStringLiteral("Dialogue");
        a.offset_ms = -1200;
        a.gain_db = -3.5;
        a.solo = true;
        AudioTrack b = track("/elsewhere/music.mp3", true);
        s.audio_tracks = {a, b};
        const QByteArray bytes = sequence_file_bytes(s, QStringLiteral("/board"));
        QVERIFY(bytes.contains("\"sound/dialogue.wav\""));   // below the file's folder: relative
        Sequence read;
        QString error;
        QVERIFY2(parse_sequence(bytes, &read, &error), qPrintable(error));
        // Resolving against another folder shows that the relative path moves with the file, while
        // the absolute one of the second track stays. It must come before the comparison, which
        // expects full paths.
        QVERIFY(resolve_sequence_paths(&read, QStringLiteral("/moved"), [](const QString &) { return false; }, &error));
        a.path = QStringLiteral("/moved/sound/dialogue.wav");
        QCOMPARE(read.audio_tracks, (QList<AudioTrack>{a, b}));
        // None: no field at all, as older files have.
        QVERIFY(!sequence_file_bytes(Sequence(), QStringLiteral("/board")).contains("audio_tracks"));
    }

    void damaged_tracks_are_refused_data()
    {
        QTest::addColumn<QJsonValue>("tracks");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a list") << QJsonValue(QJsonObject{}) << "\"audio_tracks\" is not a list";
        QTest::newRow("not an object") << QJsonValue(QJsonArray{1}) << "Sound track 1 is not an object";
        QTest::newRow("no path") << QJsonValue(QJsonArray{QJsonObject{}}) << "no \"path\"";
        QTest::newRow("an image") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.png"}}}) << "not a sound file";
        QTest::newRow("a device") << QJsonValue(QJsonArray{QJsonObject{{"path", "/dev/zero"}}}) << "not a sound file";
        QTest::newRow("climbs out") << QJsonValue(QJsonArray{QJsonObject{{"path", "../x.wav"}}}) << "\"..\"";
        QTest::newRow("URL") << QJsonValue(QJsonArray{QJsonObject{{"path", "http://x/a.wav"}}}) << "URL";
        QTest::newRow("fractional offset")
            << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"offset_ms", 1.5}}}) << "\"offset_ms\"";
        // 1e12 is a whole number, so unlike the row above it can only be refused for its range.
        QTest::newRow("offset past a day")
            << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"offset_ms", 1e12}}}) << "\"offset_ms\"";
        QTest::newRow("gain too loud") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"gain_db", 40}}})
                                       << "\"gain_db\"";
        // As a number, 0 would be an acceptable gain; only its being text is wrong.
        QTest::newRow("gain as text") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"gain_db", "0"}}})
                                      << "\"gain_db\"";
        QTest::newRow("mute as number") << QJsonValue(QJsonArray{QJsonObject{{"path", "a.wav"}, {"mute", 1}}})
                                        << "\"mute\"";
        QJsonArray many;
        // The <= makes one track more than the limit. Each entry is valid by itself, so the count
        // alone causes the refusal.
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
        // The expected text is only a fragment of the message, so wording around it may change,
        // but the field or track at fault must still be named.
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(AudioTracksTest)
#include "tst_audio_tracks.moc"
