#pragma once

#include <QString>

class QApplication;
class QPainter;
class QRect;
class QLabel;
class QWidget;

namespace steadix {

// The whole look. apply_theme() sets the application's Fusion style with a dark palette for
// whatever we do not colour ourselves (boxes, choosers); main does it, and so do the test and
// render entry points, so they see what users see. Our own widgets are coloured by one style
// sheet, set once on the root of what we build (the window's central widget, the tip dialog)
// by style_root(): not on the application, because a sheet there also wraps every widget of
// Qt's own file chooser, and each opening of it then kept some 200 kB for good. Widgets carry
// no style sheet of their own, only properties the sheet's rules select on:
//   role  on buttons: "accent", "plain", "outline", "danger" or "choice" (checkable; the
//         checked state is the selected look, hover follows it)
//   dim   on choice buttons: unselected text in TEXT_DIM instead of TEXT
//   tone  on labels: "accent", "text", "dim", "sky", "white", "percent", "danger"
//   link  on clickable labels
//   panel / area on frames
void apply_theme(QApplication& app);

// The family of the face built into the Windows program, for what Windows' own face lacks;
// apply_theme puts it after Segoe UI there. Nothing elsewhere: fontconfig picks a sans-serif
// face with the window's marks on Linux.
inline const QString FALLBACK_FONT_FAMILY = QStringLiteral("DejaVu Sans");

// Gives `root` and everything inside it the style sheet.
void style_root(QWidget* root);

// What main does to the application before the window: Qt's own texts (the file chooser's
// "Look in", "Cancel"…) in the system's language where Qt has a translation for it (our own
// boxes are Indonesian whatever the system says), the program's icon for every window, then the
// theme.
void prepare_application(QApplication& app);

// Call after changing one of the properties above at run time, so the sheet is matched anew.
void restyle(QWidget* widget);

// The keyboard focus on a widget that paints itself: the same light ring the style sheet
// gives the buttons, inside `area`.
void paint_focus_ring(QPainter& painter, const QRect& area);

// A label in the default family at `font_size` font units, coloured by its tone.
QLabel* make_label(const QString& text, const char* tone, int font_size, bool bold,
                   QWidget* parent);

}  // namespace steadix
