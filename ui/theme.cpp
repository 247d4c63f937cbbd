#include "theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>

#include "app_icon.h"
#include "palette.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

constexpr int PIXMAP_CACHE_KB = 1024;

QPalette dark_palette() {
    // The toolkit's dark appearance with a dark-blue accent: everything the window does not
    // colour itself, message boxes and choosers included.
    QPalette dark;
    const QColor window(colour(THEME_WINDOW));
    const QColor text(colour(THEME_TEXT));
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(0x1D, 0x1E, 0x1E));
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::PlaceholderText, colour(TEXT_DIM));
    dark.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, colour(THEME_BUTTON));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, colour(SKY));
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        dark.setColor(QPalette::Disabled, role, colour(THEME_DISABLED_TEXT));
    }
    return dark;
}

// Placeholders stand for the palette's names, so the rules read like the palette table.
QString make_style_sheet() {
    QString sheet =
        uR"(
QWidget#central, QFrame[area="true"] { background-color: BG; }
QFrame[panel="true"] { background-color: PANEL; border: 1px solid PANEL_LINE; border-radius: 6px; }
QDialog#qris_popup { background-color: PANEL; }

*[tone="accent"] { color: ACCENT; background: transparent; }
*[tone="text"] { color: TEXT; background: transparent; }
*[tone="dim"] { color: TEXT_DIM; background: transparent; }
*[tone="sky"] { color: SKY; background: transparent; }
*[tone="white"] { color: white; background: transparent; }
*[tone="percent"] { color: PERCENT_TEXT; background: transparent; }
*[tone="danger"] { color: DANGER; background: transparent; }
QLabel[link="true"]:focus { border: 1px solid FOCUS_RING; border-radius: 2px; }

QPushButton[role] { border-radius: 6px; padding: 0px 4px; }
QPushButton[role="accent"] { background-color: ACCENT; color: ON_ACCENT; border: 0px solid ACCENT; }
QPushButton[role="accent"]:hover { background-color: ACCENT_HOVER; }
QPushButton[role="plain"] { background-color: PANEL; color: TEXT_DIM; border: 1px solid PANEL_LINE; }
QPushButton[role="outline"] { background-color: PANEL; color: ACCENT; border: 1px solid ACCENT; }
QPushButton[role="plain"]:hover, QPushButton[role="outline"]:hover { background-color: PANEL_HOVER; }
QPushButton[role="danger"] { background-color: PANEL; color: DANGER; border: 1px solid DANGER; }
QPushButton[role="danger"]:hover { background-color: DANGER_HOVER; }
QPushButton[role="choice"] { background-color: PANEL; color: TEXT; border: 1px solid PANEL_LINE; }
QPushButton[role="choice"][dim="true"] { color: TEXT_DIM; }
QPushButton[role="choice"]:hover { background-color: PANEL_HOVER; }
QPushButton[role="choice"]:checked { background-color: ACCENT; color: ON_ACCENT; border: 0px solid ACCENT; }
QPushButton[role="choice"]:checked:hover { background-color: ACCENT_HOVER; }
QPushButton[role]:disabled { color: DISABLED_TEXT; }
QPushButton[role="accent"]:disabled { background-color: PANEL; border: 1px solid PANEL_LINE; }

QPushButton[role]:focus { border: 2px solid FOCUS_RING; }
QPushButton[role="accent"]:focus, QPushButton[role="choice"]:checked:focus {
    border: 2px solid FOCUS_RING; padding: 2px; background-clip: content; }

QLineEdit#name_entry { background-color: PANEL; border: 2px solid PANEL_LINE; color: TEXT;
                       border-radius: 6px; padding: 0px 4px; }
QLineEdit#name_entry:focus { border: 2px solid ACCENT; }
QLineEdit#name_entry:disabled { color: TEXT_DIM; }

QTreeWidget#queue_list { background-color: BG; color: TEXT; border: 1px solid PANEL_LINE;
                         border-radius: 4px; outline: 0px; }
QTreeWidget#queue_list:focus { border: 1px solid ACCENT; }
QTreeWidget#queue_list::item { padding: 0px 2px; }
QTreeWidget#queue_list::item:selected { background-color: PANEL_LINE; color: ACCENT; }

