#include "update_check.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace steadix {

std::optional<UpdateInfo> check_update(int current_version_code, const QString& app_id) {
    return check_update(current_version_code, app_id, UpdateCheckOptions{});
}

std::optional<UpdateInfo> check_update(int current_version_code, const QString& app_id,
                                       const UpdateCheckOptions& options) {
    const std::optional<QByteArray> body = fetch_catalogue(options);
    if (!body) {
        return std::nullopt;
    }
    return parse_catalogue(*body, current_version_code, app_id);
}

std::optional<QByteArray> fetch_catalogue(const UpdateCheckOptions& options) {
    const QString base = options.catalogue_url.isEmpty() ? APPS_JSON_URL() : options.catalogue_url;
    // The time stamp only defeats caches between us and the catalogue.
    const QUrl url(
        base + QStringLiteral("?t=") + QString::number(QDateTime::currentMSecsSinceEpoch()),
        QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }

    QNetworkRequest request(url);
    // Don't change this User-Agent: should the check ever go wrong in the field, the catalogue's
    // host can tell these requests from everyone else's and trace them to us.
    request.setRawHeader("User-Agent", "Steadix-Windows");
    // Applies to connecting and to every wait for data, not to the whole exchange.
    request.setTransferTimeout(options.timeout_ms);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    if (!options.extra_authorities.isEmpty()) {
        // A copy, so the extra authorities are trusted for this request and nowhere else.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(options.extra_authorities);
        request.setSslConfiguration(tls);
    }

    QByteArray body;
    bool ok = false;
    {
        // Everything lives in this thread and ends before we return (the manager's destructor
        // also stops Qt's internal HTTP thread), so a check run on a plain std::thread leaves
        // nothing behind for the program's exit to trip over.
        QEventLoop loop;
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(request));

        // The transfer time-out restarts with every byte, so a server dripping data could
        // hold the check forever; this caps the whole exchange.
        QTimer overall;
        overall.setSingleShot(true);
        QObject::connect(&overall, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
        if (options.overall_timeout_ms > 0) {
            overall.start(options.overall_timeout_ms);
        }

        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                         [r = reply.get()](qint64 received, qint64 total) {
                             if (received > MAX_CATALOGUE_BYTES || total > MAX_CATALOGUE_BYTES) {
                                 r->abort();
                             }
                         });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        overall.stop();

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
            body = reply->readAll();
            ok = body.size() <= MAX_CATALOGUE_BYTES;
        }
        reply.reset();
    }
    // Objects that Qt handed to deleteLater would otherwise outlive this thread's last loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (!ok) {
        return std::nullopt;
    }
    return body;
}

}  // namespace steadix
