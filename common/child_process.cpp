#include "child_process.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif
#endif

namespace steadix {

#ifdef Q_OS_WIN
namespace {

// One job for the whole run. Its handle is never closed by us: the system closes it when the
// process ends, and KILL_ON_JOB_CLOSE then ends every child still in it.
HANDLE kill_on_exit_job() {
    static const HANDLE job = [] {
        HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (handle != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        }
        return handle;
    }();
    return job;
}

}  // namespace
#endif

void prepare_child(QProcess& process, ChildPriority priority) {
    process.setStandardInputFile(QProcess::nullDevice());
    const bool below = priority == ChildPriority::BelowNormal;
#ifdef Q_OS_WIN
    constexpr DWORD CREATE_NO_WINDOW_FLAG = 0x08000000UL;
    process.setCreateProcessArgumentsModifier([below](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NO_WINDOW_FLAG;
        if (below) {
            args->flags |= BELOW_NORMAL_PRIORITY_CLASS;
        }
    });
#elif defined(Q_OS_LINUX)
    const pid_t parent = getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent, below] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // We may have died before the line above took effect; then nobody would kill it.
        if (getppid() != parent) {
            _exit(127);
        }
        if (below) {
            setpriority(PRIO_PROCESS, 0, 10);
        }
    });
#else
    if (below) {
        process.setChildProcessModifier([] { setpriority(PRIO_PROCESS, 0, 10); });
    }
#endif
}

void adopt_child(QProcess& process) {
#ifdef Q_OS_WIN
    const HANDLE job = kill_on_exit_job();
    if (job == nullptr || process.processId() == 0) {
        return;
    }
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                               static_cast<DWORD>(process.processId()));
    if (child != nullptr) {
        AssignProcessToJobObject(job, child);
        CloseHandle(child);
    }
#else
    Q_UNUSED(process);
#endif
}

}  // namespace steadix
