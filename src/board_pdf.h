#pragma once

// The board PDF: panels in a grid of 1×1 to 4×4 per page, each with its text under or beside it (shot
// name, panel number, duration or timecode, Dialogue, Action and the note, as the template chooses), a
// header with the project title, episode and date, and "n / N" at the foot. Text that does not fit its
// box wraps, shrinks down to the template's least size and is then cut with "…"; it never runs out of
// its box. A pure writer: the panels come from the window, the images are decoded on a pool.

#include <QByteArray>
#include <QDate>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

#include "board_panel.h"
#include "handoff_choices.h"
#include "pdf_export.h"
#include "time_base.h"

class QPainter;
class QThreadPool;

struct BoardPdfJob
{
    QList<BoardPanel> panels;
    // Where each panel starts in the whole sequence's video, in frames (for timecodes); empty: counted
    // from the first panel of the list.
    QList<qint64> start_frames;
    TimeBase base;
    BoardTemplate layout;
    QDate date;
};

// One panel's text as the template shows it: the caption line ("SH0010  ·  Panel 12  ·  1.5 s") and
// the body's paragraphs ("Dialogue: …", "Action: …", "Notes: …"), empty ones left out.
QString board_caption(const BoardPanel &panel, const BoardTemplate &layout, const TimeBase &base, qint64 start_frame);
QString board_body(const BoardPanel &panel, const BoardTemplate &layout);

// Text fitted into a box: the font it is drawn in and the text itself, cut with "…" when even the least
// size does not hold all of it.
struct FittedText
{
    QFont font;
    QString text;
    bool shrunk = false;
    bool cut = false;
};

// Measures `text` wrapped into `width` with `font`: its height. The painter's device decides the sizes.
using BoardMeasure = std::function<double(const QFont &font, double width, const QString &text)>;

// The largest size from `font`'s own down to `min_pt` (in half points) at which `text` wrapped into
// `box` fits; at the least size, the longest beginning of the text that fits, followed by "…". A bounded
// number of measures, whatever the text's length.
FittedText fit_text(const QString &text, const QFont &font, double min_pt, const QSizeF &box,
                    const BoardMeasure &measure);

// The file name of a board export: "{prefix}_board.pdf".
QString board_pdf_file_name(const QString &prefix);

// Paints the whole document into `out` (empty on failure or cancel).
PdfOutcome render_board_pdf(const BoardPdfJob &job, QThreadPool *pool, const PdfProgress &progress, QByteArray *out);
