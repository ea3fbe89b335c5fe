/*
 * Draws the first pictures of a board on a dark rounded card and saves that icon as a PNG. The
 * writing function reads the sequence file, takes the paths at the head of its grid and hands them
 * to the drawing function, whose image goes straight to the atomic save. Nothing is kept between
 * calls.
 */
#include "board_thumbnail.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "export_decode.h"
#include "export_files.h"
#include "sequence_file.h"

QImage board_thumbnail(const QStringList &pictures, int size)
{
    // The lower bound keeps the cells from vanishing: at 16 the margin and the gap are 1 pixel
    // each, the card is 14 wide and two columns get 5 pixels apiece.
    size = std::clamp(size, 16, 1024);
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = std::min<int>(BOARD_THUMBNAIL_PANELS, int(pictures.size()));
    const int cols = count <= 1 ? 1 : 2;
    const int rows = count <= 2 ? 1 : 2;
    // A card in the pictures' proportion of a board page: wide for one row, square for two.
    const int margin = std::max(1, size / 16);
    const int card_w = size - 2 * margin;
    const int card_h = rows == 1 ? card_w * 3 / 4 : card_w;
    const QRect card(margin, (size - card_h) / 2, card_w, card_h);
    QPainterPath outline;
    outline.addRoundedRect(card, size / 24.0, size / 24.0);
    painter.fillPath(outline, QColor(0x18, 0x18, 0x18));
    painter.setPen(QPen(QColor(0x55, 0x55, 0x55), std::max(1, size / 128)));
    painter.drawPath(outline);
    const int gap = std::max(1, size / 32);
    // A gap stands before each column and one more closes the row: at size 256 the card is 224
    // wide and the gap 8, so two columns get (224 - 24) / 2 = 100 pixels each.
    const int cell_w = (card.width() - (cols + 1) * gap) / cols;
    const int cell_h = (card.height() - (rows + 1) * gap) / rows;
    for (int k = 0; k < count; ++k) {
        const QRect cell(card.left() + gap + (k % cols) * (cell_w + gap), card.top() + gap + (k / cols) * (cell_h + gap),
                         cell_w, cell_h);
        // No retries: the thumbnail service waits for the whole icon.
        const QImage picture = load_sheet_thumbnail(pictures[k], std::max(cell_w, cell_h), 0);
        if (picture.isNull()) {
            painter.fillRect(cell, QColor(0x3a, 0x3a, 0x3a));
            continue;
        }
        const QSize fitted = picture.size().scaled(cell.size(), Qt::KeepAspectRatio);
        const QRect target(cell.left() + (cell.width() - fitted.width()) / 2,
                           cell.top() + (cell.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }
    // The return value is made before local objects are destroyed, so the painter has to let go of
    // the image here.
    painter.end();
    return icon;
}

bool write_board_thumbnail(const QString &board_file, const QString &target, int size, QString *error)
{
    Sequence sequence;
    if (!read_sequence_file(board_file, &sequence, error))
        return false;
    QStringList pictures;
    for (int k = 0; k < sequence.grid.size() && k < BOARD_THUMBNAIL_PANELS; ++k)
        pictures << sequence.grid[k].path;
    return save_image_atomically(board_thumbnail(pictures, size), target, "png", error);
}
