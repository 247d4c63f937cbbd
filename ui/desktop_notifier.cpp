#include "desktop_notifier.h"

#include <QMetaObject>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>
#endif

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// done() is promised from the event loop, also when the answer is known at once.
void report_later(DesktopNotifier* notifier, bool shown) {
    QMetaObject::invokeMethod(
        notifier, [notifier, shown] { emit notifier->done(shown); }, Qt::QueuedConnection);
}

#ifdef Q_OS_WIN
// How long the balloon asks to stay; Windows may shorten it, and the icon goes after it.
constexpr int BALLOON_MS = 10000;
#else
// As long as the server's default for a message of its kind.
constexpr qint32 SERVER_DEFAULT_TIMEOUT = -1;
#endif

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::~DesktopNotifier() = default;

#ifdef Q_OS_WIN

void DesktopNotifier::notify(const QString& title, const QString& body) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        report_later(this, false);
        return;
    }
    // A tray icon of our own would sit there for the whole session; this one lives only as
    // long as its balloon.
    if (tray_ == nullptr) {
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull()) {
            icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        }
        tray_ = new QSystemTrayIcon(icon, this);
        tray_->setToolTip(NOTIFY_APP_NAME.toString());
    }
    tray_->show();
    tray_->showMessage(title, body, tray_->icon(), BALLOON_MS);
    ++showing_;
    QTimer::singleShot(BALLOON_MS, this, [this] {
        // A second message restarts the wait; the icon goes with the last balloon.
        if (--showing_ == 0 && tray_ != nullptr) {
            tray_->hide();
            tray_->deleteLater();
            tray_ = nullptr;
        }
    });
    report_later(this, true);
}

#else

void DesktopNotifier::notify(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        report_later(this, false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    // The desktop entry lets the server show our name and icon as the desktop knows them.
    const QVariantMap hints{{u"desktop-entry"_s, NOTIFY_DESKTOP_ENTRY.toString()}};
    call << NOTIFY_APP_NAME.toString() << 0U << NOTIFY_APP_ICON.toString() << title << body
         << QStringList() << hints << SERVER_DEFAULT_TIMEOUT;
    // The answer (the notification's id, or ServiceUnknown where no server runs) comes back
    // on the event loop; the window never waits for it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                emit done(!finished->isError());
            });
}

#endif

}  // namespace steadix
