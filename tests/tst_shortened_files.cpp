// Files that another program shortens while they are read (a paint program saving over a PSD, an editor
// writing a WAV again): each reader sees a file cut short and goes on, never dies of a bus error. Every
// read runs in a child process, so the test itself outlives a reader that would die.

#include <QtTest>

#include "animatic_sound.h"
#include "picture_formats.h"
#include "testutils.h"
#include "waveform_peaks.h"

#ifdef Q_OS_UNIX
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

using namespace testutils;

namespace {

QByteArray be(quint64 v, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xff);
    return out;
}

QByteArray le(quint64 v, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xff);
    return out;
}

// An RGB composite of `side` × `side` at 8 bits, raw or packed in literal runs, with no layers.
QByteArray big_psd(int side, bool psb, bool packed)
{
    QByteArray out = "8BPS" + be(psb ? 2 : 1, 2) + QByteArray(6, '\0') + be(3, 2) + be(side, 4) + be(side, 4)
                     + be(8, 2) + be(3, 2);
    out += be(0, 4) + be(0, 4) + be(0, psb ? 8 : 4);   // colour mode data, resources, layers
    out += be(packed ? 1 : 0, 2);
    QByteArray row(side, '\0');
    for (int x = 0; x < side; ++x)
        row[x] = char(x * 7);
    QByteArray packed_row;
    for (int i = 0; i < side; i += 128) {
        const int n = std::min(128, side - i);
        packed_row += char(n - 1) + row.mid(i, n);
    }
    const int rows = 3 * side;
    if (packed) {
        for (int r = 0; r < rows; ++r)
            out += be(quint64(packed_row.size()), psb ? 4 : 2);
        out += packed_row.repeated(rows);
    } else {
        out += row.repeated(rows);
    }
    return out;
}

// 16-bit stereo PCM at 48 kHz, `seconds` long.
QByteArray wav(int seconds)
{
    const qint64 bytes = qint64(seconds) * 48000 * 4;
    QByteArray out = "RIFF" + le(quint64(36 + bytes), 4) + "WAVE";
    out += "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(48000, 4) + le(48000 * 4, 4) + le(4, 2) + le(16, 2);
    out += "data" + le(quint64(bytes), 4);
    QByteArray frames(int(bytes), '\0');
    for (qint64 i = 0; i < bytes; i += 2)
        frames[int(i) + 1] = char((i / 2) % 97);
    return out + frames;
}

#ifdef Q_OS_UNIX
// Runs `read_once` again and again in a child process for about a second while this process cuts the
// file to `short_size` bytes and gives it back its length, over and over. True when the child ended
// normally.
bool child_survives(const QString &path, qint64 full_size, qint64 short_size, const std::function<void()> &read_once,
                    QString *why)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
        while (std::chrono::steady_clock::now() < until)
            read_once();
        ::_exit(0);
    }
    if (child < 0) {
        *why = QStringLiteral("fork failed");
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    for (int i = 0; (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            *why = QStringLiteral("the reader hung");
            ::close(fd);
            return false;
        }
        // Cut short, then the length back (the lost bytes read as zeros), as a program writing the file
        // again does.
        if (fd >= 0 && ::ftruncate(fd, i % 2 ? full_size : short_size) != 0)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (ended == 0)
        ::waitpid(child, &status, 0);
    if (fd >= 0)
        ::close(fd);
    if (WIFSIGNALED(status)) {
        *why = QStringLiteral("the reader died of signal %1").arg(WTERMSIG(status));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = QStringLiteral("the reader ended with %1").arg(WEXITSTATUS(status));
        return false;
    }
    return true;
}
#endif

} // namespace

class TestShortenedFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase() { isolated_config(); }

#ifdef Q_OS_UNIX
    void reader_survives_a_file_shortened_while_read_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("psd raw") << "picture" << "psd" << big_psd(1400, false, false);
        QTest::newRow("psb packed") << "picture" << "psb" << big_psd(1400, true, true);
        QTest::newRow("wav peaks") << "waveform" << "wav" << wav(20);
        QTest::newRow("sound mix") << "mix" << "pcm" << QByteArray(8 << 20, '\x11');
    }
    void reader_survives_a_file_shortened_while_read()
    {
        QFETCH(QString, reader);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, bytes);
        const QString path = make_file(_dir.filePath(QStringLiteral("%1.%2").arg(reader, suffix)), bytes);
        const qint64 full = bytes.size();
        std::function<void()> read_once;
        if (reader == "picture") {
            // Whole, it decodes to its pixels.
            const QImage whole = read_picture(path, picture_kind(path), QSize(), 1LL << 30);
            QCOMPARE(whole.size(), QSize(1400, 1400));
            QCOMPARE(qRed(whole.pixel(3, 5)), 21);
            read_once = [path] { read_picture(path, picture_kind(path), QSize(), 1LL << 30); };
        } else if (reader == "waveform") {
            read_once = [path] {
                const std::atomic_bool cancel{false};
                compute_waveform(path, QString(), cancel);
            };
        } else {
            read_once = [path, full] {
                QIODevice *source = open_mix_reader(path, full, 0, false, nullptr);
                if (!source)
                    return;
                QByteArray block(64 << 10, '\0');
                while (source->read(block.data(), block.size()) > 0) {
                }
                delete source;
            };
        }
        QString why;
        QVERIFY2(child_survives(path, full, 300, read_once, &why), qPrintable(why));
    }
#endif

    // The mix reader gives silence where the file stops short of the running time.
    void mix_reader_fills_past_the_end_with_silence()
    {
        const QString path = make_file(_dir.filePath("short.pcm"), QByteArray(400, '\x22'));
        std::unique_ptr<QIODevice> source(open_mix_reader(path, 1000, 200, false, nullptr));
        QVERIFY(source);
        const QByteArray got = source->readAll();
        QCOMPARE(got.size(), 800);
        QCOMPARE(got.left(200), QByteArray(200, '\x22'));
        QCOMPARE(got.mid(200), QByteArray(600, '\0'));
        QVERIFY(!open_mix_reader(_dir.filePath("absent.pcm"), 1000, 0, false, nullptr));
    }
};

QTEST_MAIN(TestShortenedFiles)
#include "tst_shortened_files.moc"
