#pragma once

// An export's progress outside the window, so the user can look away: on the taskbar button
// (Windows) or the dock's launcher icon (Linux). The window holds one DesktopProgress, calls
// set() as progress arrives, fail() when an export ends in an error and clear() once the export
// is over (after the user has seen the ending). The destructor clears what is still shown.
//
// Nothing here fails loudly: without a taskbar, a session bus or a dock the export runs as it
// always did, and no call blocks the UI thread. Use it from the UI thread.
//
//   Windows  ITaskbarList3 on the window's taskbar button: SetProgressValue with
//            TBPF_NORMAL, TBPF_ERROR after a failure, TBPF_NOPROGRESS when cleared.
//   Linux    the signal com.canonical.Unity.LauncherEntry.Update(app_uri, properties) on the
//            session bus, which docks (Plasma, Dash to Dock, Plank, Unity) read; a signal needs
//            no listener, so where nobody listens it simply goes nowhere.

#include <QString>
#include <QStringView>
#include <memory>

class QWidget;

namespace steadix {

// Which launcher entry the dock updates: our desktop file's name.
inline constexpr QStringView LAUNCHER_APP_URI = u"application://steadix.desktop";
// The object path the signal comes from; docks match on the app URI, not on this.
inline constexpr QStringView LAUNCHER_ENTRY_PATH = u"/com/canonical/unity/launcherentry/steadix";

class DesktopProgress {
  public:
    // window: the top-level window whose taskbar button shows the progress (Windows); it may
    // go away before this object. Unused on Linux, where nullptr is fine.
    explicit DesktopProgress(QWidget* window);
    ~DesktopProgress();
    DesktopProgress(const DesktopProgress&) = delete;
    DesktopProgress& operator=(const DesktopProgress&) = delete;

    // The share done, 0..1 (clamped), shown in the normal state. Progress arrives many times a
    // second; only a change of at least one percent, or a change of state, goes out.
    void set(double fraction);
    // The export failed: the bar stays where it was, red on Windows, marked urgent on Linux.
    void fail();
    // Hides the bar; nothing is sent when nothing was shown.
    void clear();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace steadix
