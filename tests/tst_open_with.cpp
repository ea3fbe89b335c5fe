// "Open in…": the program per file type is kept in a file of its own, found on PATH or by full path,
// started without a shell; a missing program is said clearly.
#include <QtTest>

#include "open_with.h"
#include "testutils.h"

class OpenWithTest : public QObject
{
    Q_OBJECT
private slots:
    void choices_are_kept_per_type_in_their_own_file()
    {
        QTemporaryDir config;
        {
            // The inner scope ends the first object, so the second can know the choices just by
            // reading the file. Extensions are matched without regard to case in both directions:
            // stored as .JPG, found for a.jpg; stored as .png, found for .PNG. Blanks around the
            // program name are trimmed.
            OpenWithChoices choices(config.path());
            QVERIFY(choices.program_for("/a/b.png").isEmpty());
            QVERIFY(choices.set_program(".png", "  krita "));
            QVERIFY(choices.set_program(".JPG", "gimp"));
        }
        QVERIFY(QFile::exists(config.filePath(OpenWithChoices::FILE_NAME)));
        OpenWithChoices read(config.path());
        QCOMPARE(read.program_for("/x/shot_v003.PNG"), QStringLiteral("krita"));
        QCOMPARE(read.program_for("/x/a.jpg"), QStringLiteral("gimp"));
        QVERIFY(read.program_for("/x/a.webp").isEmpty());
        // An empty program deletes the entry and reaches the file at once: a new object sees it
        // while this one is still alive.
        QVERIFY(read.set_program(".png", ""));
        QVERIFY(OpenWithChoices(config.path()).program_for("/x/a.png").isEmpty());
    }

    void unreadable_choices_are_none()
    {
        QTemporaryDir config;
        testutils::make_file(config.filePath(OpenWithChoices::FILE_NAME), "{not json");
        QVERIFY(OpenWithChoices(config.path()).programs().isEmpty());
    }

    void programs_are_found_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("found");
        QTest::newRow("on PATH") << "sh" << true;
        QTest::newRow("full path") << "/bin/sh" << true;
        QTest::newRow("missing") << "no-such-program-tolvane" << false;
        // The text is looked up as one program name, so "sh -c true" is not split at the blanks. A
        // name with a slash counts as a path and has to be absolute, which rules out "bin/sh".
        QTest::newRow("relative path is not looked for") << "bin/sh" << false;
        QTest::newRow("a command line is not a program") << "sh -c true" << false;
        QTest::newRow("empty") << "" << false;
    }
    void programs_are_found()
    {
        QFETCH(QString, program);
        QFETCH(bool, found);
        QCOMPARE(!resolve_program(program).isEmpty(), found);
    }

    void file_names_are_one_argument_never_a_shell()
    {
        // A program that writes its arguments, one per line, to a file.
        QTemporaryDir dir;
        const QString out = dir.filePath("args.txt");
        const QString script = dir.filePath("record");
        testutils::make_file(script, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(out).toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString odd = dir.filePath("shot 1; rm -rf x $(echo no), ä.png");
        QString error;
        QVERIFY2(open_in_program(script, odd, &error), qPrintable(error));
        // The shell creates the output file before the loop writes to it, so existence alone could
        // catch it empty; the size is polled too.
        QTRY_VERIFY(QFile::exists(out) && QFileInfo(out).size() > 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), odd + QLatin1Char('\n'));
    }

    void a_missing_program_is_said()
    {
        QString error;
        // The failure is reported by the call itself: it returns false and the text names both
        // program and file type.
        QVERIFY(!open_in_program("no-such-program-tolvane", "/x/a.png", &error));
        QVERIFY2(error.contains("“no-such-program-tolvane” was not found on the PATH"), qPrintable(error));
        QVERIFY(error.contains(".png"));
    }
};

QTEST_GUILESS_MAIN(OpenWithTest)
#include "tst_open_with.moc"
