#pragma once

#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace steadix {

// The QR picture as resized for the dialog, kept by the main window between openings so the
// second one neither reads nor resamples the file again.
struct QrisImageCache {
    QSize source;
    QImage resized;
};

// The modal tip dialog with the QR image. Deletes itself when closed.
class QrisPopup : public QDialog {
    Q_OBJECT
  public:
    // `fixed_logical` is the main window's fixed size (420 x 520 logical units). With a cache,
    // a picture it holds is shown as it is, and one read from the file is left in it.
    QrisPopup(QWidget* master, const QString& image_path, QSize fixed_logical,
              QrisImageCache* cache = nullptr);

  private:
    // Fills the image label from the file and returns the dialog size that suits what it shows.
    QSize _load_image(const QString& image_path, QSize limits, QrisImageCache* cache);
    void _show_message(const QString& text);
    void _place_over(QWidget* master, QSize dialog, double factor);

    QLabel* _image_label = nullptr;
    // The resampled picture, kept for as long as the dialog shows it.
    QImage _qris_img;
};

}  // namespace steadix
