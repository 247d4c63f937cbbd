#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "exit_now.h"
#include "steadix_app.h"
#include "theme.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Qt's own texts (the file chooser's "Look in", "Cancel"…) in the system's language where
    // Qt has a translation for it; our own boxes are Indonesian whatever the system says.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qt_texts);
    }
    steadix::apply_theme(application);
    int status = 0;
    {
        steadix::SteadixApp window;
        window.show();
        status = QApplication::exec();
    }
    // A conversion worker or the update check may still be running: end now without waiting
    // for them (and without running static destructors they might still use).
    steadix::exit_now(status);
}
