#pragma once

// The update check: asked off the UI thread once the window is up; its answer is a question
// whose yes only opens a page.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue.h"
#include "thread_safe.h"
#include "ui_message.h"

class QWidget;

namespace steadix {

class Dialogs;

// The catalogue's answer for this build (`version_code`), read by the helper beside the program.
std::optional<UpdateInfo> check_catalogue(int version_code);

// Asks `checker` on a thread of its own and posts an update it finds to `queue`.
void check_update_detached(std::shared_ptr<SafeQueue<UiMessage>> queue,
                           std::function<std::optional<UpdateInfo>()> checker);

// Tells of `info`; yes opens its download page.
void offer_update(Dialogs& dialogs, QWidget* parent, const UpdateInfo& info);

}  // namespace steadix
