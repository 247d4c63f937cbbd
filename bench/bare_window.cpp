// The reference for the window benchmarks: a 420 x 520 Qt Widgets window and nothing of ours,
// in its own small executable, so it loads only what any Qt window loads.
//   bare_window         prints "painted" after the first frame and quits
//   bare_window stay    ... and stays idle until killed (for its memory)
//   bare_window libs    ... and lists the shared libraries loaded by then
//   bare_window label   the same window holding one line of text: what any window with text
//                       pays on top (the font database, one font, shaping and drawing glyphs)
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    bool stay = false;
    bool libs = false;
    bool label = false;
    for (int i = 1; i < argc; ++i) {
        stay = stay || QByteArray(argv[i]) == "stay";
        libs = libs || QByteArray(argv[i]) == "libs";
        label = label || QByteArray(argv[i]) == "label";
    }
    steadix::bench::FirstPaint watcher(stay, libs);
    QWidget window;
    window.setFixedSize(420, 520);
    if (label) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLabel(QStringLiteral("Steadix"), &window));
    }
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}
