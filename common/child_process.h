#pragma once

#include <QtGlobal>

class QProcess;

namespace steadix {

enum class ChildPriority {
    Normal,
    // The encoder: below the window's priority, so clicks stay quick on a machine whose cores
    // ffmpeg fills; on an otherwise idle machine it costs nothing.
    BelowNormal,
};

// How every FFmpeg child is started: no input, on Windows no console window of its own
// (without CREATE_NO_WINDOW each probe and encode would flash one over ours), and tied to our
// life: on Linux the child gets SIGKILL when we die, whatever way we die.
void prepare_child(QProcess& process, ChildPriority priority = ChildPriority::Normal);

// Call once the child has started. On Windows the child is in a job that the system closes,
// killing it, when our process ends (a crash or a kill included): prepare_child names the job at
// creation, and this joins it where that could not be done; elsewhere prepare_child did it all.
void adopt_child(QProcess& process);

// Call as the program ends at once (std::_Exit skips the handler that does it otherwise): waits
// for a child being started to be started, and lets no other start. Nothing elsewhere.
void end_child_starts();

#ifdef Q_OS_WIN
// Whether the process is in the job our children die with (for tests).
bool in_kill_on_exit_job(qint64 pid);
// Whether no child is being started just now, so the program could end (for tests).
bool child_starts_settled();
#endif

}  // namespace steadix
