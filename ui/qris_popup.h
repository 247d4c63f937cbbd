#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

namespace steadix {

// The modal tip dialog with the QR image. Deletes itself when closed.
class QrisPopup : public QDialog {
    Q_OBJECT
  public:
    // `fixed_logical` is the main window's fixed size (420 x 520 logical units).
    QrisPopup(QWidget* master, const QString& image_path, QSize fixed_logical);
};

}  // namespace steadix
