#pragma once

// Sound under the pictures: tracks of dialogue, music or effects, each a sound file placed on the
// sequence's time line with an offset, a gain, mute and solo. The tracks belong to the sequence (kept in
// the sequence file and the session); the mix is made by ffmpeg from the arguments built here. Pure
// functions, but for probe_track_channels, which runs ffmpeg.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct AudioTrack
{
    QString path;           // absolute once resolved; as stored in the file before that
    QString name;           // what the track is called ("Dialogue"); empty: the file's name
    qint64 offset_ms = 0;   // where the sound starts on the time line; negative: it starts inside the file
    double gain_db = 0;     // AUDIO_MIN_GAIN_DB .. AUDIO_MAX_GAIN_DB
    bool mute = false;
    bool solo = false;

    bool operator==(const AudioTrack &o) const
    {
        return path == o.path && name == o.name && offset_ms == o.offset_ms && gain_db == o.gain_db
               && mute == o.mute && solo == o.solo;
    }
    bool operator!=(const AudioTrack &o) const { return !(*this == o); }
};

constexpr int AUDIO_MAX_TRACKS = 32;
constexpr double AUDIO_MIN_GAIN_DB = -60;
constexpr double AUDIO_MAX_GAIN_DB = 12;
constexpr qint64 AUDIO_MAX_OFFSET_MS = 24LL * 3600 * 1000;   // a day either way
constexpr int AUDIO_MIX_RATE = 48000;

// Sound files the tracks take: WAV, FLAC, MP3, AAC/M4A, Ogg and Opus (by the name's ending).
bool is_audio_path(const QString &path);
// The file dialog's filter for them.
QString audio_file_filter();

// The name a track is shown by: its own, else the file's name.
QString track_label(const AudioTrack &track);

// The tracks that sound: with any track on solo, the solo tracks that are not muted; else every track
// that is not muted.
QList<AudioTrack> audible_tracks(const QList<AudioTrack> &tracks);

// ffmpeg arguments that mix `tracks` (all of them: pass audible_tracks) into one 48 kHz stereo stream
// labelled [mix], exactly `duration_ms` long (cut, or padded with silence). The tracks are inputs
// `first_input`, `first_input` + 1, …: `inputs` are the "-i" arguments to put after the earlier inputs,
// `filter` the -filter_complex graph. With no tracks the graph makes silence of that length.
struct AudioMixArgs
{
    QStringList inputs;
    QString filter;
};
// `channels` (when given) holds each track's channel count as probed, 0 where unknown: a mono track is
// heard at its full level on both channels, as editors place it (not 3 dB down, as a plain upmix gives).
AudioMixArgs audio_mix_args(const QList<AudioTrack> &tracks, int first_input, qint64 duration_ms,
                            const QList<int> &channels = {});

// What ffmpeg said when it opened the files `paths` as inputs 0, 1, … (without an output): each input's
// channel count (1 mono, 2 stereo, 0 unknown or other), and the first input it could not open with its
// reason (-1 when it opened them all).
struct MixProbe
{
    QList<int> channels;
    int failed = -1;
    QString reason;
};
MixProbe parse_mix_probe(const QString &log, const QStringList &paths);
// Runs `ffmpeg` on the tracks' files (blocking, up to 20 s: call it from a worker) and gives each track's
// channel count as parse_mix_probe reads it; zeros when ffmpeg cannot be run.
QList<int> probe_track_channels(const QString &ffmpeg, const QList<AudioTrack> &tracks);

// The "audio_tracks" list of a sequence file: read (each path checked with `check_path`, which gives a
// reason when it refuses) and written (each path through `store_path`). A fault gives false and a
// one-line *error naming the track.
bool parse_audio_tracks(const QJsonArray &array, QList<AudioTrack> *out, QString *error,
                        const std::function<bool(const QString &, QString *)> &check_path);
QJsonArray audio_tracks_json(const QList<AudioTrack> &tracks, const std::function<QString(const QString &)> &store_path);
