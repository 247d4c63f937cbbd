#include "control_states.h"

#include <QLabel>
#include <QPushButton>

#include "export_rules.h"
#include "main_window_ui.h"
#include "theme.h"
#include "toggle_switch.h"

using namespace Qt::StringLiterals;

namespace steadix {

void enable_choices(MainWindowUi& ui, bool busy, bool list) {
    ui.browse_btn->setEnabled(!busy);
    ui.pick_btn->setEnabled(!busy);
    ui.clear_btn->setEnabled(!busy || list);
    ui.audio_switch->setEnabled(!busy);
    for (const auto& [sec, button] : ui.kf_buttons) {
        button->setEnabled(!busy);
    }
}

void show_preset_buttons(MainWindowUi& ui, const QString& preset, bool has_video, bool allow_1080,
                         bool busy) {
    const bool may_1080 = has_video && allow_1080;
    ui.preset_label->setText(QString::fromUtf16(preset_for(preset).label));
    (preset == u"720" ? ui.btn_720 : ui.btn_1080)->setChecked(true);
    ui.btn_1080->setProperty("dim", !may_1080);
    restyle(ui.btn_1080);
    ui.btn_720->setEnabled(!busy);
    if (has_video && !may_1080) {
        ui.btn_1080->setText(u"1080 \u00B7 sumber 720"_s);
        ui.btn_1080->setEnabled(false);
        ui.btn_1080->setAccessibleDescription(
            u"Tidak bisa dipilih: video sumber lebih kecil dari 1080p, jadi hasilnya 720"_s);
    } else {
        ui.btn_1080->setText(preset_caption(PRESETS[1]));
        ui.btn_1080->setEnabled(!busy);
        ui.btn_1080->setAccessibleDescription(u"Output "_s + QString::fromUtf16(PRESETS[1].label));
    }
}

}  // namespace steadix
