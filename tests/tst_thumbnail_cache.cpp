// The grid's kept pictures: least recently used first out once over the byte budget, per path and size.
#include <QtTest>

#include "thumbnail_cache.h"

namespace {

QImage picture(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);   // side * side * 4 bytes
    image.fill(Qt::red);
    return image;
}

} // namespace

class TestThumbnailCache : public QObject
{
    Q_OBJECT
private slots:
    void least_recently_used_leaves_first()
    {
        ThumbnailCache cache(3 * 100 * 100 * 4);
        cache.insert(QStringLiteral("a"), 200, picture(100), 1);
        cache.insert(QStringLiteral("b"), 200, picture(100), 2);
        cache.insert(QStringLiteral("c"), 200, picture(100), 3);
        QCOMPARE(cache.find(QStringLiteral("a"), 200).file_time, 1);   // "a" is now the most recent
        cache.insert(QStringLiteral("d"), 200, picture(100), 4);
        QVERIFY(cache.find(QStringLiteral("b"), 200).image.isNull());
        QVERIFY(!cache.find(QStringLiteral("a"), 200).image.isNull());
        QCOMPARE(cache.count(), 3);
        QCOMPARE(cache.bytes(), 3 * 100 * 100 * 4);

        // Replacing a key does not count it twice; a picture larger than the budget is not kept.
        cache.insert(QStringLiteral("a"), 200, picture(100), 5);
        QCOMPARE(cache.count(), 3);
        QCOMPARE(cache.find(QStringLiteral("a"), 200).file_time, 5);
        cache.insert(QStringLiteral("huge"), 200, picture(200), 6);
        QVERIFY(cache.find(QStringLiteral("huge"), 200).image.isNull());
        QVERIFY(cache.bytes() <= cache.budget());

        cache.set_budget(100 * 100 * 4);
        QCOMPARE(cache.count(), 1);
    }

    void drop_forgets_every_size_of_a_path()
    {
        ThumbnailCache cache;
        cache.insert(QStringLiteral("a"), 100, picture(10), 1);
        cache.insert(QStringLiteral("a"), 200, picture(20), 1);
        cache.insert(QStringLiteral("b"), 200, picture(20), 1);
        cache.insert(QStringLiteral("c"), 200, QImage(), 1);   // nothing to keep
        QCOMPARE(cache.count(), 3);
        cache.drop(QStringLiteral("a"));
        QVERIFY(cache.find(QStringLiteral("a"), 100).image.isNull());
        QVERIFY(cache.find(QStringLiteral("a"), 200).image.isNull());
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.bytes(), 20 * 20 * 4);
        cache.clear();
        QCOMPARE(cache.bytes(), 0);
    }
};

QTEST_MAIN(TestThumbnailCache)
#include "tst_thumbnail_cache.moc"
