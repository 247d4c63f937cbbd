#include "styles.h"

#include <QLabel>
#include <QPushButton>
#include <QVariant>

#include "palette.h"

namespace steadix {

ButtonLook selected_look() {
    return {ACCENT, ON_ACCENT, 0, ACCENT};
}

ButtonLook unselected_look(const char16_t* text) {
    return {PANEL, text, 1, PANEL_LINE};
}

void apply_look(QPushButton* button, const ButtonLook& look) {
    const QString hover = button->property("hover_colour").toString();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: %3px solid %4;"
                       " border-radius: 6px; padding: 0px 4px; }"
                       "QPushButton:hover { background-color: %5; }"
                       "QPushButton:disabled { color: %6; }")
            .arg(colour(look.fill), colour(look.text), QString::number(look.border_width),
                 colour(look.border), hover, colour(THEME_DISABLED_TEXT)));
}

QPushButton* make_button(const QString& text, const ButtonLook& look, const char16_t* hover,
                         int font_size, bool bold, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("hover_colour", colour(hover));
    button->setFont(ui_font(font_size, bold));
    button->setCursor(Qt::PointingHandCursor);
    apply_look(button, look);
    return button;
}

QLabel* make_label(const QString& text, const char16_t* text_colour, int font_size, bool bold,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui_font(font_size, bold));
    set_label_colour(label, text_colour);
    return label;
}

void set_label_colour(QLabel* label, const char16_t* text_colour) {
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(colour(text_colour)));
}

}  // namespace steadix
