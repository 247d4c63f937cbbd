#pragma once

// What the window is built with, and what it uses where a test leaves a part out.
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue.h"
#include "dialogs.h"
#include "export_run.h"
#include "ffmpeg_engine.h"
#include "sleep_inhibitor.h"

namespace steadix {

// What the window is built with; tests replace the parts that reach outside.
struct AppDeps {
    std::shared_ptr<Dialogs> dialogs;                           // default: QtDialogs
    std::function<QDateTime()> clock;                           // default: local time now
    std::function<std::optional<UpdateInfo>()> update_checker;  // default: the catalogue
    std::function<FfmpegEngine()> make_engine;                  // default: tools found here
    int probe_timeout_ms = PROBE_TIMEOUT_MS;                    // a source that never answers
    SleepInhibitor::Options sleep_inhibitor{};                  // default: the system's bus
    // The INI file that remembers the folders between starts; default: remembered_file().
    QString settings_file{};
    // Free bytes where an export goes; default: free_bytes_for() (a test's small disk).
    std::function<std::optional<qint64>(const QString&)> free_space;
    // What was converted before (see RunDeps::done_before); default: the user's record
    // (done_record_file()), which also keeps every result.
    std::function<std::optional<QString>(const Probe&, const ExportChoices&)> done_before;
    // Where a list is kept for the next start; default: kept_list_file().
    QString kept_file{};
    int cores = 0;  // the cores a list may count on (RunSettings::cores); 0: the machine's
};

// `deps` with the dialogs, the clock, the files and the disk a test left out filled in with the
// real ones. The update check and the engine are the window's to fill.
AppDeps with_defaults(AppDeps deps);

// The run's seams as the window uses them: what was converted before is looked up for a list
// of `run` only, and every result is recorded.
RunDeps window_run_deps(const AppDeps& deps, const ExportRun& run);

// Where the folders are remembered: an INI file in the user's configuration folder, so the
// portable ZIP leaves nothing in the registry.
QString remembered_file();

}  // namespace steadix
