/*
 * Builds and reads addresses: a file path, then an optional page mark with its number, then an
 * optional use mark with its number. The use mark is therefore taken off before the page mark is
 * looked for. A mark that is not well formed stays part of the file name. Pages count from 0 in
 * calls but from 1 in the text; the first use carries no mark.
 */
#include "picture_address.h"

#include <QFileInfo>

namespace {

// The number after `mark` at `at` when it runs to the end of `path`: digits, no leading zero; or 0.
int number_after(const QString &path, qsizetype at, const QString &mark)
{
    const QStringView digits = QStringView(path).mid(at + mark.size());
    // Nine digits at most always fit an int, and refusing a leading zero leaves one spelling per
    // number.
    if (digits.isEmpty() || digits.size() > 9 || digits.front() == u'0')
        return 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    return digits.toInt();
}

// The position of the use mark and the use number (from 2), or -1.
qsizetype use_mark_at(const QString &path, int *number = nullptr)
{
    const qsizetype at = path.lastIndexOf(USE_ADDRESS_MARK);
    // A mark needs some file name before it. On every -1 `number` is left untouched, which
    // picture_use relies on.
    if (at <= 0 || path.at(at - 1) == u'/')
        return -1;
    const int use = number_after(path, at, USE_ADDRESS_MARK);
    if (use < 2)
        return -1;
    if (number)
        *number = use;
    return at;
}

// The address without its use mark.
QString without_use(const QString &path)
{
    const qsizetype at = use_mark_at(path);
    return at > 0 ? path.left(at) : path;
}

// The position of the page mark and the page number (from 1) in an address without a use mark, or -1.
qsizetype mark_at(const QString &path, int *number = nullptr)
{
    const qsizetype at = path.lastIndexOf(PAGE_ADDRESS_MARK);
    if (at <= 0)
        return -1;
    // The mark counts only right after a ".pdf" ending, in upper or lower case; after "a.png" the
    // same text is just part of a name.
    if (!path.left(at).endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return -1;
    const QStringView digits = QStringView(path).mid(at + PAGE_ADDRESS_MARK.size());
    if (digits.isEmpty() || digits.size() > 9 || digits.front() == u'0')
        return -1;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
    }
    if (number)
        *number = digits.toInt();
    return at;
}

} // namespace

QString page_address(const QString &pdf, int page)
{
    return pdf + PAGE_ADDRESS_MARK + QString::number(page + 1);
}

bool is_page_address(const QString &path)
{
    return mark_at(without_use(path)) > 0;
}

QString picture_file(const QString &path)
{
    const QString address = without_use(path);
    const qsizetype at = mark_at(address);
    return at > 0 ? address.left(at) : address;
}

int picture_page(const QString &path)
{
    int number = 0;
    return mark_at(without_use(path), &number) > 0 ? number - 1 : 0;
}

QString picture_name(const QString &path)
{
    int use = 0;
    // The use is peeled off and the rest named first, so page index 2 of a.pdf in its second use
    // reads "a.pdf — page 3 — use 2".
    if (use_mark_at(path, &use) > 0)
        return QStringLiteral("%1 — use %2").arg(picture_name(without_use(path))).arg(use);
    int number = 0;
    const qsizetype at = mark_at(path, &number);
    if (at <= 0)
        return QFileInfo(path).fileName();
    return QStringLiteral("%1 — page %2").arg(QFileInfo(path.left(at)).fileName()).arg(number);
}

QString export_source_name(const QString &path)
{
    int use = 0;
    if (use_mark_at(path, &use) > 0) {
        // "wide — use 2.png": a name of its own, with the first use's extension.
        const QString first = export_source_name(without_use(path));
        const qsizetype dot = first.lastIndexOf(u'.');
        const QString mark = QStringLiteral(" — use %1").arg(use);
        // A name without a dot, or with its only dot in front, has no extension to keep, so the
        // mark goes at the end.
        return dot > 0 ? first.left(dot) + mark + first.mid(dot) : first + mark;
    }
    return is_page_address(path) ? picture_name(path) + QStringLiteral(".png") : QFileInfo(path).fileName();
}

bool picture_exists(const QString &path)
{
    return QFileInfo::exists(picture_file(path));
}

bool is_pdf_document(const QString &path)
{
    return !is_page_address(path) && path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

QString use_address(const QString &path, int use)
{
    // An existing use mark is dropped first, so marks do not pile up.
    const QString first = without_use(path);
    return use >= 2 ? first + USE_ADDRESS_MARK + QString::number(use) : first;
}

bool is_use_address(const QString &path)
{
    return use_mark_at(path) > 0;
}

int picture_use(const QString &path)
{
    // Stays 1 when there is no use mark.
    int use = 1;
    use_mark_at(path, &use);
    return use;
}

QString first_use(const QString &path)
{
    return without_use(path);
}

QString readdress(const QString &address, const QString &file)
{
    // picture_file gives a leading part of the address, so what follows its length is the marks,
    // and they move over unchanged. A page address needs another ".pdf" file here, or mark_at no
    // longer sees its page mark.
    return file + address.mid(picture_file(address).size());
}
