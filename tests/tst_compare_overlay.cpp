// The lightbox's compare as the user meets it: "Export compare" over an existing file on a full disk keeps
// that file and says so over the compare; two pictures that cannot be read say so instead of loading
// for good, and their export says why nothing was written.

#include <QLabel>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_compare.h"
#include "ui_dialogs.h"

namespace {

#ifdef Q_OS_UNIX
// Writes past `bytes` fail with EFBIG while it lives, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _old_handler);
    }

private:
    rlimit _saved{};
    void (*_old_handler)(int) = nullptr;
};
#endif

} // namespace

class CompareOverlayTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    Tolvane *_window = nullptr;
    Lightbox *_lightbox = nullptr;

    // A compare of A and B over a lightbox of one card.
    CompareOverlay *open_compare(const QString &a, const QString &b)
    {
        _window->_add_images_bulk({testutils::make_image(_dir.filePath("card.png"))});
        _lightbox = new Lightbox(_window->cards, 0, *_window);
        _lightbox->resize(800, 600);
        _lightbox->show();
        auto *compare = new CompareOverlay(*_lightbox, a, b);
        compare->show();
        return compare;
    }

    // True when the notice is on screen over the compare's frame (not hidden under anything).
    static bool notice_seen(CompareOverlay *compare)
    {
        auto *label = compare->findChild<QLabel *>(QStringLiteral("compare_notice"));
        if (!label || !label->isVisible())
            return false;
        const QPoint centre = label->geometry().center();
        return compare->isVisible() && compare->rect().contains(label->geometry())
               && compare->childAt(centre) == label;
    }

private slots:
    void initTestCase() { testutils::isolated_config(); }
    void init()
    {
        _window = new Tolvane;
        _window->resize(800, 600);
    }
    void cleanup()
    {
        delete _lightbox;
        _lightbox = nullptr;
        delete _window;
        _window = nullptr;
    }

#ifdef Q_OS_UNIX
    void export_on_a_full_disk_keeps_the_existing_file()
    {
        CompareOverlay *compare = open_compare(testutils::make_image(_dir.filePath("a.png"), 300, 200, Qt::red),
                                                testutils::make_image(_dir.filePath("b.png"), 300, 200, Qt::blue));
        QVERIFY(compare);
        QTRY_VERIFY(!compare->frame().isNull());
        const QByteArray old_bytes = QByteArray("an earlier compare the user keeps ").repeated(8);
        const QString target = testutils::make_file(_dir.filePath("out/compare.png"), old_bytes);
        {
            const FileSizeLimit limit(200);
            QVERIFY(!compare->export_and_say(target));
            QVERIFY(!compare->export_and_say(_dir.filePath("out/new.png")));
        }
        QCOMPARE(testutils::read_bytes(target), old_bytes);
        // Nothing else is left: neither a 0-byte new file nor a temporary one.
        QCOMPARE(QDir(_dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"compare.png"});
        QVERIFY2(compare->notice().startsWith(QStringLiteral("⚠ Could not write new.png: ")), qPrintable(compare->notice()));
        QVERIFY(notice_seen(compare));

        // With room, the file is replaced by the frame as shown.
        QVERIFY(compare->export_and_say(target));
        QCOMPARE(QImage(target).size(), compare->frame().size());
        QCOMPARE(compare->notice(), QStringLiteral("✓ Compare written to compare.png"));
        QVERIFY(notice_seen(compare));
    }
#endif

    void two_unreadable_pictures_say_so()
    {
        CompareOverlay *compare = open_compare(testutils::make_file(_dir.filePath("x.png"), "not a picture"),
                                                testutils::make_file(_dir.filePath("y.png"), "nor this"));
        QVERIFY(compare);
        QTRY_VERIFY(compare->unreadable());
        QVERIFY(compare->frame().isNull());
        const QString target = _dir.filePath("nothing.png");
        QVERIFY(!compare->export_and_say(target));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(compare->notice(), QStringLiteral("⚠ Could not write nothing.png: neither picture could be read"));
        QVERIFY(notice_seen(compare));
    }

    void one_unreadable_picture_is_named()
    {
        CompareOverlay *compare = open_compare(testutils::make_image(_dir.filePath("good.png"), 80, 60, Qt::red),
                                                testutils::make_file(_dir.filePath("bad.png"), "broken"));
        QVERIFY(compare);
        QTRY_COMPARE(compare->notice(), QStringLiteral("⚠ B could not be read: bad.png"));
        QVERIFY(!compare->frame().isNull());
        QVERIFY(!compare->unreadable());
    }
};

QTEST_MAIN(CompareOverlayTest)
#include "tst_compare_overlay.moc"
