// steadix_update_check: fetches the update catalogue and writes its body to standard output,
// so the window can read it without loading the network and TLS libraries itself.
//
//   steadix_update_check [--catalogue URL] [--trust PEM_FILE]
//
// --catalogue asks another address than the maker's catalogue and --trust adds the
// authorities in a PEM file to the system's (both for tests). Exit status: 0 when the body was
// written, 1 when there is none (no answer, a refused certificate, a status outside 2xx, too
// large), 2 for options it does not know.
#include "update_check.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QStringList>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    steadix::UpdateCheckOptions options;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& option = args.at(i);
        if (i + 1 >= args.size()) {
            return 2;
        }
        const QString& value = args.at(++i);
        if (option == u"--catalogue") {
            options.catalogue_url = value;
        } else if (option == u"--trust") {
            const QList<QSslCertificate> authorities = QSslCertificate::fromPath(
                value, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
            if (authorities.isEmpty()) {
                return 2;
            }
            options.extra_authorities += authorities;
        } else {
            return 2;
        }
    }

    const std::optional<QByteArray> body = steadix::fetch_catalogue(options);
    if (!body) {
        return 1;
    }
#ifdef Q_OS_WIN
    // Byte for byte: text mode would turn every line feed into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(*body) != body->size() ||
        !out.flush()) {
        return 1;
    }
    return 0;
}
