#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace steadix {

// How a button is filled, written and bordered; its hover colour is fixed when it is made.
struct ButtonLook {
    const char16_t* fill;
    const char16_t* text;
    int border_width;
    const char16_t* border;
};

// The selected choice, and an unselected one with the given text colour.
ButtonLook selected_look();
ButtonLook unselected_look(const char16_t* text);

// Restyles fill, text and border; the hover colour stays the one the button was made with.
void apply_look(QPushButton* button, const ButtonLook& look);

QPushButton* make_button(const QString& text, const ButtonLook& look, const char16_t* hover,
                         int font_size, bool bold, QWidget* parent);

// A transparent label in the default family.
QLabel* make_label(const QString& text, const char16_t* text_colour, int font_size, bool bold,
                   QWidget* parent);
void set_label_colour(QLabel* label, const char16_t* text_colour);

}  // namespace steadix
