#include "qris_popup.h"

namespace steadix {
// placeholder: built by the tip-dialog work
QrisPopup::QrisPopup(QWidget* master, const QString&, QSize) : QDialog(master) {
    setAttribute(Qt::WA_DeleteOnClose);
}
}  // namespace steadix
