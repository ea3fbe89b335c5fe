#pragma once

// The animatic as a video: each image fitted and letterboxed into the frame, lasting exactly its whole
// frames. MP4 (H.264, yuv420p) gets raw frames through a pipe, so the frame count is exact, and the sound
// tracks mixed into one AAC stereo 48 kHz stream cut to the pictures' length; an animated GIF (silent)
// gets each image once with its delay in hundredths of a second and a palette generated from all of
// them; a WAV is the sound mix alone, as long as the pictures. Encoded by ffmpeg under a temporary name beside the target, renamed at the end; a cancelled
// or failed export leaves nothing under either name. Runs on a worker thread.

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "audio_tracks.h"
#include "time_base.h"

struct BurnInPlan;

enum class VideoFormat { Mp4, Gif, Wav };

struct VideoJob
{
    QStringList paths;
    QList<int> frames;  // whole frames of each image at fps
    FrameRate fps;
    QSize size;         // the frame; an empty size takes the first image's
    VideoFormat format = VideoFormat::Mp4;
    QString target;
    QList<AudioTrack> audio;  // the tracks that sound (audible_tracks); none: a silent MP4
    // MP4 only: text burned into the frames and a slate at the head (see burn_in.h); none: the plain
    // pictures. The sound starts after the slate.
    std::shared_ptr<const BurnInPlan> burn_in;
};

// The pictures' running time in milliseconds: the whole frames of the job at its rate (the slate
// not counted).
qint64 job_duration_ms(const VideoJob &job);

// Frames of the slate at the head of the job's video (0 without one).
qint64 job_slate_frames(const VideoJob &job);

struct VideoOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString error;     // for the status line
    int unreadable = 0;  // images that did not decode (shown as black frames)
};

// The frame size for `requested`, or the first image's size when it is empty: even numbers, at least 2.
QSize video_frame_size(const QSize &requested, const QString &first_image);

// `image` scaled to fit `frame` keeping its aspect ratio, centred on black.
QImage letterboxed(const QImage &image, const QSize &frame);

// Reads an image already scaled down to cover `frame` (cheap for large JPEG files); null when it fails.
QImage load_fitted(const QString &path, const QSize &frame);

// Hundredths of a second of each image in a GIF: cut at the nearest hundredth of each image's start, so
// the delays add up to the running time.
QList<int> gif_delays(const QList<int> &frames, FrameRate fps);

// The MP4's video filters: BT.709 conversion, the constant frame rate, and the running timecode when
// the burn-in has one (drawn by ffmpeg on each frame of the pictures, after the slate).
QString video_filter(const VideoJob &job);

// Encodes the job. `progress(done, total)` is called from the worker with images done.
VideoOutcome encode_video(const VideoJob &job, const std::atomic_bool &cancel,
                          const std::function<void(int, int)> &progress);
