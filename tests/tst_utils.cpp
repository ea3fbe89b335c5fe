/*
 * Checks the conversion of zoom percentages to pixels and the lookup of the icon files, which must
 * be found as absolute paths to existing files.
 */
#include <QFileInfo>
#include <QtTest>

#include "constants.h"
#include "utils_workers.h"

class UtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void zoom_to_px_data()
    {
        QTest::addColumn<double>("pct");
        QTest::addColumn<int>("px");
        QTest::newRow("zero is clamped to one pixel") << 0.0 << 1;
        QTest::newRow("negative is clamped to one pixel") << -50.0 << 1;
        QTest::newRow("tiny fraction is clamped to one pixel") << 0.1 << 1;
        QTest::newRow("33 percent") << 33.0 << 66;
        // The pixel count is twice the percentage: 33.9 gives 67.8, which is cut to 67, where
        // rounding would give 68.
        QTest::newRow("fraction is cut, not rounded") << 33.9 << 67;
        QTest::newRow("between steps") << 110.0 << 220;
        // Matched to ZOOM_STEPS by position, so a new step needs its pixel value at the same place
        // here.
        const QList<int> expected = {50, 100, 150, 200, 250, 300, 350, 400};
        for (int i = 0; i < ZOOM_STEPS.size(); ++i)
            QTest::addRow("step %d", ZOOM_STEPS[i]) << double(ZOOM_STEPS[i]) << expected[i];
    }
    void zoom_to_px()
    {
        QFETCH(double, pct);
        QFETCH(int, px);
        // The slot has the same name and would hide the free function without the leading colons.
        QCOMPARE(::zoom_to_px(pct), px);
    }

    void resource_path_finds_the_icons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("window icon") << "icon.ico";
        QTest::newRow("about picture") << "icon.png";
    }
    void resource_path_finds_the_icons()
    {
        QFETCH(QString, name);
        const QString path = resource_path(name);
        QVERIFY2(QFileInfo(path).isAbsolute(), qPrintable(path));
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QCOMPARE(QFileInfo(path).fileName(), name);
    }
};

QTEST_GUILESS_MAIN(UtilsTest)
#include "tst_utils.moc"
