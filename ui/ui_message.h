#pragma once

#include <QString>
#include <variant>

#include "conversion_worker.h"
#include "update_check.h"

namespace steadix {

// One message from a background thread to the UI thread: the worker's four kinds, or an update.
using UiMessage = std::variant<ProgressMsg, DoneMsg, ErrorMsg, CancelledMsg, UpdateInfo>;

// "progress", "done", "error", "cancelled" or "update".
QString message_kind(const UiMessage& message);

}  // namespace steadix
