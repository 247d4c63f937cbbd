#include "dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace steadix {

namespace {

// Every box shows its text as plain text: a path or a catalogue's text holding "<" must read
// as written, never as markup (no links, no images, no colours from outside). The buttons are
// Indonesian whatever translations the system has.
bool show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              bool question, bool yes_by_default = false) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = nullptr;
    if (question) {
        // Alt+Y and Alt+T answer from the keyboard.
        yes = box.addButton(QStringLiteral("&Ya"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Tidak"), QMessageBox::NoRole);
        box.setDefaultButton(yes_by_default ? yes : no);
        box.setEscapeButton(no);
    } else {
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    box.exec();
    return yes != nullptr && box.clickedButton() == yes;
}

}  // namespace

QStringList QtDialogs::choose_files(QWidget* parent, const QString& title, const QString& start_dir,
                                    const QString& filters) {
    return QFileDialog::getOpenFileNames(parent, title, start_dir, filters);
}

QString QtDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    return QFileDialog::getExistingDirectory(parent, title, start_dir);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text, false);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text, false);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text, false);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                           Default default_answer) {
    return show_box(parent, QMessageBox::Question, title, text, true,
                    default_answer == Default::Yes);
}

void QtDialogs::open_url(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

}  // namespace steadix
