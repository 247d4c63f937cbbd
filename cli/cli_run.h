#pragma once

// One run of steadix-cli: every source in turn through the export pipeline, what happens said on
// standard error (and as JSON on standard output), the exit status returned.

#include "cli_options.h"
#include "console.h"
#include "ffmpeg_engine.h"
#include "thread_safe.h"

namespace steadix::cli {

// Runs the conversions `options` ask for. `cancel` (set by Ctrl-C) stops the file that is being
// converted, whose temporary file is removed, and the files after it; finished files stay.
int run(const CliOptions& options, const FfmpegEngine& engine, CancelFlag& cancel,
        Console& console);

}  // namespace steadix::cli
