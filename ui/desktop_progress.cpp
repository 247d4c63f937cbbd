#include "desktop_progress.h"

#include <QPointer>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#endif

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

enum class Shown { nothing, normal, failed };

// Progress is compared in tenths of a percent, so that "one percent" is an exact count and not
// a difference of doubles that rounds either way.
constexpr int STEPS = 1000;
constexpr int MIN_CHANGE = STEPS / 100;

int step_of(double fraction) {
    return static_cast<int>(std::lround(fraction * STEPS));
}

}  // namespace

#ifdef Q_OS_WIN

struct DesktopProgress::State {
    Shown shown = Shown::nothing;
    double fraction = 0.0;
    QPointer<QWidget> window;
    ITaskbarList3* taskbar = nullptr;
    bool tried = false;
    bool com_held = false;

    ~State() {
        if (taskbar != nullptr) {
            taskbar->Release();
        }
        if (com_held) {
            CoUninitialize();
        }
    }

    // Made on first use: most runs never export, and the taskbar button exists only once the
    // window is shown.
    ITaskbarList3* list() {
        if (!tried) {
            tried = true;
            // Qt has already set up the UI thread's apartment; this only counts us in, and a
            // different mode (RPC_E_CHANGED_MODE) still lets us use COM without undoing it.
            const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            com_held = SUCCEEDED(init);
            if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_PPV_ARGS(&taskbar))) &&
                FAILED(taskbar->HrInit())) {
                taskbar->Release();
                taskbar = nullptr;
            }
        }
        return taskbar;
    }

    void send() {
        // internalWinId() never creates a native window, so a window being torn down is not
        // given a new one just to clear its button.
        if (window == nullptr || window->internalWinId() == 0) {
            return;
        }
        ITaskbarList3* bar = list();
        if (bar == nullptr) {
            return;
        }
        const auto hwnd = reinterpret_cast<HWND>(window->internalWinId());
        if (shown == Shown::nothing) {
            bar->SetProgressState(hwnd, TBPF_NOPROGRESS);
            return;
        }
        bar->SetProgressState(hwnd, shown == Shown::failed ? TBPF_ERROR : TBPF_NORMAL);
        bar->SetProgressValue(hwnd, static_cast<ULONGLONG>(step_of(fraction)),
                              static_cast<ULONGLONG>(STEPS));
    }
};

#else

struct DesktopProgress::State {
    Shown shown = Shown::nothing;
    double fraction = 0.0;

    void send() const {
        // Without a session bus there is no dock to tell; sessionBus() keeps its failed
        // connection, so asking again costs nothing and prints nothing.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return;
        }
        QDBusMessage update = QDBusMessage::createSignal(
            LAUNCHER_ENTRY_PATH.toString(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
        const QVariantMap properties{
            {u"progress"_s, fraction},
            {u"progress-visible"_s, shown != Shown::nothing},
            {u"urgent"_s, shown == Shown::failed},
        };
        update << LAUNCHER_APP_URI.toString() << properties;
        // Queued for the bus's own thread: never waits.
        bus.send(update);
    }
};

#endif

DesktopProgress::DesktopProgress(QWidget* window) : state_(std::make_unique<State>()) {
#ifdef Q_OS_WIN
    state_->window = window;
#else
    Q_UNUSED(window);
#endif
}

DesktopProgress::~DesktopProgress() {
    clear();
}

void DesktopProgress::set(double fraction) {
    // Written so that NaN lands on 0 as well.
    const double clamped = fraction > 0.0 ? std::min(fraction, 1.0) : 0.0;
    if (state_->shown == Shown::normal &&
        std::abs(step_of(clamped) - step_of(state_->fraction)) < MIN_CHANGE) {
        return;
    }
    state_->shown = Shown::normal;
    state_->fraction = clamped;
    state_->send();
}

void DesktopProgress::fail() {
    if (state_->shown == Shown::failed) {
        return;
    }
    state_->shown = Shown::failed;
    state_->send();
}

void DesktopProgress::clear() {
    if (state_->shown == Shown::nothing) {
        return;
    }
    state_->shown = Shown::nothing;
    state_->fraction = 0.0;
    state_->send();
}

}  // namespace steadix
