#pragma once

// What screen readers are told about the widgets that Qt alone describes wrongly: a label that
// is clicked is a link that can be pressed, the preset and keyframe buttons are radio choices,
// and a label of ours that draws itself reads as text.
#include <QPushButton>

namespace steadix {

// A checkable button that is one choice of its group, as a screen reader should call it: Qt
// describes every QPushButton itself, so a choice needs a class of its own to be described as
// a radio choice.
class RadioChoice : public QPushButton {
    Q_OBJECT
  public:
    using QPushButton::QPushButton;
};

// Installs the descriptions once, before the first window is shown.
void install_accessibility();

}  // namespace steadix
