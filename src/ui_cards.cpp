#include "ui_cards.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>

#include "card_shape.h"
#include "drag_payload.h"
#include "picture_address.h"
#include "tolvane.h"
#include "ui_canvas.h"
#include "ui_styles.h"

// --- note text ------------------------------------------------------------------------------------------

int code_point_count(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

QString normalize_note(const QString &text)
{
    const QList<uint> cps = text.toUcs4();
    QList<QList<uint>> lines;
    QList<uint> line;
    const auto flush = [&lines](const QList<uint> &l) {
        if (l.size() <= ThumbnailCard::_LINE1_LIMIT) {
            lines.append(l);
            return;
        }
        // Pieces of 100 from the start; whatever is left (even nothing) is the last piece.
        qsizetype i = 0;
        for (; l.size() - i >= ThumbnailCard::_LINE1_LIMIT; i += ThumbnailCard::_LINE1_LIMIT)
            lines.append(l.mid(i, ThumbnailCard::_LINE1_LIMIT));
        lines.append(l.mid(i));
    };
    for (uint c : cps) {
        if (c == '\n') {
            flush(line);
            line.clear();
        } else {
            line.append(c);
        }
    }
    flush(line);

    QList<uint> out;
    const qsizetype kept = std::min<qsizetype>(lines.size(), ThumbnailCard::_MAX_LINES);
    for (qsizetype i = 0; i < kept; ++i) {
        if (i > 0)
            out.append('\n');
        out.append(lines.at(i));
    }
    if (out.size() > ThumbnailCard::_BODY_LIMIT)
        out.resize(ThumbnailCard::_BODY_LIMIT);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(out.constData()), out.size());
}

namespace {

// Line breaks that split a note into lines for the button preview.
QStringList split_lines(const QString &text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool is_break = c == u'\n' || c == u'\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d
                              || c == 0x1e || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!is_break) {
            current.append(text.at(i));
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        lines.append(current);
        current.clear();
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

// Characters the text editor stores differently from how they were given (line and paragraph separators,
// carriage returns, no-break spaces, frame marks). A note holding one needs the real editor to read back
// exactly what the editor would.
bool editor_rewrites(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x00a0 || u == 0xfdd0 || u == 0xfdd1)
            return true;
    }
    return false;
}

void set_sheet(QWidget *widget, const QString &sheet)
{
    // Setting a sheet makes Qt restyle the widget and its children, even when the text is the same.
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// The note button. Its size is fixed by the card (full width, 40 high), so its size hint never decides
// anything; measuring its text for one (the emoji needs a colour-font glyph decoded each time) was the
// largest single cost of building a card.
class NoteToggleButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return QSize(0, 40); }
    QSize minimumSizeHint() const override { return QSize(0, 40); }
};

const QString &add_note_text()
{
    static const QString text = QStringLiteral("📝 + Add Note");
    return text;
}

} // namespace

// --- construction ---------------------------------------------------------------------------------------

namespace {

// Card heights by what a card shows (size, which labels, the note counter). The same kind of card always
// has the same height as long as its file name draws in the labels' own font; a light card reads its
// height here instead of building its labels to measure them.
QHash<quint64, int> &height_table()
{
    static QHash<quint64, int> table;
    return table;
}

// The duration badge: small light text on a dark, half-transparent plate over the picture.
const QString DURATION_BADGE_STYLE = QStringLiteral(
    "QLabel{color:#f0f0f0;background:rgba(0,0,0,170);border-radius:3px;padding:0px 3px;font-size:10px;}");

quint64 height_key(const QSize &box, bool index, bool name, bool notes, bool counter)
{
    return (quint64(quint32(box.width())) << 36) | (quint64(quint32(box.height())) << 4) | (index ? 1u : 0u) | (name ? 2u : 0u) | (notes ? 4u : 0u)
           | (counter ? 8u : 0u);
}

// Whether every character of a file name is one the labels' font draws itself (Latin letters, digits,
// punctuation). Other scripts and symbols may come from fallback fonts whose lines are taller, so such
// cards are measured.
bool plain_latin(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x180; });
}

} // namespace


