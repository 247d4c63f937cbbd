#pragma once

class QProcess;

namespace steadix {

// How every FFmpeg child is started: no input, and on Windows no console window of its own
// (without CREATE_NO_WINDOW each probe and encode would flash one over ours).
void prepare_child(QProcess& process);

}  // namespace steadix
