#pragma once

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

// Call once the child has started. On Windows it joins a job that the system closes, killing
// it, when our process ends (a crash or a kill included); elsewhere prepare_child did it all.
void adopt_child(QProcess& process);

}  // namespace steadix
