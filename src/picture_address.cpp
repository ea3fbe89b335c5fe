#include "picture_address.h"

#include <QFileInfo>

namespace {

// The position of the page mark and the page number (from 1), or -1.
qsizetype mark_at(const QString &path, int *number = nullptr)
{
    const qsizetype at = path.lastIndexOf(PAGE_ADDRESS_MARK);
    if (at <= 0)
        return -1;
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
    return mark_at(path) > 0;
}

QString picture_file(const QString &path)
{
    const qsizetype at = mark_at(path);
    return at > 0 ? path.left(at) : path;
}

int picture_page(const QString &path)
{
    int number = 0;
    return mark_at(path, &number) > 0 ? number - 1 : 0;
}

QString picture_name(const QString &path)
{
    int number = 0;
    const qsizetype at = mark_at(path, &number);
    if (at <= 0)
        return QFileInfo(path).fileName();
    return QStringLiteral("%1 — page %2").arg(QFileInfo(path.left(at)).fileName()).arg(number);
}

QString export_source_name(const QString &path)
{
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
