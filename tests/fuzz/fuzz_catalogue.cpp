// libFuzzer target: the update catalogue's body, which comes from the network.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "catalogue.h"

namespace {

// The installed version; the catalogue's entry must be newer to count.
constexpr int CURRENT_CODE = 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto info =
        steadix::parse_catalogue(body, CURRENT_CODE, QString::fromUtf16(steadix::APP_ID));
    if (!info) {
        return 0;
    }
    if (info->version_code <= CURRENT_CODE) {
        std::abort();
    }
    // The window opens this address in the browser: it is absolute or there is none.
    const QString& url = info->download_url;
    if (!url.isEmpty() && !url.startsWith(QStringLiteral("http://")) &&
        !url.startsWith(QStringLiteral("https://"))) {
        std::abort();
    }
    return 0;
}
