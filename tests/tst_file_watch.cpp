// Watching image files on disk, with real files: rewrites, deletions, replacement by rename and bursts.
#include <QtTest>

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QPushButton>
#include <QSaveFile>
#include <QUndoStack>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "settings_manager.h"
#include "testutils.h"
#include "tolvane.h"
#include "ui_cards.h"
#include "ui_stash.h"
#include "ui_styles.h"

namespace {

const QString FLASH_STYLE = QStringLiteral("background:#2a1a00;border:2px solid #e8872a;border-radius:5px;");

// Rewrites the file in place (truncate and write), as most editors save.
void rewrite(const QString &path, const QColor &color)
{
    testutils::make_image(path, 24, 16, color);
}

// Saves the way careful editors do: write a temporary file next to it, then rename it over the original.
void replace_by_rename(const QString &path, const QColor &color)
{
    QImage img(24, 16, QImage::Format_RGB32);
    img.fill(color);
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(img.save(&file, "PNG"));
    QVERIFY(file.commit());
}

// The colour of the picture a card holds, or an invalid colour when it holds none.
QColor shown_color(const ThumbnailCard *card)
{
    if (card->_source_image.isNull())
        return QColor();
    return QColor(card->_source_image.pixel(0, 0));
}

} // namespace

class FileWatchTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Tolvane> window;

    QStringList make_images(int count, const QColor &color, const QString &stem = QStringLiteral("shot"))
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << testutils::make_image(dir->filePath(QStringLiteral("%1_%2.png").arg(stem).arg(i, 3, 10, QLatin1Char('0'))),
                                           24, 16, color);
        return paths;
    }
    void add(const QStringList &paths)
    {
        window->undo_stack->push(new AddImagesCommand(*window, paths, std::nullopt));
    }
    ThumbnailCard *card_of(const QString &path) const
    {
        for (ThumbnailCard *card : window->cards) {
            if (card->path == path)
                return card;
        }
        return nullptr;
    }
    bool watched(const QString &path) const { return window->_watcher->files().contains(path); }
    void set_auto_reload(bool on) { window->settings_manager->set(QStringLiteral("auto_reload"), on); }