ThumbnailCard::ThumbnailCard(const QString &p, int i, int size, QThreadPool *pool, Tolvane &mw, QWidget *parent,
                             bool light)
    // Built under the grid canvas unless told otherwise: styled once, for where it will be shown, instead of
    // again when it moves there.
    : QFrame(parent ? parent : static_cast<QWidget *>(mw.container)), path(p), index(i), _size(size), thread_pool(pool),
      main_window(mw)
{
    _aspect = mw.card_aspect;
    setAcceptDrops(true);
    if (light) {
        _apply_height();
        return;
    }
    _ensure_built();
    load_thumbnail();
}

void ThumbnailCard::_ensure_built()
{
    if (_built)
        return;
    _built = true;
    _setup_ui();
}

bool ThumbnailCard::_make_light()
{
    if (!_built)
        return true;
    if (note_editor || _is_note_mode || _drag_over)
        return false;
    unload_thumbnail();
    // The widgets go after the current event: one of them may be on the call stack.
    const QList<QWidget *> parts = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *part : parts) {
        part->hide();
        part->deleteLater();
    }
    delete layout();
    main_layout = nullptr;
    stack = nullptr;
    img_container = nullptr;
    img_label = nullptr;
    color_bar = nullptr;
    idx_row = nullptr;
    idx_label = nullptr;
    char_counter = nullptr;
    name_label = nullptr;
    toggle_btn = nullptr;
    reload_btn = nullptr;
    notice_label = nullptr;
    missing_label = nullptr;
    badge_label = nullptr;
    version_label = nullptr;
    _built = false;
    return true;
}

ThumbnailCard::~ThumbnailCard()
{
    // Nobody will take the result any more; a task still waiting in the queue ends at its first check.
    if (_worker)
        _worker->store(true);
}

void ThumbnailCard::_setup_ui()
{
    const QSize box = _image_box();
    const int s = box.height();
    // A light card has its height already; a new one gets a first guess until its labels are measured.
    if (minimumSize() != maximumSize())
        setFixedSize(box.width() + 12, s + 130);
    _apply_style();

    main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(6, 4, 6, 2);
    main_layout->setSpacing(1);

    stack = new QStackedWidget(this);
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->setFixedHeight(s);

    img_container = new QWidget(stack);
    img_container->setFixedHeight(s);
    img_container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    img_container->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *img_layout = new QVBoxLayout(img_container);
    img_layout->setContentsMargins(0, 0, 0, 0);
    img_layout->setSpacing(0);
    img_label = new QLabel(img_container);
    img_label->setAlignment(Qt::AlignCenter);
    img_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    img_layout->addWidget(img_label);

    stack->addWidget(img_container);
    main_layout->addWidget(stack);

    color_bar = new QFrame(this);
    color_bar->setFixedHeight(6);
    color_bar->setStyleSheet(ui_styles::STYLE_COLOR_BAR_EMPTY);
    main_layout->addWidget(color_bar);

    // The labels' sheets are set by set_label_visibility below, before the card is ever shown.
    idx_row = new QHBoxLayout;
    idx_row->setSpacing(5);
    idx_row->setAlignment(Qt::AlignCenter);
    idx_label = new QLabel(QString::number(index + 1), this);
    char_counter = new QLabel(this);
    idx_row->addWidget(idx_label);
    idx_row->addWidget(char_counter);
    main_layout->addLayout(idx_row);

    name_label = new QLabel(picture_name(path), this);
    name_label->setAlignment(Qt::AlignCenter);
    main_layout->addWidget(name_label);

    toggle_btn = new NoteToggleButton(add_note_text(), this);
    toggle_btn->setFixedHeight(40);
    connect(toggle_btn, &QPushButton::clicked, this, &ThumbnailCard::toggle_mode);
    main_layout->addWidget(toggle_btn);

    stack->setFixedHeight(s);
    // Children made after their card is shown stay hidden until shown themselves; the labels and the
    // button are shown or hidden by set_label_visibility below.
    stack->setVisible(true);
    color_bar->setVisible(true);
    // The state the card gathered while it was light.
    if (!_color.isEmpty())
        set_color(_color);
    if (!_pending_note.isEmpty()) {
        const int length = code_point_count(_pending_note);
        char_counter->setText(QStringLiteral("(%1 / %2)").arg(length).arg(_BODY_LIMIT));
        set_sheet(char_counter, length >= _BODY_LIMIT - 20 ? ui_styles::STYLE_CHAR_COUNTER_WARN
                                                           : ui_styles::STYLE_CHAR_COUNTER_OK);
    }
    if (_missing) {
        _missing = false;
        set_missing(true);
    } else if (!_notice_text.isEmpty()) {
        set_image_notice(_notice_text, toolTip());
    }
    if (_changed)
        mark_changed(true);
    set_label_visibility(_settings_index_visible, _settings_name_visible, _settings_notes_visible);
    if (!_pending_note.trimmed().isEmpty())
        _update_button_preview(_pending_note.trimmed());
    if (!_badge_text.isEmpty())
        set_duration_badge(_badge_text);
    if (!_version_text.isEmpty() || _version_fresh)
        set_version_badge(_version_text, _version_fresh);
    _display_image();
}

