#pragma once

#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace steadix {

// The whole look, applied once to the application (main does it; so do the test and render
// entry points, so they see what users see): the Fusion style with a dark palette for whatever
// we do not colour ourselves (boxes, choosers), and one style sheet for our widgets. Widgets
// carry no style sheet of their own, only properties the sheet's rules select on:
//   role  on buttons: "accent", "plain", "outline", "danger" or "choice" (checkable; the
//         checked state is the selected look, hover follows it)
//   dim   on choice buttons: unselected text in TEXT_DIM instead of TEXT
//   tone  on labels: "accent", "text", "dim", "sky", "white", "percent", "danger"
//   link  on clickable labels
//   panel / area on frames
void apply_theme(QApplication& app);

// Call after changing one of the properties above at run time, so the sheet is matched anew.
void restyle(QWidget* widget);

// A label in the default family at `font_size` font units, coloured by its tone.
QLabel* make_label(const QString& text, const char* tone, int font_size, bool bold,
                   QWidget* parent);

}  // namespace steadix
