#include "result_view.h"

#include "bitrate_dialog.h"
#include "dialogs.h"
#include "export_rules.h"
#include "steadix_app.h"
#include "theme.h"
#include "wrap_label.h"

using namespace Qt::StringLiterals;

namespace steadix {

void show_verdict(WrapLabel* label, Bound<QString>& text, const DoneMsg& message) {
    if (message.unverified) {
        label->setProperty("tone", u"danger"_s);
        restyle(label);
        text.set(check_failed_text(*message.unverified));
        return;
    }
    if (!message.verdict) {
        text.set(QString());
        return;
    }
    label->setProperty("tone", message.verdict->ready ? u"accent"_s : u"danger"_s);
    restyle(label);
    text.set(message.verdict->text);
}

void open_bitrate_plot(QWidget* parent, Dialogs& dialogs, const StreamReport& report,
                       const StreamExpectations& expect, const QString& verdict,
                       const QString& path) {
    auto* dialog = new BitrateDialog(report, expect, verdict, path, parent);
    dialog->setObjectName(u"bitrate_dialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &BitrateDialog::save_failed, parent,
                     [parent, &dialogs](const QString& text) {
                         dialogs.error(parent, QString::fromUtf16(APP_NAME), text);
                     });
    dialog->open();
}

}  // namespace steadix