QProgressBar#progress { background-color: PROGRESS_TRACK; border: 0px; border-radius: 3px; }
QProgressBar#progress::chunk { background-color: PROGRESS_B; border-radius: 3px; }
)"_s;
    // A name that is part of a longer one comes after it (PANEL after PANEL_LINE, TEXT after
    // TEXT_DIM and PERCENT_TEXT), so no replacement eats into another name.
    const std::pair<const char16_t*, const char16_t*> names[] = {
        {u"FOCUS_RING", FOCUS_RING},
        {u"PANEL_LINE", PANEL_LINE},
        {u"PANEL_HOVER", PANEL_HOVER},
        {u"PANEL", PANEL},
        {u"ON_ACCENT", ON_ACCENT},
        {u"ACCENT_HOVER", ACCENT_HOVER},
        {u"ACCENT", ACCENT},
        {u"TEXT_DIM", TEXT_DIM},
        {u"DISABLED_TEXT", THEME_DISABLED_TEXT},
        {u"PERCENT_TEXT", PERCENT_TEXT},
        {u"TEXT", TEXT},
        {u"SKY", SKY},
        {u"PROGRESS_TRACK", PROGRESS_TRACK},
        {u"PROGRESS_B", PROGRESS_B},
        {u"DANGER_HOVER", DANGER_HOVER},
        {u"DANGER", DANGER},
        {u"BG", BG},
    };
    for (const auto& [name, value] : names) {
        sheet.replace(QString::fromUtf16(name), colour(value));
    }
    return sheet;
}

// The window's typeface where the system's default is not the program's.
void install_fonts(QApplication& app) {
#ifdef STEADIX_FALLBACK_FONTS
    // Windows asks for "MS Shell Dlg", which Windows itself maps to its sans-serif face; where
    // that face is missing (Wine has none of Windows' fonts) Qt took a serif, and marks such as
    // ✓ and ⚠ from whatever font had them. The window's face is Segoe UI, as Windows' own
    // dialogs; DejaVu Sans, built into the program, stands in where Segoe UI is missing and
    // gives the marks Segoe UI has not.
    static const bool loaded = [] {
        bool any = false;
        for (const QString& file :
             {u":/fonts/DejaVuSans.ttf"_s, u":/fonts/DejaVuSans-Bold.ttf"_s}) {
            any = QFontDatabase::addApplicationFont(file) >= 0 || any;
        }
        return any;
    }();
    QFont font = QApplication::font();
    font.setFamilies(loaded ? QStringList{u"Segoe UI"_s, FALLBACK_FONT_FAMILY}
                            : QStringList{u"Segoe UI"_s});
    app.setFont(font);
#else
    Q_UNUSED(app);
#endif
}

}  // namespace

void apply_theme(QApplication& app) {
    install_fonts(app);
    app.setStyle(QStyleFactory::create(u"Fusion"_s));
    app.setPalette(dark_palette());
    // Fusion keeps its drawings in Qt's pixmap cache keyed by palette, and the widgets of each
    // new file chooser come with palettes of their own: every opening added some 230 kB of
    // drawings never drawn again, until Qt's default limit of 10 MB. One small window needs
    // far less than this limit.
    QPixmapCache::setCacheLimit(PIXMAP_CACHE_KB);
}

void style_root(QWidget* root) {
    static const QString sheet = make_style_sheet();
    root->setStyleSheet(sheet);
}

QLabel* make_label(const QString& text, const char* tone, int font_size, bool bold,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui_font(font_size, bold));
    label->setProperty("tone", QString::fromLatin1(tone));
    return label;
}

void prepare_application(QApplication& app) {
    auto* qt_texts = new QTranslator(&app);
#ifdef Q_OS_WIN
    // The program's folder carries Qt's texts in translations/, where windeployqt puts them; Qt's
    // own path assumes the layout of an installed Qt, which the folder does not have.
    const QString qt_texts_dir = QCoreApplication::applicationDirPath() + u"/translations"_s;
#else
    const QString qt_texts_dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    if (qt_texts->load(QLocale(), u"qtbase"_s, u"_"_s, qt_texts_dir)) {
        QApplication::installTranslator(qt_texts);
    }
    QApplication::setWindowIcon(app_icon());
    apply_theme(app);
}

void paint_focus_ring(QPainter& painter, const QRect& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(colour(FOCUS_RING)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}

void restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace steadix
