#pragma once

// Keeps the computer awake while a conversion runs, so a long encode is not cut short by the
// system going to sleep. The window holds one SleepInhibitor, calls acquire() when an export
// starts and release() on every ending (done, error, cancel, window closed); the destructor
// releases too. Both are idempotent and never fail loudly: without a power service the encode
// simply runs as it always did.
//
// Use it from one thread, the one that owns it (the UI thread): on Windows the request belongs
// to the calling thread, and on Linux the call blocks that thread for at most the call time-out.
//
//   Windows  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), cleared on release.
//   Linux    the login manager's org.freedesktop.login1.Manager.Inhibit("sleep", "Steadix",
//            reason, "block") on the system bus; the lock lasts while we keep the returned file
//            descriptor open, so release() closes it.

#include <QString>
#include <QStringView>
#include <memory>

namespace steadix {

// The reason the login manager shows to whoever asks why the computer does not sleep.
inline constexpr QStringView SLEEP_INHIBIT_REASON = u"Steadix sedang mengonversi video";

class SleepInhibitor {
  public:
    struct Options {
        // D-Bus address of the bus to ask; empty for the system bus (which also honours
        // DBUS_SYSTEM_BUS_ADDRESS). Tests point it at a bus of their own. Unused on Windows.
        QString bus_address;
        // A login manager that does not answer must not freeze the window for D-Bus's default
        // 25 s; a local one answers in milliseconds.
        int call_timeout_ms = 1500;
    };

    SleepInhibitor();
    explicit SleepInhibitor(Options options);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks the system to stay awake; nothing when already held. True when it is held now.
    bool acquire();
    // Lets the system sleep again; nothing when not held.
    void release();
    bool held() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace steadix