private slots:
    void initTestCase() { testutils::isolated_config(); }

    void init()
    {
        QFile::remove(SettingsManager().config_file);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        window = std::make_unique<Tolvane>();
        window->resize(1600, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        dir.reset();
    }

    void rewrite_with_auto_reload_reloads_and_flashes()
    {
        const QStringList paths = make_images(2, Qt::red);
        add(paths);
        ThumbnailCard *card = card_of(paths.at(0));
        QTRY_COMPARE(shown_color(card), QColor(Qt::red));
        QVERIFY(watched(paths.at(0)));

        rewrite(paths.at(0), Qt::green);
        QTRY_COMPARE(card->styleSheet(), FLASH_STYLE);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::green), 10000);
        QTRY_COMPARE(card->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);
        // The other card is untouched.
        QCOMPARE(shown_color(card_of(paths.at(1))), QColor(Qt::red));
        QCOMPARE(card_of(paths.at(1))->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);
    }

    void rewrite_without_auto_reload_marks_card()
    {
        const QStringList paths = make_images(1, Qt::red);
        add(paths);
        ThumbnailCard *card = card_of(paths.at(0));
        QTRY_COMPARE(shown_color(card), QColor(Qt::red));
        set_auto_reload(false);
        const int loads_before = card->_load_id;

        rewrite(paths.at(0), Qt::blue);
        QTRY_COMPARE(card->styleSheet(), ui_styles::STYLE_CARD_CHANGED);
        QVERIFY(!card->reload_btn->isHidden());
        QCOMPARE(card->_load_id, loads_before);
        QCOMPARE(shown_color(card), QColor(Qt::red));

        card->reload_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::blue), 10000);
        QVERIFY(card->reload_btn->isHidden());
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);
    }

    void deleted_file_leaves_and_returns_with_undo()
    {
        const QStringList paths = make_images(3, Qt::red);
        add(paths);
        ThumbnailCard *middle = card_of(paths.at(1));
        QTRY_COMPARE(shown_color(middle), QColor(Qt::red));
        const int commands = window->undo_stack->count();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(QFile::remove(paths.at(1)));
        QTRY_COMPARE(window->cards.size(), 2);
        QVERIFY(clock.elapsed() >= 300); // handled after the change has had time to settle
        QVERIFY(!watched(paths.at(1)));
        QCOMPARE(window->undo_stack->count(), commands + 1);
        QCOMPARE(window->undo_stack->undoText(), QStringLiteral("Remove Selection"));

        rewrite(paths.at(1), Qt::green);
        window->undo_stack->undo();
        QCOMPARE(window->cards.size(), 3);
        QCOMPARE(window->cards.at(1), middle);
        QVERIFY(watched(paths.at(1)));
        // Watched again: the next change reaches the card.
        rewrite(paths.at(1), Qt::blue);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(middle), QColor(Qt::blue), 10000);
    }

    // A folder that goes while the program runs (moved, or deleted as a whole) leaves its pictures in the
    // grid and the stash marked missing, as at start, never removed, and says so; back (moved back, or
    // made again), they show their pictures again and are watched again.
    void pictures_of_a_folder_that_goes_are_marked_missing_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("moved away and back") << false;
        QTest::newRow("deleted and made again") << true;
    }
    void pictures_of_a_folder_that_goes_are_marked_missing()
    {
        QFETCH(bool, deleted);
        const QString shots = dir->filePath("shots");
        const QStringList paths{testutils::make_image(shots + "/a.png", 24, 16, Qt::red),
                                testutils::make_image(shots + "/b.png", 24, 16, Qt::red),
                                testutils::make_image(dir->filePath("other/z.png"), 24, 16, Qt::red)};
        const QString stashed = testutils::make_image(shots + "/c.png", 24, 16, Qt::red);
        add(paths + QStringList{stashed});
        card_of(stashed)->set_selected(true);
        window->_move_selected_to_stash();
        QTRY_COMPARE(shown_color(card_of(paths.at(0))), QColor(Qt::red));
        const int commands = window->undo_stack->count();

        if (deleted)
            QVERIFY(QDir(shots).removeRecursively());
        else
            QVERIFY(QDir().rename(shots, dir->filePath("moved")));
        QTRY_VERIFY_WITH_TIMEOUT(card_of(paths.at(0))->_missing && card_of(paths.at(1))->_missing, 5000);
        QTRY_VERIFY(window->stash_zone->_cards.at(0)->_missing);
        QVERIFY(window->status_label->text().contains(QStringLiteral("is gone")));
        QTest::qWait(1000);
        QCOMPARE(window->_card_paths(), paths);
        QCOMPARE(window->undo_stack->count(), commands);
        QVERIFY(!card_of(paths.at(2))->_missing);

        if (deleted) {
            testutils::make_image(shots + "/a.png", 24, 16, Qt::green);
            testutils::make_image(shots + "/b.png", 24, 16, Qt::green);
            testutils::make_image(shots + "/c.png", 24, 16, Qt::green);
        } else {
            QVERIFY(QDir().rename(dir->filePath("moved"), shots));
            rewrite(paths.at(1), Qt::green);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!card_of(paths.at(0))->_missing && !card_of(paths.at(1))->_missing, 5000);
        QTRY_VERIFY(!window->stash_zone->_cards.at(0)->_missing);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card_of(paths.at(1))), QColor(Qt::green), 5000);
        QVERIFY(watched(paths.at(0)));
        // Watched again: the next change reaches the card.
        rewrite(paths.at(0), Qt::blue);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card_of(paths.at(0))), QColor(Qt::blue), 10000);
    }

