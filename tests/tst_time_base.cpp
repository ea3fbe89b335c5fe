// The time base: frames and timecode at every rate, drop-frame across minute and ten-minute boundaries,
// what the timecode reader takes and refuses, and milliseconds to frames at NTSC rates without drift.
#include <QtTest>

#include "time_base.h"

class TimeBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void timecode_data()
    {
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<int>("fps");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("timecode");
        QTest::newRow("zero") << qint64(0) << 24 << false << "00:00:00:00";
        QTest::newRow("last frame of a second at 24") << qint64(23) << 24 << false << "00:00:00:23";
        QTest::newRow("one second at 24") << qint64(24) << 24 << false << "00:00:01:00";
        QTest::newRow("one hour at 25") << qint64(90000) << 25 << false << "01:00:00:00";
        // 61 seconds of 50 frames make 3050, and the 7 left over fill the frame field, so frame
        // 3057 reads 00:01:01:07.
        QTest::newRow("50 fps") << qint64(50 * 61 + 7) << 50 << false << "00:01:01:07";
        QTest::newRow("60 fps") << qint64(60 * 3600 - 1) << 60 << false << "00:59:59:59";
        // The product is 4,320,000 frames, two days at 25 fps. The hours must go on to 48: a wrap
        // to 00 would read back as another frame.
        QTest::newRow("past a day, hours not wrapped") << qint64(24LL * 25 * 3600 * 2) << 25 << false
                                                       << "48:00:00:00";
        QTest::newRow("non-drop 29.97 counts like 30") << qint64(1800) << 30 << false << "00:01:00:00";
        // Drop-frame: numbers 0 and 1 are skipped at each minute but every tenth.
        QTest::newRow("DF before the first minute") << qint64(1799) << 30 << true << "00:00:59;29";
        QTest::newRow("DF first minute skips 00 and 01") << qint64(1800) << 30 << true << "00:01:00;02";
        // A minute that skips two numbers holds 1798 frames, so the second minute starts at 1800 +
        // 1798 = 3598.
        QTest::newRow("DF second minute") << qint64(3598) << 30 << true << "00:02:00;02";
        // Nine of the ten minutes skip two numbers: ten minutes hold 18000 − 18 = 17982 frames,
        // counted from 0 to 17981.
        QTest::newRow("DF last frame before ten minutes") << qint64(17981) << 30 << true << "00:09:59;29";
        QTest::newRow("DF tenth minute keeps 00") << qint64(17982) << 30 << true << "00:10:00;00";
        QTest::newRow("DF eleventh minute skips again") << qint64(17982 + 1800) << 30 << true << "00:11:00;02";
        // Six blocks of ten minutes give 6 × 17982 = 107892 frames, the count the hour-long round
        // trip below runs up to.
        QTest::newRow("DF one hour") << qint64(107892) << 30 << true << "01:00:00;00";
    }

    void timecode()
    {
        QFETCH(qint64, frame);
        QFETCH(int, fps);
        QFETCH(bool, drop);
        QFETCH(QString, timecode);
        QCOMPARE(frames_to_timecode(frame, fps, drop), timecode);
        // Read back to the same frame.
        QCOMPARE(parse_timecode(timecode, fps, drop), std::optional<qint64>(frame));
    }

    void drop_frame_round_trip_over_an_hour()
    {
        // Every frame of an hour at 29.97 DF reads back to itself and the timecodes only go forward.
        QString previous;
        for (qint64 f = 0; f < 107892; ++f) {
            const QString tc = frames_to_timecode(f, 30, true);
            QCOMPARE(parse_timecode(tc, 30, true), std::optional<qint64>(f));
            // Plain string comparison gives the order here: the fields are padded to two digits
            // and the separators stay the same, so a later time sorts later. The null string it
            // starts from sorts before the first timecode.
            QVERIFY2(tc > previous, qPrintable(tc));
            previous = tc;
        }
    }

    void parse_refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fps");
        QTest::addColumn<bool>("drop");
        QTest::newRow("empty") << "" << 24 << false;
        QTest::newRow("three fields") << "00:01:00" << 24 << false;
        // At 24 fps the frame field runs from 00 to 23; a 24 is refused, not carried into the next
        // second.
        QTest::newRow("frames past the rate") << "00:00:01:24" << 24 << false;
        QTest::newRow("sixty seconds") << "00:00:60:00" << 25 << false;
        QTest::newRow("sixty minutes") << "00:60:00:00" << 25 << false;
        QTest::newRow("letters") << "00:0a:00:00" << 25 << false;
        QTest::newRow("negative") << "-00:00:01:00" << 25 << false;
        QTest::newRow("DF skipped 00") << "00:01:00;00" << 30 << true;
        QTest::newRow("DF skipped 01") << "00:01:00;01" << 30 << true;
        QTest::newRow("trailing text") << "00:00:01:00 x" << 24 << false;
    }

    void parse_refuses()
    {
        QFETCH(QString, text);
        QFETCH(int, fps);
        QFETCH(bool, drop);
        QCOMPARE(parse_timecode(text, fps, drop), std::nullopt);
    }

    void parse_takes_separators_and_spaces()
    {
        QCOMPARE(parse_timecode(" 00:00:01:12 ", 24, false), std::optional<qint64>(36));
        // The separator does not choose the counting: a semicolon is taken with the drop flag off,
        // and the result is still 1 × 24 + 12 = 36.
        QCOMPARE(parse_timecode("00:00:01;12", 24, false), std::optional<qint64>(36));
        QCOMPARE(parse_timecode("00:00:01.12", 24, false), std::optional<qint64>(36));
        // The tenth minute keeps its frame numbers 00 and 01 in drop-frame timecode.
        QCOMPARE(parse_timecode("00:10:00;00", 30, true), std::optional<qint64>(17982));
    }

    void rates_and_labels()
    {
        QStringList labels;
        for (const FrameRate &r : standard_frame_rates())
            labels << rate_label(r);
        QCOMPARE(labels, QStringList({"23.976", "24", "25", "29.97", "30", "50", "60"}));
        // Timecode counts whole frames a second, so an NTSC rate counts as the whole number just
        // above it: 24000/1001 as 24, 30000/1001 as 30.
        QCOMPARE(timecode_fps({24000, 1001}), 24);
        QCOMPARE(timecode_fps({30000, 1001}), 30);
        TimeBase df;
        df.rate = {30000, 1001};
        df.drop_frame = true;
        QCOMPARE(rate_label(df), QStringLiteral("29.97 DF"));
        QCOMPARE(parse_rate_label("29.97 DF"), std::optional<TimeBase>(df));
        QVERIFY(!parse_rate_label("25 DF"));
        QVERIFY(!parse_rate_label("26"));
        QCOMPARE(parse_rate_label("23.976")->rate, (FrameRate{24000, 1001}));
    }

    void milliseconds_and_frames()
    {
        const FrameRate ntsc{30000, 1001};
        // An hour at 29.97 is 107892 frames and a bit: no drift from rounding each step.
        QCOMPARE(frames_for_ms(3600 * 1000, ntsc), qint64(107892));
        // 107892 × 1001 / 30 is 3,599,996.4 ms, rounded once at the end.
        QCOMPARE(ms_for_frames(107892, ntsc), qint64(3599996));
        QCOMPARE(frames_for_ms(1000, {24, 1}), qint64(24));
        QCOMPARE(frames_for_ms(20, {25, 1}), qint64(1));  // half a frame rounds up
        // 1001 / 24 is 41.7 ms, rounded up to 42.
        QCOMPARE(ms_for_frames(1, {24000, 1001}), qint64(42));
        // Rounding to a whole millisecond moves a time by at most half of one, far less than half
        // a frame of about 33.4 ms, so rounding back to the nearest frame finds the same number.
        for (qint64 f : {0LL, 1LL, 17LL, 1000LL, 123456LL})
            QCOMPARE(frames_for_ms(ms_for_frames(f, ntsc), ntsc), f);
    }

    void position_adds_the_start()
    {
        TimeBase base;
        base.rate = {25, 1};
        // The start is frame 90000. Position 37 adds to it and reads one second and 12 frames past
        // the hour, while the duration of the same 37 frames leaves the start out.
        base.start_frame = *parse_timecode("01:00:00:00", 25, false);
        QCOMPARE(position_timecode(0, base), QStringLiteral("01:00:00:00"));
        QCOMPARE(position_timecode(37, base), QStringLiteral("01:00:01:12"));
        QCOMPARE(duration_timecode(37, base), QStringLiteral("00:00:01:12"));
    }
};

QTEST_GUILESS_MAIN(TimeBaseTest)
#include "tst_time_base.moc"
