#include "update_prompt.h"

#include <QUrl>

#include "detached.h"
#include "dialogs.h"
#include "export_rules.h"
#include "tool_location.h"
#include "update_client.h"

using namespace Qt::StringLiterals;

namespace steadix {

std::optional<UpdateInfo> check_catalogue(int version_code) {
    return check_update_in_helper(update_helper_path(app_dir()), version_code,
                                  QString::fromUtf16(APP_ID));
}

void check_update_detached(std::shared_ptr<SafeQueue<UiMessage>> queue,
                           std::function<std::optional<UpdateInfo>()> checker) {
    // Detached: the program never waits for the network when the window closes.
    run_detached([queue = std::move(queue), checker = std::move(checker)] {
        if (auto info = checker()) {
            queue->post(UiMessage(std::move(*info)));
        }
    });
}

void offer_update(Dialogs& dialogs, QWidget* parent, const UpdateInfo& info) {
    if (dialogs.ask_yes_no(parent, u"Update Steadix"_s,
                           update_prompt_text(info.version, info.changelog),
                           Dialogs::Default::Yes) &&
        !info.download_url.isEmpty()) {
        dialogs.open_url(QUrl(info.download_url));
    }
}

}  // namespace steadix
