#pragma once

#include "catalogue.h"

#include <QString>
#include <optional>

namespace steadix {

// The update check as the window runs it: in a small program of its own beside ours
// (steadix_update_check), which fetches the catalogue and writes its body to its output. So the
// network and TLS libraries never load into the window: they would cost start-up time before
// the first frame and stay resident for the whole run after a check that takes a second.

// The helper program in a folder (the program's own folder, in practice).
QString update_helper_path(const QString& dir);

struct UpdateHelperOptions {
    QString catalogue_url;   // empty: the catalogue
    QString authority_file;  // a PEM file trusted in addition to the system's (tests)
    // The helper caps its own exchange at 60 s; this adds room for starting it.
    int timeout_ms = 75000;
};

// Runs the helper and reads its answer; blocks; every failure (no helper, a helper that fails,
// hangs or says too much) yields no update.
std::optional<UpdateInfo> check_update_in_helper(const QString& helper, int current_version_code,
                                                 const QString& app_id,
                                                 const UpdateHelperOptions& options = {});

}  // namespace steadix
