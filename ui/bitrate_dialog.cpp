#include "bitrate_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "failure_reason.h"
#include "palette.h"
#include "theme.h"

namespace steadix {

using namespace Qt::StringLiterals;

QString bitrate_png_path(const QString& video) {
    const QFileInfo info(video);
    QString name = info.fileName();
    if (name.endsWith(u".mp4"_s, Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return info.dir().filePath(name + u".bitrate.png"_s);
}

BitrateDialog::BitrateDialog(const StreamReport& report, const StreamExpectations& expect,
                             const QString& verdict_text, const QString& video, QWidget* parent)
    : QDialog(parent, Qt::Dialog), video_(video) {
    setObjectName(u"bitrate_dialog"_s);
    setWindowTitle(u"Bitrate per detik"_s);
    style_root(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    plot_ = new BitratePlot(this);
    plot_->set_points(bitrate_plot_points(report, expect));
    const QString summary = bitrate_summary(report, expect);
    plot_->setAccessibleDescription(summary);
    setAccessibleDescription(summary);
    column->addWidget(plot_, 1);

    if (!verdict_text.isEmpty()) {
        auto* verdict = make_label(verdict_text, "text", 10, true, this);
        verdict->setObjectName(u"bitrate_verdict"_s);
        verdict->setWordWrap(true);
        column->addWidget(verdict);
    }
    auto* figures = make_label(bitrate_figures(report, expect).join(u'\n'), "dim", 10, false, this);
    figures->setObjectName(u"bitrate_figures"_s);
    figures->setWordWrap(true);
    figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(figures);

    status_ = make_label(QString(), "dim", 9, false, this);
    status_->setObjectName(u"bitrate_status"_s);
    status_->setWordWrap(true);
    status_->hide();
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    save_ = new QPushButton(u"Simpan gambar"_s, this);
    save_->setObjectName(u"bitrate_save"_s);
    save_->setProperty("role", u"outline"_s);
    save_->setAutoDefault(false);
    close_ = new QPushButton(u"Tutup"_s, this);
    close_->setObjectName(u"bitrate_close"_s);
    close_->setProperty("role", u"accent"_s);
    close_->setDefault(true);
    for (QPushButton* button : {save_, close_}) {
        button->setFont(ui_font(10, true));
        button->setMinimumHeight(ui_font(10).pixelSize() * 2 + 4);
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 28);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    connect(save_, &QPushButton::clicked, this, [this] { save_picture(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    close_->setFocus();
}

namespace {

// What the system's (English) reason means for the user, in their words.
QString save_hint(const QString& path, const QString& reason) {
    const QFileInfo target(path);
    if (target.isDir()) {
        return u"Nama %1 sudah dipakai sebuah folder: pindahkan atau ganti nama folder itu."_s.arg(
            target.fileName());
    }
    if (!QFileInfo(target.absolutePath()).isDir()) {
        return u"Folder video itu hilang atau dipindahkan."_s;
    }
    return failure_hint(reason);
}

}  // namespace

bool BitrateDialog::save_picture() {
    const QString path = bitrate_png_path(video_);
    // Written whole or not at all: a half-written picture sent with a support request helps
    // nobody.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         plot_->render_image().save(&file, "PNG") && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        status_->hide();
        emit save_failed(
            failure_text(u"Gambar tidak dapat disimpan:\n"_s + QDir::toNativeSeparators(path),
                         reason, save_hint(path, reason)));
        return false;
    }
    status_->setText(u"Tersimpan: "_s + QFileInfo(path).fileName());
    status_->show();
    emit saved(path);
    return true;
}

void BitrateDialog::paintEvent(QPaintEvent*) {
    // The window's panel colour; painted here because the shared style sheet names only the
    // dialogs it knows.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(colour(PANEL)));
}

}  // namespace steadix
