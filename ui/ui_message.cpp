#include "ui_message.h"

namespace steadix {

QString message_kind(const UiMessage& message) {
    struct Kind {
        QString operator()(const ProgressMsg&) const { return QStringLiteral("progress"); }
        QString operator()(const DoneMsg&) const { return QStringLiteral("done"); }
        QString operator()(const ErrorMsg&) const { return QStringLiteral("error"); }
        QString operator()(const CancelledMsg&) const { return QStringLiteral("cancelled"); }
        QString operator()(const UpdateInfo&) const { return QStringLiteral("update"); }
    };
    return std::visit(Kind{}, message);
}

}  // namespace steadix
