#pragma once

// Raw RGB frames for ffmpeg's standard input, each with its own start time: a live Matroska stream
// (a segment of unknown size, one cluster per frame, the pixels uncompressed as "RGB" 24-bit). A picture
// held for many frames crosses the pipe once; ffmpeg's fps filter repeats it until the next one starts,
// so the video has exactly the frames of each picture while ffmpeg converts and reads each picture once.

#include <QByteArray>
#include <QSize>
#include <QStringList>

#include "time_base.h"

// The stream's head: the EBML header, the segment (open-ended), its time scale and the one video track
// of `frame` pixels.
QByteArray frame_stream_header(const QSize &frame);

// The head of the cluster that carries one frame of `bytes` bytes starting at frame `at` of `fps`; the
// frame's bytes (rows of packed RGB) follow it in the stream.
QByteArray frame_stream_block_head(qint64 at, FrameRate fps, qsizetype bytes);

// ffmpeg's arguments that read the stream from its standard input.
QStringList frame_stream_input_args();

// The video filters that make a constant-rate video of `fps` from the stream's frames, each repeated
// until the next one starts, cut after `frames` frames (where the stream's closing frame starts).
QString frame_stream_rate_filter(FrameRate fps, qint64 frames);
