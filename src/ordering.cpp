/*
 * Computes new orders, selections and counts from plain lists and numbers, and recognises summary
 * files on disk. The order functions take the current order of paths and return a new list,
 * leaving the input as it was; only the click handling changes its arguments in place. The name
 * sorts turn each path into a key and compare the keys by code point or naturally, while the date
 * sorts ask a replaceable time source. Paths identify the cards, so equal paths in one list move
 * together.
 */
#include "ordering.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "picture_address.h"
#include "summary_file.h"

std::optional<int> step_target(const QList<int> &selected, int count, int direction)
{
    if (selected.isEmpty() || count <= 0)
        return std::nullopt;
    // Only the outer edge in the direction of travel matters. With 5 cards and 1 and 3 selected,
    // +1 gives 4 and -1 gives 0; with 1 and 4 selected, +1 gives none although card 1 could still
    // move.
    if (direction > 0) {
        if (selected.last() >= count - 1)
            return std::nullopt;
        return selected.last() + 1;
    }
    if (selected.first() <= 0)
        return std::nullopt;
    return selected.first() - 1;
}

QStringList moved_order(const QStringList &order, const QStringList &src_paths, int dst_index, int direction)
{
    if (src_paths.isEmpty())
        return order;
    const QSet<QString> moving_set(src_paths.cbegin(), src_paths.cend());
    QStringList moving;
    QStringList remaining;
    for (const QString &path : order)
        (moving_set.contains(path) ? moving : remaining).append(path);

    // Moving B and D of A B C D E after index 4 leaves A C E; E is now at 2, so the block goes in
    // at 3 and gives A C E B D.
    qsizetype insert_at = remaining.size();
    if (dst_index >= 0 && dst_index < order.size()) {
        // The target is found by its path, so cards taken out above it need no index arithmetic.
        const qsizetype target = remaining.indexOf(order.at(dst_index));
        // The target is missing from the remaining cards exactly when it is part of the moving
        // block.
        if (target < 0)
            return order;
        insert_at = target + (direction > 0 ? 1 : 0);
    }
    QStringList result = remaining.mid(0, insert_at);
    result += moving;
    result += remaining.mid(insert_at);
    return result;
}

QStringList order_with_selection_at_end(const QStringList &order, const QStringList &selected, bool to_start)
{
    const QSet<QString> selected_set(selected.cbegin(), selected.cend());
    QStringList chosen;
    QStringList others;
    for (const QString &path : order)
        (selected_set.contains(path) ? chosen : others).append(path);
    return to_start ? chosen + others : others + chosen;
}

// Builds the key by recursion: a use or page address takes the key of what it belongs to and adds
// its number, padded to nine digits. The padding makes a plain text comparison agree with the
// numeric order: page index 1 ends in "000000002" and index 9 in "000000010". Without it, page 10
// would come before page 2 in the plain name sorts.
QString name_sort_key(const QString &path)
{
    // The uses of a picture follow each other in use order, after their first use.
    if (is_use_address(path))
        return name_sort_key(first_use(path)) + QStringLiteral(" — use ")
               + QStringLiteral("%1").arg(picture_use(path), 9, 10, QLatin1Char('0'));
    // The pages of a document follow each other in page order, whichever comparison is used.
    if (is_page_address(path))
        return name_sort_key(picture_file(path)) + QStringLiteral(" — page ")
               + QStringLiteral("%1").arg(picture_page(path) + 1, 9, 10, QLatin1Char('0'));
    // Both separators count, so a path written with backslashes still yields its file name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1).toLower();
}

