#pragma once

#include <QFont>
#include <QString>

namespace steadix {

// The window's colours.
inline constexpr char16_t BG[] = u"#0A0A0A";
inline constexpr char16_t PANEL[] = u"#141414";
inline constexpr char16_t PANEL_LINE[] = u"#2A2A2A";
inline constexpr char16_t ACCENT[] = u"#FFD400";
inline constexpr char16_t ON_ACCENT[] = u"#111111";
inline constexpr char16_t TEXT[] = u"#F5F5F5";
inline constexpr char16_t TEXT_DIM[] = u"#9E9E9E";
inline constexpr char16_t SKY[] = u"#38BDF8";
inline constexpr char16_t PROGRESS_B[] = u"#A855F7";
inline constexpr char16_t DANGER[] = u"#FF6B6B";

// Fixed colours that have no name of their own.
inline constexpr char16_t ACCENT_HOVER[] = u"#E6C000";
inline constexpr char16_t PANEL_HOVER[] = u"#1C1C1C";
inline constexpr char16_t PERCENT_TEXT[] = u"#C4B5FD";
inline constexpr char16_t PROGRESS_TRACK[] = u"#1E1B2E";
inline constexpr char16_t DANGER_HOVER[] = u"#2A1515";
inline constexpr char16_t GRATIS_TEXT[] = u"white";
// The keyboard focus: light on the dark window, with a dark gap inside it on yellow buttons,
// so it stands out at well over 3:1 against whatever is beside it.
inline constexpr char16_t FOCUS_RING[] = u"#F5F5F5";

// The dark-blue theme's colours, for whatever the window does not colour itself.
inline constexpr char16_t THEME_BUTTON[] = u"#1F538D";
inline constexpr char16_t THEME_BUTTON_HOVER[] = u"#14375E";
inline constexpr char16_t THEME_WINDOW[] = u"#242424";
inline constexpr char16_t THEME_TEXT[] = u"#DCE4EE";
inline constexpr char16_t THEME_DISABLED_TEXT[] = u"#808080";
inline constexpr char16_t THEME_SWITCH_OFF[] = u"#4A4D50";
inline constexpr char16_t THEME_SWITCH_KNOB_OFF[] = u"#D5D9DE";

inline QString colour(const char16_t* name) {
    return QString::fromUtf16(name);
}

// Font sizes are given in the toolkit's units; one unit is this many logical pixels. Chosen so
// that the whole window fits its fixed 420 x 520 with room for a wrapped file name.
inline constexpr double FONT_UNIT_PX = 1.2;

// The default family at `size` font units, bold or normal weight.
inline QFont ui_font(int size, bool bold = false) {
    QFont font;
    font.setPixelSize(static_cast<int>(size * FONT_UNIT_PX + 0.5));
    font.setBold(bold);
    return font;
}

}  // namespace steadix
