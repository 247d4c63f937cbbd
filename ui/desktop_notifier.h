#pragma once

// A desktop notification when an export ends while the user looks elsewhere: the window calls
// notify() with the file name and the verdict when it is not the active window.
//
// Never blocks and never fails loudly: where the desktop shows no notifications the call
// simply does nothing visible. Use it from the UI thread.
//
//   Windows  the balloon of a tray icon made only for this message, removed again once the
//            balloon has had its time.
//   Linux    org.freedesktop.Notifications.Notify on the session bus, sent without waiting
//            for the answer.

#include <QObject>
#include <QString>
#include <QStringView>

class QSystemTrayIcon;

namespace steadix {

// The name the notification server shows as the sender, and the icon and desktop entry it
// looks up.
inline constexpr QStringView NOTIFY_APP_NAME = u"Steadix";
inline constexpr QStringView NOTIFY_APP_ICON = u"steadix";
inline constexpr QStringView NOTIFY_DESKTOP_ENTRY = u"steadix";

class DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Shows title and body as given. Returns at once; done() tells later what became of it.
    void notify(const QString& title, const QString& body);

  signals:
    // Once for every notify(), always from the event loop (never from inside notify()): true
    // when the desktop took the message, false where it has no place for one.
    void done(bool shown);

#ifdef Q_OS_WIN
  private:
    QSystemTrayIcon* tray_ = nullptr;  // only while a balloon is up
    int showing_ = 0;                  // balloons whose time has not run out yet
#endif
};

}  // namespace steadix
