/*
 * Stores the choices for the board and video handoffs as one JSON file in the configuration
 * folder. Reading starts from a default-constructed HandoffChoices and replaces the fields one by
 * one, so an older or partly damaged file still yields a complete set. Loading falls back to the
 * defaults without telling the caller, whereas saving returns false and can give a reason. The
 * reader and the writer share no list of keys, so a new field has to be added to both.
 */
#include "handoff_choices.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include "export_files.h"
#include "json_fields.h"

namespace {

using json_fields::bool_of;
using json_fields::int_of;
using json_fields::text_of;

} // namespace

// Loading and saving both take the path from here, so they cannot end up using different files.
QString handoff_choices_file(const QString &config_dir)
{
    return QDir(config_dir).filePath(QStringLiteral("tolvane_handoff_choices.json"));
}

// Each field passes its current value as the fallback, so the defaults come from the structs and
// are not repeated here. Keys that are not asked for are ignored and will be absent from the file
// after the next save.
HandoffChoices handoff_choices_from_json(const QJsonObject &o)
{
    HandoffChoices c;
    // A missing "board", or one that is not an object, becomes an empty object, so the whole
    // section keeps its defaults while "video" is still read.
    const QJsonObject b = o.value(QLatin1String("board")).toObject();
    // A reference into the result: assigning to `t` fills `c` directly, and nothing has to be
    // copied back at the end.
    BoardTemplate &t = c.board;
    t.prefix = text_of(b, "prefix", t.prefix);
    // The numbers after the fallback are the limits handed to the reader, here 1 and 4. A control
    // that offers a wider range needs these limits raised too, or its choice may not survive a
    // restart.
    t.cols = int_of(b, "cols", t.cols, 1, 4);
    t.rows = int_of(b, "rows", t.rows, 1, 4);
    // The list names the accepted words. A new placement has to be added here as well as wherever
    // it is chosen, since the writer stores the text without checking it.
    t.text_place = text_of(b, "text_place", t.text_place, {QStringLiteral("under"), QStringLiteral("beside")});
    t.show_shot = bool_of(b, "show_shot", t.show_shot);
    t.show_number = bool_of(b, "show_number", t.show_number);
    t.timing = text_of(b, "timing", t.timing,
                       {QStringLiteral("none"), QStringLiteral("duration"), QStringLiteral("timecode")});
    t.show_dialogue = bool_of(b, "show_dialogue", t.show_dialogue);
    t.show_action = bool_of(b, "show_action", t.show_action);
    t.show_notes = bool_of(b, "show_notes", t.show_notes);
    t.title = text_of(b, "title", t.title);
    t.episode = text_of(b, "episode", t.episode);
    t.page_size = text_of(b, "page_size", t.page_size,
                          {QStringLiteral("A4"), QStringLiteral("Letter"), QStringLiteral("A3")});
    t.landscape = bool_of(b, "landscape", t.landscape);
    t.text_pt = int_of(b, "text_pt", t.text_pt, 4, 24);
    t.min_text_pt = int_of(b, "min_text_pt", t.min_text_pt, 4, 24);
    // Read in the same way as the board but from its own object, so the two sections could use the
    // same key without a clash.
    const QJsonObject v = o.value(QLatin1String("video")).toObject();
    VideoHandoff &h = c.video;
    h.subtitles = bool_of(v, "subtitles", h.subtitles);
    h.burn_in = bool_of(v, "burn_in", h.burn_in);
    h.burn_shot = bool_of(v, "burn_shot", h.burn_shot);
    h.burn_panel = bool_of(v, "burn_panel", h.burn_panel);
    h.burn_timecode = bool_of(v, "burn_timecode", h.burn_timecode);
    h.burn_dialogue = bool_of(v, "burn_dialogue", h.burn_dialogue);
    h.position = text_of(v, "position", h.position, {QStringLiteral("top"), QStringLiteral("bottom")});
    h.text_percent = int_of(v, "text_percent", h.text_percent, 2, 10);
    h.box = bool_of(v, "box", h.box);
    h.safe_percent = int_of(v, "safe_percent", h.safe_percent, 0, 20);
    h.slate = bool_of(v, "slate", h.slate);
    h.slate_seconds = int_of(v, "slate_seconds", h.slate_seconds, 1, 10);
    h.project = text_of(v, "project", h.project);
    h.version = text_of(v, "version", h.version);
    // This flag belongs to neither section and is at the top level of the file, where the writer
    // puts it too.
    c.shot_list_sequence_numbers = bool_of(o, "shot_list_sequence_numbers", c.shot_list_sequence_numbers);
    return c;
}

// Writes every field, even those at their default, so a default changed later does not alter
// choices already saved. The keys must match the reader's letter for letter: a misspelt one raises
// no error, and the choice would simply be back at its default after the next load.
QJsonObject handoff_choices_to_json(const HandoffChoices &c)
{
    const BoardTemplate &t = c.board;
    const QJsonObject board{{"prefix", t.prefix},
                            {"cols", t.cols},
                            {"rows", t.rows},
                            {"text_place", t.text_place},
                            {"show_shot", t.show_shot},
                            {"show_number", t.show_number},
                            {"timing", t.timing},
                            {"show_dialogue", t.show_dialogue},
                            {"show_action", t.show_action},
                            {"show_notes", t.show_notes},
                            {"title", t.title},
                            {"episode", t.episode},
                            {"page_size", t.page_size},
                            {"landscape", t.landscape},
                            {"text_pt", t.text_pt},
                            {"min_text_pt", t.min_text_pt}};
    const VideoHandoff &h = c.video;
    const QJsonObject video{{"subtitles", h.subtitles},
                            {"burn_in", h.burn_in},
                            {"burn_shot", h.burn_shot},
                            {"burn_panel", h.burn_panel},
                            {"burn_timecode", h.burn_timecode},
                            {"burn_dialogue", h.burn_dialogue},
                            {"position", h.position},
                            {"text_percent", h.text_percent},
                            {"box", h.box},
                            {"safe_percent", h.safe_percent},
                            {"slate", h.slate},
                            {"slate_seconds", h.slate_seconds},
                            {"project", h.project},
                            {"version", h.version}};
    return QJsonObject{{"board", board}, {"video", video}, {"shot_list_sequence_numbers", c.shot_list_sequence_numbers}};
}

HandoffChoices load_handoff_choices(const QString &config_dir)
{
    QFile file(handoff_choices_file(config_dir));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Choices are small; a file far larger than they can be is not read.
    if (file.size() > 1024 * 1024)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Malformed text and a top-level array both end here as defaults, because neither gives a
    // document that holds an object.
    return doc.isObject() ? handoff_choices_from_json(doc.object()) : HandoffChoices{};
}

bool save_handoff_choices(const QString &config_dir, const HandoffChoices &choices, QString *error)
{
    QString problem;
    // An existing folder counts as success, so this matters mainly for the first save. `error` may
    // be null, and is then left alone.
    if (!QDir().mkpath(config_dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(config_dir);
        return false;
    }
    const bool ok = write_file_atomically(handoff_choices_file(config_dir),
                                          QJsonDocument(handoff_choices_to_json(choices)).toJson(), &problem);
    // The reason is collected in a local string first, so the caller's `error` is touched only on
    // failure.
    if (!ok && error)
        *error = problem;
    return ok;
}