#ifdef Q_OS_UNIX
    // A watched file replaced by a symbolic link is the file the link leads to, as for the loader: the
    // card shows that picture, a change of where the link leads is a change of the picture (the watch of
    // the file it led to never sees it), and a link that leads to no file (a folder) is a deleted file.
    void file_replaced_by_a_link_is_what_the_link_leads_to()
    {
        const QStringList paths = make_images(2, Qt::red);
        const QString green = testutils::make_image(dir->filePath("elsewhere/green.png"), 24, 16, Qt::green);
        const QString blue = testutils::make_image(dir->filePath("elsewhere/blue.png"), 24, 16, Qt::blue);
        QDir().mkpath(dir->filePath("elsewhere/folder.png"));
        add(paths);
        ThumbnailCard *card = card_of(paths.at(0));
        QTRY_COMPARE(shown_color(card), QColor(Qt::red));
        // Each link is made beside the file and renamed over it, as a tool replaces a file.
        const auto link_over = [&](const QString &target) {
            const QString made = dir->filePath("link.tmp");
            QFile::remove(made);
            QVERIFY(QFile::link(target, made));
            QVERIFY(::rename(QFile::encodeName(made).constData(), QFile::encodeName(paths.at(0)).constData()) == 0);
        };

        link_over(green);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::green), 10000);
        link_over(blue);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::blue), 10000);
        // A change of the file it leads to reaches the card through the link.
        rewrite(blue, Qt::yellow);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::yellow), 10000);

        const int commands = window->undo_stack->count();
        link_over(dir->filePath("elsewhere/folder.png"));
        QTRY_COMPARE_WITH_TIMEOUT(window->_card_paths(), QStringList{paths.at(1)}, 10000);
        QCOMPARE(window->undo_stack->count(), commands + 1);
    }
