#pragma once

#include <QDialog>
#include <QString>

#include "bitrate_plot.h"

class QLabel;
class QPushButton;

namespace steadix {

// Where "Simpan gambar" writes the plot of `video`: beside it, "<name>.bitrate.png" for
// "<name>.mp4" (any case), "<file name>.bitrate.png" for any other name.
QString bitrate_png_path(const QString& video);

// The bit rate of a finished file second by second, with the verdict's figures under it, for
// whoever wants to see why the verdict says what it says. Not modal by itself and not deleted
// on close: the caller chooses (show() with WA_DeleteOnClose, or exec()). Escape and "Tutup"
// close it; "Tutup" is the default button, so Enter does too.
class BitrateDialog : public QDialog {
    Q_OBJECT
  public:
    // `video` is the finished file (the picture goes beside it); `verdict_text` the window's
    // verdict line, shown above the figures.
    BitrateDialog(const StreamReport& report, const StreamExpectations& expect,
                  const QString& verdict_text, const QString& video, QWidget* parent = nullptr);

    BitratePlot* plot() const { return plot_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* close_button() const { return close_; }
    // Writes the plot as a PNG to bitrate_png_path(video): true when written. On failure
    // save_failed() says why; on success saved() gives the path and the dialog says so.
    bool save_picture();

  signals:
    // For the window's error box (title "Gagal menyimpan gambar").
    void save_failed(const QString& text);
    void saved(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString video_;
    BitratePlot* plot_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace steadix
