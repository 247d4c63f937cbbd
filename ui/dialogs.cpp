#include "dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>

namespace steadix {

namespace {

class BoxTexts : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (context == nullptr || source == nullptr || qstrcmp(context, "QMessageBox") != 0) {
            return {};
        }
        if (qstrcmp(source, "Show Details...") == 0) {
            return QStringLiteral("Tampilkan detail\u2026");
        }
        if (qstrcmp(source, "Hide Details...") == 0) {
            return QStringLiteral("Sembunyikan detail\u2026");
        }
        return {};
    }
};

// Qt's own words on the boxes that no installed translation gives in Indonesian ("Show
// Details..."), installed with the first box that is shown.
void install_box_texts() {
    static BoxTexts* texts = nullptr;
    if (texts == nullptr) {
        texts = new BoxTexts(qApp);
        QCoreApplication::installTranslator(texts);
    }
}

enum class BoxKind { Plain, Question, Done };

// Every box shows its text as plain text: a path or a catalogue's text holding "<" must read
// as written, never as markup (no links, no images, no colours from outside). The buttons are
// Indonesian whatever translations the system has.
// Returns true for "Ya" of a question and "Buka folder" of a done box.
bool show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              BoxKind kind, bool yes_by_default = false, const QString& details = {}) {
    install_box_texts();
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = nullptr;
    if (kind == BoxKind::Question) {
        // Alt+Y and Alt+T answer from the keyboard.
        yes = box.addButton(QStringLiteral("&Ya"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Tidak"), QMessageBox::NoRole);
        box.setDefaultButton(yes_by_default ? yes : no);
        box.setEscapeButton(no);
    } else {
        if (kind == BoxKind::Done) {
            // The next step after an export is nearly always the file itself.
            yes = box.addButton(QStringLiteral("&Buka folder"), QMessageBox::ActionRole);
        }
        QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
    }
    if (!details.isEmpty()) {
        box.setDetailedText(details);
    }
    box.exec();
    return yes != nullptr && box.clickedButton() == yes;
}

}  // namespace

QString any_case_filters(const QString& filters) {
    QString out;
    out.reserve(filters.size() * 3);
    // Only inside the parentheses: the filter's name stays as written.
    bool in_patterns = false;
    for (const QChar c : filters) {
        if (c == u'(') {
            in_patterns = true;
        } else if (c == u')') {
            in_patterns = false;
        }
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        if (in_patterns && lower != upper) {
            out += u'[';
            out += lower;
            out += upper;
            out += u']';
        } else {
            out += c;
        }
    }
    return out;
}

QStringList QtDialogs::choose_files(QWidget* parent, const QString& title, const QString& start_dir,
                                    const QString& filters) {
#ifdef Q_OS_WIN
    return QFileDialog::getOpenFileNames(parent, title, start_dir, filters);
#else
    // The brackets are for matching, not for reading: the chooser shows the filters' names.
    return QFileDialog::getOpenFileNames(parent, title, start_dir, any_case_filters(filters),
                                         nullptr, QFileDialog::HideNameFilterDetails);
#endif
}

QString QtDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    return QFileDialog::getExistingDirectory(parent, title, start_dir);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text,
                      const QString& details) {
    show_box(parent, QMessageBox::Critical, title, text, BoxKind::Plain, false, details);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text,
                        const QString& details) {
    show_box(parent, QMessageBox::Warning, title, text, BoxKind::Plain, false, details);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text, BoxKind::Plain);
}

bool QtDialogs::export_done(QWidget* parent, const QString& title, const QString& text, bool ready,
                            const QString& details) {
    return show_box(parent, ready ? QMessageBox::Information : QMessageBox::Warning, title, text,
                    BoxKind::Done, false, details);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                           Default default_answer) {
    return show_box(parent, QMessageBox::Question, title, text, BoxKind::Question,
                    default_answer == Default::Yes);
}

void QtDialogs::open_url(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void QtDialogs::show_in_folder(const QString& file) {
    const QFileInfo info(file);
#ifdef Q_OS_WIN
    // Explorer selects the file; its argument is one word that Qt must not quote apart.
    if (info.exists()) {
        QProcess explorer;
        explorer.setProgram(QStringLiteral("explorer.exe"));
        explorer.setNativeArguments(QStringLiteral("/select,\"%1\"")
                                        .arg(QDir::toNativeSeparators(info.absoluteFilePath())));
        if (explorer.startDetached()) {
            return;
        }
    }
#endif
    // Elsewhere the file managers differ in how to select a file: the folder itself opens.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace steadix
