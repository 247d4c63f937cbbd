#include "app_icon.h"

#include <QString>

namespace steadix {

QIcon app_icon() {
    QIcon icon;
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/steadix_%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace steadix