QPushButton *ThumbnailCard::_ensure_reload_btn()
{
    if (reload_btn)
        return reload_btn;
    _ensure_built();
    reload_btn = new QPushButton(QStringLiteral("↻"), img_container);
    reload_btn->setFixedSize(22, 22);
    reload_btn->move(_image_box().width() - 30, 4);
    reload_btn->setStyleSheet(ui_styles::STYLE_RELOAD_BTN);
    reload_btn->hide();
    connect(reload_btn, &QPushButton::clicked, this, &ThumbnailCard::_do_reload);
    return reload_btn;
}

QTextEdit *ThumbnailCard::_ensure_note_editor()
{
    if (note_editor)
        return note_editor;
    _ensure_built();
    note_editor = new QTextEdit(stack);
    note_editor->setPlaceholderText(QStringLiteral("Type note here..."));
    note_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    note_editor->setStyleSheet(ui_styles::STYLE_NOTE_EDITOR);
    note_editor->installEventFilter(this);
    {
        const QSignalBlocker blocker(note_editor);
        note_editor->setPlainText(_pending_note);
    }
    _pending_note.clear();
    connect(note_editor, &QTextEdit::textChanged, this, &ThumbnailCard::_on_text_changed);
    stack->addWidget(note_editor);
    return note_editor;
}

QString ThumbnailCard::_note_plain_text() const
{
    return note_editor ? note_editor->toPlainText() : _pending_note;
}

bool ThumbnailCard::eventFilter(QObject *watched, QEvent *event)
{
    // Watches the note editor but lets every event through, wheel events included. Each time the editor
    // takes the focus from elsewhere in the window a new editing of the note begins.
    if (watched == note_editor && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            _note_edit = ++_note_edits_begun;
    }
    return QFrame::eventFilter(watched, event);
}

// --- labels, modes, sizes -------------------------------------------------------------------------------

void ThumbnailCard::set_label_visibility(bool show_index, bool show_filename, bool show_notes)
{
    _settings_index_visible = show_index;
    _settings_name_visible = show_filename;
    _settings_notes_visible = show_notes;

    const double f = 1.0 + (_size / 200.0 - 1.0) * 0.6;
    _idx_font_size = std::max(8, int(10 * f));
    _name_font_size = _idx_font_size;
    if (!_built) {
        _apply_height();
        const auto color = main_window.temp_colors.constFind(path);
        if (color != main_window.temp_colors.constEnd())
            _color = *color;
        return;
    }

    idx_label->setVisible(show_index);
    name_label->setVisible(show_filename);
    toggle_btn->setVisible(_is_note_mode || show_notes);
    char_counter->setVisible(show_notes && (_is_note_mode || !_note_plain_text().trimmed().isEmpty()));

    const int button_size = std::max(9, int(10 * f));
    const QString label_sheet = ui_styles::style_card_label(_idx_font_size);
    set_sheet(idx_label, label_sheet);
    set_sheet(char_counter, label_sheet);
    set_sheet(name_label, ui_styles::style_card_label(_name_font_size));
    set_sheet(toggle_btn, ui_styles::style_note_toggle_btn(button_size));

    _apply_height();

    const auto color = main_window.temp_colors.constFind(path);
    if (color != main_window.temp_colors.constEnd())
        set_color(*color);
}