#endif

    // Files found deleted leave the grid together as one undoable removal, and the status line says so.
    void deletion_is_said_in_the_status_line_data()
    {
        QTest::addColumn<QStringList>("names");     // the grid's images
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << QStringList{"a.png", "b.png", "c.png"} << QStringList{"b.png"}
                             << QStringLiteral("⚠ b.png was deleted on disk — removed; Ctrl+Z keeps it");
        QTest::newRow("three at once") << QStringList{"a.png", "b.png", "c.png", "d.png"}
                                       << QStringList{"a.png", "c.png", "d.png"}
                                       << QStringLiteral("⚠ 3 files were deleted on disk — removed; Ctrl+Z keeps them");
        QTest::newRow("name with a line break") << QStringList{"a.png", "two\nlines.png"} << QStringList{"two\nlines.png"}
                                                << QStringLiteral("⚠ two lines.png was deleted on disk — removed; Ctrl+Z keeps it");
    }
    void deletion_is_said_in_the_status_line()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, deleted);
        QFETCH(QString, message);
        QStringList paths;
        for (const QString &name : names)
            paths << testutils::make_image(dir->filePath(name), 24, 16, Qt::red);
        add(paths);
        for (const QString &path : paths) {
            window->custom_notes.insert(path, QStringLiteral("note of ") + path);
            window->temp_colors.insert(path, QStringLiteral("#2979FF"));
        }
        const int commands = window->undo_stack->count();
        // The notifications are handled here, one after the other, as the watcher would deliver them.
        window->_watcher->removePaths(paths);
        for (const QString &name : deleted)
            QVERIFY(QFile::remove(dir->filePath(name)));
        for (const QString &name : deleted)
            window->_handle_changed(dir->filePath(name));
        QTRY_COMPARE(window->cards.size(), names.size() - deleted.size());
        QCOMPARE(window->undo_stack->count(), commands + 1);
        QCOMPARE(window->status_label->text(), message);
        for (const QString &name : deleted)
            QVERIFY(!window->_card_paths().contains(dir->filePath(name)));

        window->undo_stack->undo();
        QCOMPARE(window->_card_paths(), paths);
        for (const QString &path : paths) {
            QCOMPARE(window->custom_notes.value(path), QStringLiteral("note of ") + path);
            QCOMPARE(window->temp_colors.value(path), QStringLiteral("#2979FF"));
        }
    }

    void recreated_within_delay_counts_as_change()
    {
        const QStringList paths = make_images(1, Qt::red);
        add(paths);
        ThumbnailCard *card = card_of(paths.at(0));
        QTRY_COMPARE(shown_color(card), QColor(Qt::red));
        const int commands = window->undo_stack->count();

        // An editor that deletes the file and writes it again 100 ms later.
        QVERIFY(QFile::remove(paths.at(0)));
        QTest::qWait(100);
        rewrite(paths.at(0), Qt::green);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::green), 10000);
        QCOMPARE(window->cards.size(), 1);
        QCOMPARE(window->undo_stack->count(), commands);
        QVERIFY(watched(paths.at(0)));
    }

    void missing_file_with_newer_notification_waiting_keeps_card()
    {
        const QStringList paths = make_images(1, Qt::red);
        add(paths);
        ThumbnailCard *card = card_of(paths.at(0));
        QTRY_COMPARE(shown_color(card), QColor(Qt::red));
        const int commands = window->undo_stack->count();

        QVERIFY(QFile::remove(paths.at(0)));
        QTRY_VERIFY(window->_pending_file_changes.value(paths.at(0)) > 0);
        // The handling of an earlier change runs while the file is missing: the deletion's own
        // notification is still waiting, so the decision is left to it.
        window->_handle_changed(paths.at(0));
        QCOMPARE(window->cards.size(), 1);
        rewrite(paths.at(0), Qt::green);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::green), 10000);
        QCOMPARE(window->cards.size(), 1);
        QCOMPARE(window->undo_stack->count(), commands);
    }

    void deletion_waits_for_running_long_operation()
    {
        const QStringList paths = make_images(2, Qt::red);
        add(paths);
        // An export or a large add walks the cards while it processes events.
        window->_start_progress(10);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QFile::remove(paths.at(0)));
        QTRY_VERIFY(clock.elapsed() >= 1000);
        QCOMPARE(window->cards.size(), 2);
        window->_stop_progress();
        QTRY_COMPARE_WITH_TIMEOUT(window->cards.size(), 1, 3000);
        QCOMPARE(window->cards.first()->path, paths.at(1));
    }

    void replaced_by_rename_stays_watched()
    {
        const QStringList paths = make_images(1, Qt::red);
        add(paths);
        ThumbnailCard *card = card_of(paths.at(0));
        QTRY_COMPARE(shown_color(card), QColor(Qt::red));

        replace_by_rename(paths.at(0), Qt::green);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::green), 10000);
        QTRY_VERIFY(watched(paths.at(0)));
        replace_by_rename(paths.at(0), Qt::blue);
        QTRY_COMPARE_WITH_TIMEOUT(shown_color(card), QColor(Qt::blue), 10000);
        QCOMPARE(window->cards.size(), 1);
    }

    void stash_only_path_is_ignored()
    {
        const QStringList paths = make_images(2, Qt::red);
        add(paths);
        window->undo_stack->push(new MoveToStashCommand(*window, {paths.at(0)}));
        QCOMPARE(window->cards.size(), 1);
        QVERIFY(watched(paths.at(0)));
        const int commands = window->undo_stack->count();

        rewrite(paths.at(0), Qt::green);
        QTest::qWait(1000);
        QCOMPARE(window->cards.size(), 1);
        QVERIFY(QFile::remove(paths.at(0)));
        QTest::qWait(1000);
        QCOMPARE(window->undo_stack->count(), commands);
        QCOMPARE(window->stash_zone->_paths, QStringList{paths.at(0)});
    }

    void flash_ends_in_current_look()
    {
        const QStringList paths = make_images(1, Qt::red);
        add(paths);
        ThumbnailCard *card = card_of(paths.at(0));
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);

        // A selection during the flash is what the card shows afterwards.
        window->_flash_card(card);
        QCOMPARE(card->styleSheet(), FLASH_STYLE);
        card->set_selected(true);
        QTRY_COMPARE(card->styleSheet(), ui_styles::STYLE_CARD_SELECTED);

        // A second flash 300 ms into the first: the first one's end does not cut the second short, and
        // after the last one the card shows its own look, not the orange remembered by the second.
        card->set_selected(false);
        QElapsedTimer clock;
        clock.start();
        window->_flash_card(card);
        QTRY_VERIFY(clock.elapsed() >= 300);
        window->_flash_card(card);
        QTRY_VERIFY(clock.elapsed() >= 750);
        QCOMPARE(card->styleSheet(), FLASH_STYLE);
        QTRY_COMPARE(card->styleSheet(), ui_styles::STYLE_CARD_DEFAULT);

        // A change mark set during a flash survives it.
        window->_flash_card(card);
        card->mark_changed(true);
        QTRY_COMPARE(card->styleSheet(), ui_styles::STYLE_CARD_CHANGED);
        QTest::qWait(700);
        QCOMPARE(card->styleSheet(), ui_styles::STYLE_CARD_CHANGED);
    }

    void flash_of_destroyed_card_is_harmless()
    {
        const QStringList paths = make_images(1, Qt::red);
        add(paths);
        window->_flash_card(window->cards.first());
        window->undo_stack->undo(); // the add's undo destroys the card
        QTRY_VERIFY(window->cards.isEmpty());
        QTest::qWait(800);
    }

    void burst_of_changes_ends_in_final_content()
    {
        // 200 small cards, all within the viewport, so every card keeps its picture.
        window->settings_manager->set(QStringLiteral("show_index"), false);
        window->settings_manager->set(QStringLiteral("show_filename"), false);
        window->zoom_box->setCurrentIndex(window->zoom_box->findData(25));
        const int count = 200;
        const QStringList paths = make_images(count, Qt::red);
        add(paths);
        QCOMPARE(window->cards.size(), count);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(window->cards.cbegin(), window->cards.cend(),
                                             [](const ThumbnailCard *c) { return shown_color(c) == QColor(Qt::red); }),
                                 60000);
        const auto final_color = [](int i) { return QColor(i % 256, 90, 200 - i % 100); };

        // Every file rewritten within a second, then rewritten again while the first reloads settle; a
        // few are deleted and written again within the delay.
        QElapsedTimer clock;
        clock.start();
        for (const QString &path : paths)
            rewrite(path, Qt::green);
        QTRY_VERIFY(std::any_of(window->cards.cbegin(), window->cards.cend(),
                                [](const ThumbnailCard *c) { return c->styleSheet() == FLASH_STYLE; }));
        for (int i = 0; i < count; i += 20)
            QVERIFY(QFile::remove(paths.at(i)));
        QTest::qWait(100); // earlier changes of these files are handled while they are missing
        for (int i = 0; i < count; ++i)
            rewrite(paths.at(i), final_color(i));

        const auto all_final = [&] {
            for (int i = 0; i < count; ++i) {
                if (window->cards.at(i)->path != paths.at(i) || shown_color(window->cards.at(i)) != final_color(i))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(window->cards.size() == count && all_final(), 120000);
        for (const QString &path : paths)
            QVERIFY(watched(path));
        QTRY_VERIFY(std::all_of(window->cards.cbegin(), window->cards.cend(), [](const ThumbnailCard *c) {
            return c->styleSheet() == ui_styles::STYLE_CARD_DEFAULT;
        }));

        // Files deleted for good leave the grid and come back with undo, watched again.
        const int commands = window->undo_stack->count();
        for (int i = 5; i < count; i += 40)
            QVERIFY(QFile::remove(paths.at(i)));
        QTRY_COMPARE_WITH_TIMEOUT(window->cards.size(), count - 5, 10000);
        // Deleted together, they leave in one removal (or a few, when their notifications come apart).
        QVERIFY(window->undo_stack->count() > commands && window->undo_stack->count() <= commands + 5);
        for (int i = 5; i < count; i += 40)
            rewrite(paths.at(i), final_color(i));
        while (window->undo_stack->index() > commands)
            window->undo_stack->undo();
        QCOMPARE(window->cards.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(window->cards.at(i)->path, paths.at(i));
        for (const QString &path : paths)
            QVERIFY(watched(path));
    }
};

QTEST_MAIN(FileWatchTest)
#include "tst_file_watch.moc"