int compare_code_points(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // UTF-16 units order surrogates (code points above U+FFFF) below U+E000..U+FFFF; shifting the
        // upper range down restores code-point order.
        if (x >= 0xD800 && y >= 0xD800) {
            // For example, U+1F600 starts with unit 0xD83D, which becomes 0xF83D, while U+FF01
            // becomes 0xF701 and so rightly comes first. When only one unit is 0xD800 or above, it
            // is the larger either way and needs no shift.
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    // With no difference in the shared length, the shorter text comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// QChar::isDigit would also accept digits of other scripts, which compare_digit_runs could not
// weigh by their value, since it strips only the ASCII zero.
bool is_ascii_digit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The end of the digit run that starts at `i`.
qsizetype digit_run_end(const QString &s, qsizetype i)
{
    while (i < s.size() && is_ascii_digit(s.at(i)))
        ++i;
    return i;
}

// Compares the values of two digit runs without converting them, so runs of any length work.
int compare_digit_runs(QStringView a, QStringView b)
{
    // The last digit is kept even when it is a zero, so "000" becomes "0" rather than an empty
    // run.
    qsizetype za = 0;
    while (za < a.size() - 1 && a.at(za) == u'0')
        ++za;
    qsizetype zb = 0;
    while (zb < b.size() - 1 && b.at(zb) == u'0')
        ++zb;
    a = a.mid(za);
    b = b.mid(zb);
    // Without leading zeros the longer run is the larger number: "007" against "10" becomes "7"
    // against "10", and 7 is smaller. Runs of equal length compare digit by digit.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
}

} // namespace

int compare_natural(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_ascii_digit(a.at(i)) && is_ascii_digit(b.at(j))) {
            // Both positions jump past their whole runs, which may differ in length: "a01b" and
            // "a1c" tie on the number and go on at "b" and "c".
            const qsizetype ei = digit_run_end(a, i);
            const qsizetype ej = digit_run_end(b, j);
            const int c = compare_digit_runs(QStringView(a).mid(i, ei - i), QStringView(b).mid(j, ej - j));
            if (c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        // One character (a surrogate pair counts as one) compared by code point.
        const qsizetype li = a.at(i).isHighSurrogate() && i + 1 < a.size() ? 2 : 1;
        const qsizetype lj = b.at(j).isHighSurrogate() && j + 1 < b.size() ? 2 : 1;
        // Equal characters (most of two paths of one folder) are passed over without making strings.
        if (li == 1 && lj == 1 && a.at(i) == b.at(j)) {
            ++i;
            ++j;
            continue;
        }
        const int c = compare_code_points(a.mid(i, li), b.mid(j, lj));
        if (c != 0)
            return c;
        i += li;
        j += lj;
    }
    // At least one text is used up here, so the one with something left is the longer and comes
    // after: "shot" before "shot2".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // The tie-break returns 0 only for identical texts, so differing keys never count as equal in
    // a natural sort.
    return compare_code_points(a, b);
}

std::optional<qint64> file_mtime_ns(const QString &path)
{
    std::error_code error;
#if defined(Q_OS_WIN)
    const std::filesystem::path native(picture_file(path).toStdWString());
#else
    const std::filesystem::path native(QFile::encodeName(picture_file(path)).toStdString());
#endif
    // The overload with an error code does not throw, so a missing file becomes an empty result.
    const auto time = std::filesystem::last_write_time(native, error);
    if (error)
        return std::nullopt;
    // The epoch of the file clock depends on the platform, so these numbers are for comparing with
    // each other, not for showing as dates.
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
}

std::optional<QStringList> sorted_order(const QStringList &order, const QString &mode, const MtimeSource &mtime)
{
    // The sorts permute indexes rather than paths, so keys can be computed once per path and
    // looked up by position during the comparisons.
    std::vector<qsizetype> idx(size_t(order.size()));
    std::iota(idx.begin(), idx.end(), 0);
    const auto arrange = [&order, &idx] {
        QStringList result;
        result.reserve(order.size());
        for (qsizetype i : idx)
            result.append(order.at(i));
        return result;
    };

    const bool natural = mode == QLatin1String("name_natural_asc") || mode == QLatin1String("name_natural_desc");
    if (natural || mode == QLatin1String("name_asc") || mode == QLatin1String("name_desc")) {
        QStringList keys;
        keys.reserve(order.size());
        for (const QString &path : order)
            keys.append(name_sort_key(path));
        const bool asc = mode == QLatin1String("name_asc") || mode == QLatin1String("name_natural_asc");
        const auto compare = natural ? compare_natural : compare_code_points;
        std::stable_sort(idx.begin(), idx.end(), [&keys, asc, compare](qsizetype l, qsizetype r) {
            const int c = compare(keys.at(l), keys.at(r));
            // Descending order flips the comparison instead of reversing an ascending result,
            // which would also reverse ties. Two files named "x.png" in different folders keep
            // their current order in both directions.
            return asc ? c < 0 : c > 0;
        });
        return arrange();
    }
    if (mode == QLatin1String("date_asc") || mode == QLatin1String("date_desc")) {
        std::vector<qint64> keys;
        keys.reserve(size_t(order.size()));
        // Times are read once before sorting, so a file modified meanwhile cannot make the
        // comparisons contradict each other.
        for (const QString &path : order)
            keys.push_back(mtime(path).value_or(std::numeric_limits<qint64>::min()));
        const bool asc = mode == QLatin1String("date_asc");
        std::stable_sort(idx.begin(), idx.end(), [&keys, asc](qsizetype l, qsizetype r) {
            return asc ? keys[size_t(l)] < keys[size_t(r)] : keys[size_t(l)] > keys[size_t(r)];
        });
        return arrange();
    }
    if (mode == QLatin1String("reverse")) {
        std::reverse(idx.begin(), idx.end());
        return arrange();
    }
    return std::nullopt;
}

// Covers the same mode names as sorted_order; a mode added there needs its text here, or its undo
// step gets an empty one.
QString sort_undo_text(const QString &mode)
{
    if (mode == QLatin1String("name_asc"))
        return QStringLiteral("Sort A→Z");
    if (mode == QLatin1String("name_desc"))
        return QStringLiteral("Sort Z→A");
    if (mode == QLatin1String("name_natural_asc"))
        return QStringLiteral("Sort natural A→Z");
    if (mode == QLatin1String("name_natural_desc"))
        return QStringLiteral("Sort natural Z→A");
    if (mode == QLatin1String("date_asc"))
        return QStringLiteral("Sort oldest");
    if (mode == QLatin1String("date_desc"))
        return QStringLiteral("Sort newest");
    if (mode == QLatin1String("reverse"))
        return QStringLiteral("Reverse");
    return QString();
}

void apply_click(QList<bool> &selected, std::optional<int> &anchor, int index, bool shift, bool ctrl)
{
    const int count = int(selected.size());
    if (shift && anchor) {
        // Clamping keeps the range valid when the anchor lies outside the list: with 5 cards,
        // anchor 7 and a click on 2, cards 2 to 4 are selected.
        const int lo = std::max(0, std::min(*anchor, index));
        const int hi = std::min(count - 1, std::max(*anchor, index));
        for (int i = 0; i < count; ++i) {
            if (i >= lo && i <= hi)
                selected[i] = true;
            else if (!ctrl)
                selected[i] = false;
        }
    } else if (ctrl) {
        if (index >= 0 && index < count)
            selected[index] = !selected[index];
    } else {
        // Shift without an anchor also arrives here, unless Ctrl is held. An index outside the
        // list matches no card and so clears the selection.
        for (int i = 0; i < count; ++i)
            selected[i] = i == index;
    }
    anchor = index;
}

int first_screen_capacity(int viewport_width, int viewport_height, int icon_size, int spacing)
{
    const int card_w = std::max(1, icon_size + 16 + spacing);
    const int card_h = std::max(1, icon_size + 10 + spacing);
    // A row of n cards has n - 1 gaps, so one spacing is added to the width before dividing. A
    // 1000 by 800 viewport with icon size 200 and spacing 10 gives cards of 226 by 220, 990 / 226
    // = 4 columns, 1419 / 220 + 1 = 7 rows, and 28 cards.
    const int cols = std::max(1, (std::max(0, viewport_width - 20) + spacing) / card_w);
    const int rows = (std::max(0, viewport_height) + 2 * 200 + card_h - 1) / card_h + 1;
    return cols * rows;
}

bool is_summary_file(const QString &path)
{
    // A named pipe or device is skipped like an unreadable file: opening it could wait forever.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Most text files are told apart by their first bytes; only a file with the marker is read whole, to
    // judge it exactly as the reader will.
    if (!file.peek(SUMMARY_MARKER.size()).startsWith(SUMMARY_MARKER.toLatin1()))
        return false;
    // The peek did not advance the file position, so this read still starts at the marker.
    const QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError && is_summary_bytes(bytes);
}

QString first_text_file_in(const QString &folder)
{
    // QDir takes an empty path as the working directory, which would be searched by mistake.
    if (folder.isEmpty())
        return QString();
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : entries) {
        if (name.toLower().endsWith(QLatin1String(".txt")))
            return dir.filePath(name);
    }
    return QString();
}
