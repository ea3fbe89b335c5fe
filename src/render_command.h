#pragma once

// The command-line renderer "tolvane-render": reads a sequence file without a window and writes the
// hand-offs asked for (render_options.h) with the same export modules the window runs (board_exports.h).

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "render_options.h"

// The exit code for a write that failed with `error` (an errno text or Qt's message).
RenderExit write_failure_code(const QString &error);

// Where the run's lines go: progress and messages (standard error) and the JSON summary (standard output).
struct RenderIo
{
    std::function<void(const QString &line)> message;
    std::function<void(const QByteArray &json)> summary;
};

// Runs the request; returns the exit code. `cancel` is watched between pages, copies and frames.
RenderExit run_render(const RenderRequest &request, const RenderIo &io, const std::atomic_bool &cancel);

