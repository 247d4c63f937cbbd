#include "dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace steadix {

QString QtDialogs::choose_file(QWidget* parent, const QString& title, const QString& start_dir,
                               const QString& filters) {
    return QFileDialog::getOpenFileName(parent, title, start_dir, filters);
}

QString QtDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    return QFileDialog::getExistingDirectory(parent, title, start_dir);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void QtDialogs::open_url(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

}  // namespace steadix
