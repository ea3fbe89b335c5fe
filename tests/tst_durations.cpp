// Durations: reading what the user types, showing it back, whole frames and running times.
#include <QtTest>

#include "durations.h"

// Checks the conversions between typed text, milliseconds, frames and running times, mostly as
// tables of input and expected output. Durations are held in milliseconds and shown or cut in
// frames, so the tests concentrate on rounding: text to milliseconds, milliseconds to frames and
// back, and the running total of many panels. This declaration lets the unit be a column of the
// parse table.
Q_DECLARE_METATYPE(DurationUnit)

class DurationsTest : public QObject
{
    Q_OBJECT

private slots:
    // A suffix decides the unit, and the unit column matters only for a bare number: "48" in
    // frames mode at 24 is 2000 ms, but "2s" there is still two seconds. Frames become the nearest
    // millisecond, so one frame at 30 is 33.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fps");
        QTest::addColumn<DurationUnit>("unit");
        QTest::addColumn<int>("expected");  // -1: rejected
        const auto s = DurationUnit::Seconds;
        const auto f = DurationUnit::Frames;
        QTest::newRow("bare seconds") << "1.5" << 24 << s << 1500;
        QTest::newRow("whole seconds") << "2" << 24 << s << 2000;
        QTest::newRow("seconds suffix") << "1.5s" << 24 << s << 1500;
        QTest::newRow("seconds suffix spaced, upper case") << " 1.5 S " << 25 << s << 1500;
        QTest::newRow("sec suffix") << "3sec" << 24 << s << 3000;
        QTest::newRow("comma decimal") << "0,5" << 24 << s << 500;
        QTest::newRow("leading point") << ".25" << 24 << s << 250;
        QTest::newRow("milliseconds rounded") << "0.0416" << 24 << s << 42;
        QTest::newRow("frames at 24") << "36f" << 24 << s << 1500;
        QTest::newRow("frames at 25") << "36f" << 25 << s << 1440;
        QTest::newRow("frames at 30") << "36 F" << 30 << s << 1200;
        QTest::newRow("one frame at 30") << "1f" << 30 << s << 33;
        QTest::newRow("bare number in frames mode") << "48" << 24 << f << 2000;
        QTest::newRow("seconds suffix in frames mode") << "2s" << 24 << f << 2000;
        // An hour is the longest duration accepted, and it is itself allowed; 3600.5 s below is
        // refused.
        QTest::newRow("an hour") << "3600" << 24 << s << 3600000;
        QTest::newRow("empty") << "" << 24 << s << -1;
        QTest::newRow("blank") << "   " << 24 << s << -1;
        QTest::newRow("zero") << "0" << 24 << s << -1;
        QTest::newRow("zero frames") << "0f" << 24 << s << -1;
        QTest::newRow("negative") << "-1" << 24 << s << -1;
        QTest::newRow("fractional frames") << "1.5f" << 24 << s << -1;
        // 0.4 ms rounds to 0, and zero is refused, so the check has to hold for the rounded value
        // and not just for the typed one.
        QTest::newRow("below a millisecond") << "0.0004" << 24 << s << -1;
        QTest::newRow("over an hour") << "3600.5" << 24 << s << -1;
        QTest::newRow("words") << "one second" << 24 << s << -1;
        QTest::newRow("two numbers") << "1 2" << 24 << s << -1;
        QTest::newRow("unknown suffix") << "2m" << 24 << s << -1;
        QTest::newRow("exponent") << "1e3" << 24 << s << -1;
        // A frame rate of 0 is refused even for seconds, which would not need the rate.
        QTest::newRow("bad frame rate") << "1" << 0 << s << -1;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, fps);
        QFETCH(DurationUnit, unit);
        QFETCH(int, expected);
        const std::optional<int> ms = parse_duration(text, fps, unit);
        // The table writes a refusal as -1, while the function returns an empty optional. For
        // accepted rows value_or(-1) turns an unexpected refusal into a plain mismatch.
        if (expected < 0)
            QVERIFY2(!ms, qPrintable(QString::number(ms.value_or(0))));
        else
            QCOMPARE(ms.value_or(-1), expected);
    }

    // Seconds drop needless zeros but keep one decimal. Frames are the nearest whole number and at
    // least 1: 42 ms at 30 is 1.26 and shows 1, 10 ms at 24 is 0.24 and still shows 1, 125250 ms
    // at 30 is 3757.5 and shows 3758.
    void display_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("frames");
        QTest::newRow("default") << 1000 << 24 << "1.0 s" << "24 f";
        QTest::newRow("one and a half at 25") << 1500 << 25 << "1.5 s" << "38 f";  // 37.5 rounds up
        QTest::newRow("short at 30") << 42 << 30 << "0.042 s" << "1 f";
        QTest::newRow("below half a frame is still one") << 10 << 24 << "0.01 s" << "1 f";
        QTest::newRow("long") << 125250 << 30 << "125.25 s" << "3758 f";
    }
    void display()
    {
        QFETCH(int, ms);
        QFETCH(int, fps);
        QFETCH(QString, seconds);
        QFETCH(QString, frames);
        QCOMPARE(format_duration(ms, fps, DurationUnit::Seconds), seconds);
        QCOMPARE(format_duration(ms, fps, DurationUnit::Frames), frames);
        // What is shown reads back to the same frames.
        const int back = parse_duration(format_duration(ms, fps, DurationUnit::Frames).remove(u' '), fps).value();
        // Frames are compared, not milliseconds, because showing frames rounds: 1500 ms at 25
        // shows "38 f", which reads back as 1520 ms but is still 38 frames.
        QCOMPARE(duration_frames(back, fps), duration_frames(ms, fps));
    }

    // Storing a frame count as whole milliseconds is off by at most half a millisecond, far less
    // than half a frame, so each count up to three seconds must come back. At 30, one frame is
    // kept as 33 ms, or 0.99 of a frame, and reads as 1.
    void frames_round_trip_at_every_rate()
    {
        for (int fps : FRAME_RATES)
            for (int f = 1; f <= 3 * fps; ++f) {
                const int ms = parse_duration(QString::number(f) + u'f', fps).value();
                QCOMPARE(duration_frames(ms, fps), f);
            }
    }

    // The time is rounded to hundredths before it is split into minutes and seconds, or 59996 ms
    // would show 60 seconds instead of 01:00.0. A hundredths digit of zero is dropped. Minutes run
    // on past 59, so 3723400 ms is 62:03.4.
    void running_time_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("expected");
        QTest::newRow("issue example") << qint64(12500) << qint64(63000) << "00:12.5 / 01:03.0";
        QTest::newRow("hundredths where needed") << qint64(46375) << qint64(46380) << "00:46.38 / 00:46.38";
        QTest::newRow("leading zero of the hundredths") << qint64(1042) << qint64(33) << "00:01.04 / 00:00.03";
        QTest::newRow("whole tenths keep one decimal") << qint64(46400) << qint64(1000) << "00:46.4 / 00:01.0";
        QTest::newRow("nearest hundredth") << qint64(4) << qint64(1994) << "00:00.0 / 00:01.99";
        QTest::newRow("rounding carries into the minute") << qint64(59996) << qint64(3599995) << "01:00.0 / 60:00.0";
        QTest::newRow("past an hour") << qint64(0) << qint64(3723400) << "00:00.0 / 62:03.4";
        QTest::newRow("negative is zero") << qint64(-5) << qint64(0) << "00:00.0 / 00:00.0";
    }
    void running_time()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, total);
        QFETCH(QString, expected);
        QCOMPARE(format_running_time(position, total), expected);
    }

    void sequence_totals_count_whole_frames()
    {
        const QHash<QString, int> durations{{"/b.png", 1500}, {"/c.png", 10}};
        // The first path has no entry and gets the default duration. The 10 ms panel counts as one
        // frame, giving 24 + 36 + 1 = 61.
        const QList<int> frames = frames_of({"/a.png", "/b.png", "/c.png"}, durations, 24);
        QCOMPARE(frames, (QList<int>{24, 36, 1}));
        // The running time comes from the frames, not from the sum of the milliseconds, and is cut
        // down to a whole millisecond: 61 frames at 24 are 2541.
        QCOMPARE(running_time_ms(frames, 24), qint64(61 * 1000 / 24));
        QCOMPARE(duration_of(durations, "/a.png"), DEFAULT_DURATION_MS);
    }

    // Cuts fall on whole frames of the running time: every cut lies within half a frame of the sum of
    // the durations before it, and whole-frame durations keep their frames however many follow.
    void cuts_fall_on_whole_frames_of_the_running_time_data()
    {
        QTest::addColumn<QList<int>>("durations");
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QList<int>>("first");
        QTest::addColumn<bool>("within_half_frame");   // of the milliseconds' running time, at every cut
        // 1.2 s is 28.8 frames, so the exact cuts are 28.8, 57.6, 86.4, 115.2 and 144. Rounding
        // each cut gives 29, 58, 86, 115 and 144, hence lengths of 29, 29, 28, 29 and 29. Rounding
        // each panel alone would give 29 throughout and drift.
        QTest::newRow("500 panels of 1.2 s at 24 fps") << QList<int>(500, 1200) << 24 << 1 << qint64(14400)
                                                      << QList<int>{29, 29, 28, 29, 29} << true;
        // At 30000/1001 sixteen seconds are 479.52 frames, cut at 480, and seventeen are 509.49,
        // cut at 509. So the seventeenth panel is the first with 29 frames.
        QTest::newRow("40 panels of 1 s at 29.97") << QList<int>(40, 1000) << 30000 << 1001 << qint64(1199)
                                                  << QList<int>(16, 30) + QList<int>{29} << true;
        // 29 frames are stored as 1208 ms, which is 28.992 frames. Over 200 panels that adds up to
        // 1.6 frames, so following the milliseconds would drop frames the user typed; hence the
        // false in the last column.
        QTest::newRow("200 panels typed as 29 f at 24 fps") << QList<int>(200, 1208) << 24 << 1 << qint64(200 * 29)
                                                           << QList<int>(200, 29) << false;
        // The panels after catch up with the running time.
        QTest::newRow("a 1 ms panel gets a frame") << QList<int>{1, 1, 1000} << 24 << 1 << qint64(24)
                                                  << QList<int>{1, 1, 22} << false;
        QTest::newRow("none") << QList<int>() << 25 << 1 << qint64(0) << QList<int>() << true;
    }
    void cuts_fall_on_whole_frames_of_the_running_time()
    {
        QFETCH(QList<int>, durations);
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(qint64, total);
        QFETCH(QList<int>, first);
        QFETCH(bool, within_half_frame);
        const FrameRate rate{num, den};
        // Takes the durations in order, because the length of a panel depends on the cuts before
        // it.
        const QList<int> frames = cut_frames(durations, rate);
        QCOMPARE(frames.size(), durations.size());
        QCOMPARE(total_frames(frames), total);
        QCOMPARE(frames.mid(0, first.size()), first);
        qint64 cut = 0;
        double exact = 0;
        for (qsizetype k = 0; k < frames.size(); ++k) {
            // No panel may vanish, however short it is.
            QVERIFY(frames[k] >= 1);
            cut += frames[k];
            exact += durations[k] / 1000.0 * num / den;
            // The small extra allowance covers the floating-point error gathered in the sum, since
            // a cut may lie exactly half a frame away.
            if (within_half_frame)
                QVERIFY2(std::abs(cut - exact) <= 0.5 + 1e-9, qPrintable(QStringLiteral("cut %1 at %2").arg(k).arg(exact)));
        }
        // Looking the durations up by path must give the same cuts as the plain list. Each path is
        // numbered, as equal paths would share one entry in the map.
        QHash<QString, int> map;
        QStringList paths;
        for (qsizetype k = 0; k < durations.size(); ++k) {
            paths << QStringLiteral("/p%1.png").arg(k);
            map.insert(paths.last(), durations[k]);
        }
        QCOMPARE(frames_of(paths, map, rate), frames);
    }
};

// Nothing here needs a window or a display, so a core application is enough.
QTEST_GUILESS_MAIN(DurationsTest)
#include "tst_durations.moc"
