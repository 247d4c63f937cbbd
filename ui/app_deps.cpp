#include "app_deps.h"

#include <QDir>

#include "done_record.h"
#include "export_pipeline.h"
#include "kept_list.h"

using namespace Qt::StringLiterals;

namespace steadix {

AppDeps with_defaults(AppDeps deps) {
    if (!deps.dialogs) {
        deps.dialogs = std::make_shared<QtDialogs>();
    }
    if (!deps.clock) {
        deps.clock = [] { return QDateTime::currentDateTime(); };
    }
    if (deps.settings_file.isEmpty()) {
        deps.settings_file = remembered_file();
    }
    if (deps.kept_file.isEmpty()) {
        deps.kept_file = kept_list_file();
    }
    if (!deps.free_space) {
        deps.free_space = [](const QString& folder) { return free_bytes_for(folder); };
    }
    return deps;
}

// One video is exported again when asked, as the user sees it chosen; every result is
// recorded, for the lists to come.
RunDeps window_run_deps(const AppDeps& deps, const ExportRun& run) {
    RunDeps made;
    if (deps.done_before) {
        made.done_before = deps.done_before;
    } else {
        use_done_record(made, std::make_shared<DoneRecord>(done_record_file()));
    }
    made.done_before = [&run, lookup = std::move(made.done_before)](const Probe& source,
                                                                    const ExportChoices& choices) {
        return run.rows().size() > 1 ? lookup(source, choices) : std::nullopt;
    };
    return made;
}

QString remembered_file() {
    return QDir(config_folder()).filePath(u"Steadix.ini"_s);
}

}  // namespace steadix