void ThumbnailCard::_apply_height()
{
    const QSize box = _image_box();
    int height = box.height() + 10;
    if (_settings_index_visible || _settings_name_visible || _settings_notes_visible || _is_note_mode) {
        const bool counter = _settings_notes_visible && (_is_note_mode || !_note_plain_text().trimmed().isEmpty());
        const bool shared = !_is_note_mode && plain_latin(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        const quint64 key = height_key(box, _settings_index_visible, _settings_name_visible,
                                       _settings_notes_visible, counter);
        const auto known = height_table().constFind(key);
        if (!_built) {
            if (!shared || known == height_table().constEnd()) {
                _ensure_built();   // measures itself as it builds
                return;
            }
            height = *known;
        } else {
            main_layout->activate();
            height = main_layout->sizeHint().height() + 15;
            if (shared)
                height_table().insert(key, height);
        }
    }
    const int width = box.width() + 12;
    if (minimumSize() != QSize(width, height) || maximumSize() != QSize(width, height))
        setFixedSize(width, height);
}

void ThumbnailCard::toggle_mode()
{
    if (!_is_note_mode) {
        _is_note_mode = true;
        QTextEdit *editor = _ensure_note_editor();
        stack->setCurrentWidget(editor);
        stack->setFixedHeight(std::max(_image_box().height(), 140));
        editor->setFocus();
        toggle_btn->setText(QStringLiteral("🖼 Show Image"));
    } else {
        _is_note_mode = false;
        stack->setCurrentWidget(img_container);
        stack->setFixedHeight(_image_box().height());
        _update_button_preview(_note_plain_text().trimmed());
    }
    _apply_style();
    set_label_visibility(_settings_index_visible, _settings_name_visible, _settings_notes_visible);
}

QSize ThumbnailCard::_image_box() const
{
    return card_image_box(_size, _aspect);
}

int ThumbnailCard::_cache_size() const
{
    if (!(_aspect > 0.0))
        return _size;
    const QSize box = _image_box();
    return (box.height() << 16) | box.width();
}

void ThumbnailCard::set_duration_badge(const QString &text)
{
    _badge_text = text;
    if (!_built)
        return;
    if (text.isEmpty()) {
        if (badge_label)
            badge_label->hide();
        return;
    }
    if (!badge_label) {
        badge_label = new QLabel(img_container);
        badge_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge_label->setStyleSheet(DURATION_BADGE_STYLE);
    }
    badge_label->setText(text);
    badge_label->adjustSize();
    // Over the picture's bottom-right corner, inside the picture area: the card keeps its size.
    const QSize box = _image_box();
    badge_label->move(std::max(0, box.width() - badge_label->width() - 4),
                      std::max(0, box.height() - badge_label->height() - 4));
    badge_label->show();
    badge_label->raise();
}

void ThumbnailCard::update_shape(double aspect)
{
    if (aspect == _aspect)
        return;
    const int size = _size;
    _aspect = aspect;
    _size = -1;   // update_size below takes every size again
    update_size(size);
}

void ThumbnailCard::update_size(int size)
{
    if (size == _size)
        return;
    const bool was_sized = _size > 0;
    _size = size;
    const QSize box = _image_box();
    if (!_built) {
        // A light card holds no picture worth keeping at another size.
        unload_thumbnail();
        _apply_height();
        return;
    }
    img_container->setFixedHeight(box.height());
    if (!_source_image.isNull()) {
        _display_image();
        // A picture kept at the old card size is too small for a larger card: it is shown scaled up
        // until the file has been read again at the new size.
        if (was_sized && _source_image.width() < box.width() && _source_image.height() < box.height())
            load_thumbnail(true);
    } else {
        load_thumbnail();
    }
    // 120 here, where entering note mode uses 140.
    stack->setFixedHeight(_is_note_mode ? std::max(box.height(), 120) : box.height());
    if (reload_btn)
        reload_btn->move(box.width() - 30, 4);
    if (badge_label)
        set_duration_badge(_badge_text);   // its place at the new size
    if (version_label)
        set_version_badge(_version_text, _version_fresh);
    set_label_visibility(_settings_index_visible, _settings_name_visible, _settings_notes_visible);
    if (!image_notice().isEmpty())
        set_image_notice(image_notice(), toolTip());   // the new size and font
}

void ThumbnailCard::update_index(int i)
{
    index = i;
    if (QLabel *label = idx_label.peek())
        label->setText(QString::number(i + 1));
}

// --- notes ------------------------------------------------------------------------------------------------

void ThumbnailCard::set_note_text(const QString &text)
{
    if (!note_editor && editor_rewrites(text))
        _ensure_note_editor();
    // A note being typed that already says this is left alone: setting it again would put the cursor
    // back at the start and take the blanks just typed at its end.
    const bool same_as_typed = note_editor && note_editor->hasFocus()
                               && normalize_note(note_editor->toPlainText()).trimmed() == text.trimmed();
    if (note_editor && !same_as_typed) {
        const QSignalBlocker blocker(note_editor);
        note_editor->setPlainText(text);
    } else if (!note_editor) {
        _pending_note = text;
    }
    const bool was_setting = _setting_note;
    _setting_note = true;
    _on_text_changed();
    _setting_note = was_setting;
}

void ThumbnailCard::_on_text_changed()
{
    // Without an editor the text was just set whole, which leaves the cursor at the start.
    const int cursor_pos = note_editor ? note_editor->textCursor().position() : 0;
    const QString current = _note_plain_text();
    const QString result = normalize_note(current);
    if (result != current) {
        if (note_editor) {
            // The cursor stays after the character it followed: the text before it, made into note
            // lines the same way, is how far it now stands (breaks added before it move it on).
            const int moved_pos = int(normalize_note(current.left(cursor_pos)).size());
            const QSignalBlocker blocker(note_editor);
            note_editor->setPlainText(result);
            QTextCursor cursor = note_editor->textCursor();
            cursor.setPosition(std::min(moved_pos, int(result.size())));
            note_editor->setTextCursor(cursor);
        } else {
            _pending_note = result;
        }
    }
    const QString stripped = result.trimmed();
    if (!_setting_note)
        emit note_typed(path, stripped, _note_edit);
    if (!_built) {
        emit note_changed(path, stripped);
        return;
    }
    const int length = code_point_count(result);
    char_counter->setText(QStringLiteral("(%1 / %2)").arg(length).arg(_BODY_LIMIT));
    set_sheet(char_counter, length >= _BODY_LIMIT - 20 ? ui_styles::STYLE_CHAR_COUNTER_WARN
                                                       : ui_styles::STYLE_CHAR_COUNTER_OK);
    emit note_changed(path, stripped);
    _update_button_preview(stripped);
}

void ThumbnailCard::_update_button_preview(const QString &text)
{
    // In note mode the button keeps saying how to get back to the image.
    if (_is_note_mode || !_built)
        return;
    if (text.isEmpty()) {
        toggle_btn->setText(add_note_text());
        return;
    }
    const int available = toggle_btn->width() - 12;
    const QFontMetrics fm = toggle_btn->fontMetrics();
    const QStringList lines = split_lines(text);
    QString first = QStringLiteral("📝 ") + lines.value(0);
    if (fm.horizontalAdvance(first) > available)
        first = fm.elidedText(first, Qt::ElideRight, available);
    if (lines.size() >= 2)
        toggle_btn->setText(first + QLatin1Char('\n') + fm.elidedText(lines.at(1), Qt::ElideRight, available));
    else
        toggle_btn->setText(first);
}

// --- thumbnail ----------------------------------------------------------------------------------------

void ThumbnailCard::load_thumbnail(bool force)
{
    if (!force && (!_source_image.isNull() || _is_loading))
        return;
    if (!force) {
        // A picture shown before comes back at once.
        const ThumbnailCache::Kept kept = main_window.thumbnail_cache.find(path, _cache_size());
        if (!kept.image.isNull()) {
            _show_kept(kept.image, kept.file_time);
            return;
        }
    }
    if (_worker) {
        _worker->store(true);
        _worker.reset();
    }
    _is_loading = true;
    _source_time = -1;
    const int load_id = ++_load_id;
    if (!thread_pool)
        return;
    auto *worker_signals = new WorkerSignals;
    // The file's time is taken before it is read: a file rewritten meanwhile looks changed at the next
    // check, never unchanged.
    auto file_time = std::make_shared<std::atomic<qint64>>(-1);
    // The card is the connection's context: a result for a destroyed card is never delivered.
    connect(worker_signals, &WorkerSignals::finished, this,
            [this, load_id, file_time](const QString &p, const QImage &image) {
                if (load_id == _load_id)
                    _source_time = file_time->load();
                _on_loaded(p, image, load_id);
            },
            Qt::QueuedConnection);
    connect(worker_signals, &WorkerSignals::failed, this, [this, load_id] { _on_load_failed(load_id); },
            Qt::QueuedConnection);
    auto worker = std::make_shared<ImageLoadWorker>(path, _size, worker_signals, 4, thread_pool);
    worker->setAutoDelete(false);
    _worker = worker->cancelled;
    thread_pool->start([worker, file_time] {
        const QFileInfo info(picture_file(worker->path));
        if (info.exists())
            file_time->store(info.lastModified().toMSecsSinceEpoch());
        worker->run();
    });
}

void ThumbnailCard::_show_kept(const QImage &image, qint64 file_time)
{
    _source_image = image;
    _source_time = file_time;
    _is_loading = false;
    if (!_notice_text.isEmpty())
        set_image_notice(QString());
    _display_image();
    main_window._card_picture_shown(this);
    if (!thread_pool)
        return;
    // The carrier lives in the GUI thread and is only deleted by the call it carries.
    auto *carrier = new QObject;
    const QPointer<ThumbnailCard> self(this);
    const QString file = path;
    const int load_id = _load_id;
    thread_pool->start([carrier, self, file, load_id, file_time] {
        const QFileInfo info(picture_file(file));
        const qint64 now = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -2;
        QMetaObject::invokeMethod(
            carrier,
            [carrier, self, load_id, file_time, now] {
                carrier->deleteLater();
                if (!self || self->_load_id != load_id || now == file_time)
                    return;
                self->main_window.thumbnail_cache.drop(self->path);
                self->load_thumbnail(true);
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailCard::_on_loaded(const QString &, const QImage &image, int load_id)
{
    if (load_id != _load_id)
        return;
    _source_image = image;
    _is_loading = false;
    _worker.reset();
    if (!_notice_text.isEmpty())
        set_image_notice(QString());
    _display_image();
    main_window._card_picture_shown(this);
}

void ThumbnailCard::_on_load_failed(int load_id)
{
    // The card stays marked as loading, so the visible-card pass does not start the same failing load
    // again at every scroll; it tries again once the card has left the band and come back.
    if (load_id != _load_id)
        return;
    _worker.reset();
    // A file that is gone shows the missing look, not the unreadable one.
    if (!_missing)
        set_image_notice(CANNOT_READ_NOTICE, cannot_read_tip(path));
}

QString ThumbnailCard::cannot_read_tip(const QString &path)
{
    return QStringLiteral("Cannot read this file as an image:\n%1").arg(QDir::toNativeSeparators(path));
}

void ThumbnailCard::set_image_notice(const QString &text, const QString &tool_tip)
{
    _notice_text = text;
    if (!_built) {
        setToolTip(text.isEmpty() ? QString() : tool_tip);
        return;
    }
    if (text.isEmpty()) {
        if (notice_label) {
            notice_label->hide();
            notice_label->clear();
        }
        setToolTip(QString());
        return;
    }
    if (!notice_label) {
        notice_label = new QLabel(img_container);
        notice_label->setAlignment(Qt::AlignCenter);
        notice_label->setWordWrap(true);
        notice_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    set_sheet(notice_label, ui_styles::style_label(ui_styles::TEXT_WARNING, QStringLiteral("transparent"),
                                                   _idx_font_size));
    notice_label->setText(text);
    // The image area is the card's width inside its 6-pixel margins and the picture area's height.
    notice_label->setGeometry(QRect(QPoint(0, 0), _image_box()));
    notice_label->show();
    notice_label->raise();
    setToolTip(tool_tip);
}

QString ThumbnailCard::image_notice() const
{
    if (!_built)
        return _notice_text;
    return notice_label && !notice_label->isHidden() ? notice_label->text() : QString();
}

void ThumbnailCard::_display_image()
{
    if (_source_image.isNull() || !_built)
        return;
    // A picture from the kept copies has the display size already.
    const QSize box = _image_box();
    const bool fits = _source_image.size().scaled(box, Qt::KeepAspectRatio) == _source_image.size();
    const QImage shown = fits ? _source_image : _source_image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    img_label->setPixmap(QPixmap::fromImage(shown));
    // Kept only when the file's time is known, so the copy can be checked against the file later.
    if (_source_time >= 0)
        main_window.thumbnail_cache.insert(path, _cache_size(), shown, _source_time);
}

void ThumbnailCard::unload_thumbnail()
{
    if (_worker) {
        _worker->store(true);
        _worker.reset();
    }
    _is_loading = false;
    _source_image = QImage();
    // Cheap for the many cards that hold nothing: the visible-card pass calls this for every far card.
    if (QLabel *label = img_label.peek(); label && !label->pixmap().isNull())
        label->clear();
}

void ThumbnailCard::mark_changed(bool changed)
{
    _changed = changed;
    if (!_built)
        return;
    if (changed)
        _ensure_reload_btn()->show();
    else if (reload_btn)
        reload_btn->hide();
    if (changed) {
        if (_current_style != ui_styles::STYLE_CARD_CHANGED) {
            setStyleSheet(ui_styles::STYLE_CARD_CHANGED);
            _current_style = ui_styles::STYLE_CARD_CHANGED;
        }
    } else {
        _apply_style();
    }
}

void ThumbnailCard::set_missing(bool missing)
{
    if (missing == _missing)
        return;
    _missing = missing;
    if (missing)
        set_image_notice(QString());
    if (!_built) {
        setToolTip(missing ? QStringLiteral("File missing:\n") + path : QString());
        return;
    }
    if (missing && !missing_label) {
        missing_label = new QLabel(QStringLiteral("⚠\nFile missing"), img_container);
        missing_label->setAlignment(Qt::AlignCenter);
        missing_label->setStyleSheet(ui_styles::STYLE_CARD_MISSING);
        missing_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        img_container->layout()->addWidget(missing_label);
    }
    if (missing_label)
        missing_label->setVisible(missing);
    img_label->setVisible(!missing);
    setToolTip(missing ? QStringLiteral("File missing:\n") + path : QString());
}

void ThumbnailCard::_do_reload()
{
    _source_image = QImage();
    load_thumbnail();
    mark_changed(false);
}

// --- style ----------------------------------------------------------------------------------------------

void ThumbnailCard::_apply_style()
{
    // A light card takes its look when it is built.
    if (!_built)
        return;
    const QString &sheet = _drag_over ? ui_styles::STYLE_CARD_DRAGOVER
                           : _selected ? ui_styles::STYLE_CARD_SELECTED
                                       : ui_styles::STYLE_CARD_DEFAULT;
    if (_current_style != sheet) {
        setStyleSheet(sheet);
        _current_style = sheet;
    }
}

void ThumbnailCard::set_selected(bool sel)
{
    _selected = sel;
    _apply_style();
}

void ThumbnailCard::set_color(const std::optional<QString> &color)
{
    _color = color.value_or(QString());
    if (!_built)
        return;
    if (color && !color->isEmpty())
        set_sheet(color_bar, QStringLiteral("background-color: %1; border: none;").arg(*color));
    else
        set_sheet(color_bar, ui_styles::STYLE_COLOR_BAR_EMPTY);
}

// --- pointer ----------------------------------------------------------------------------------------------

bool ThumbnailCard::_over_note_editor(const QPoint &pos) const
{
    return note_editor && note_editor->isVisible()
           && note_editor->rect().contains(note_editor->mapFrom(this, pos));
}

void ThumbnailCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (_over_note_editor(pos))
        return;
    drag_start_pos = pos;
}

void ThumbnailCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (note_editor && note_editor->hasFocus())
        return;
    emit clicked(index);
}

void ThumbnailCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (_over_note_editor(event->position().toPoint()))
        return;
    main_window._open_image(path);
}

QStringList ThumbnailCard::_drag_paths() const
{
    QStringList paths;
    for (const ThumbnailCard *card : qAsConst(main_window.cards)) {
        if (card->_selected)
            paths.append(card->path);
    }
    if (!paths.contains(path))
        paths = QStringList{path};
    return paths;
}

QPixmap ThumbnailCard::_drag_pixmap(int count) const
{
    QPixmap source = img_label.peek() ? img_label.peek()->pixmap() : QPixmap::fromImage(_source_image);
    if (source.isNull()) {
        source = QPixmap(84, 84);
        source.fill(Qt::transparent);
    }
    const QPixmap scaled = source.scaled(84, 84, Qt::KeepAspectRatio, Qt::FastTransformation);
    if (count < 2)
        return scaled;
    // A small stack: the opaque copy on top at the top-left, fainter copies towards the bottom right.
    const int k = std::min(count, 4);
    const int side = 84 + 4 * (k - 1);
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (int i = 0; i < k; ++i) {
        painter.setOpacity(i == k - 1 ? 1.0 : 0.5);
        const int offset = (k - 1 - i) * 4;
        painter.drawPixmap(offset, offset, scaled);
    }
    painter.end();
    return picture;
}

void ThumbnailCard::mouseMoveEvent(QMouseEvent *event)
{
    if (note_editor && note_editor->hasFocus())
        return;
    if (!(event->buttons() & Qt::LeftButton) || !drag_start_pos)
        return;
    if ((event->position().toPoint() - *drag_start_pos).manhattanLength() < QApplication::startDragDistance())
        return;

    const QStringList paths = _drag_paths();
    auto *drag = new QDrag(this);
    drag->setMimeData(make_drag_mime(paths));
    drag->setPixmap(_drag_pixmap(int(paths.size())));
    drag->setHotSpot(QPoint(42, 42));
    drag->exec(Qt::MoveAction);
}

void ThumbnailCard::set_version_badge(const QString &text, bool fresh)
{
    _version_text = text;
    _version_fresh = fresh;
    if (!_built)
        return;
    if (text.isEmpty() && !fresh) {
        if (version_label)
            version_label->hide();
        return;
    }
    if (!version_label) {
        version_label = new QLabel(img_container);
        version_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        version_label->setTextFormat(Qt::RichText);
        version_label->setStyleSheet(DURATION_BADGE_STYLE);
    }
    QString html = text.toHtmlEscaped();
    if (fresh)
        html = QStringLiteral("<span style=\"color:#ffb347;font-weight:bold;\">● new</span>")
               + (text.isEmpty() ? QString() : QStringLiteral(" ") + html);
    version_label->setText(html);
    version_label->adjustSize();
    // Over the picture's top-left corner, inside the picture area: the card keeps its size.
    const QSize box = _image_box();
    version_label->setMaximumWidth(std::max(8, box.width() - 8));
    version_label->move(4, 4);
    version_label->show();
    version_label->raise();
}
