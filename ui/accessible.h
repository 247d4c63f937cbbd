#pragma once

// What screen readers are told about the widgets that Qt alone describes wrongly: a label that
// is clicked is a link that can be pressed, the preset and keyframe buttons are radio choices,
// and a label of ours that draws itself reads as text.
namespace steadix {

// Marks a checkable button as one radio choice of its group.
inline constexpr char RADIO_PROPERTY[] = "radio";

// Installs the descriptions once, before the first window is shown.
void install_accessibility();

}  // namespace steadix
