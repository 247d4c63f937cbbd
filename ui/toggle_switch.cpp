#include "toggle_switch.h"
namespace steadix {
ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
}
}  // namespace steadix
