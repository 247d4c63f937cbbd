#include "child_process.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <vector>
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

// What CreateProcess is given so that the child is in the job from its first instruction: the
// job in its attribute list. Joined only after CreateProcess, a child made while we were ending
// (another thread of ours still starting it) was never joined and outlived us.
class JobAtCreation {
  public:
    JobAtCreation() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (InitializeProcThreadAttributeList(list_, 1, 0, &size) == 0) {
            list_ = nullptr;
        }
    }
    ~JobAtCreation() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }
    JobAtCreation(const JobAtCreation&) = delete;
    JobAtCreation& operator=(const JobAtCreation&) = delete;

    // Points `args` at an extended copy of its start-up information that names the job. Left
    // as it was when there is no job; adopt_child then joins it after the start.
    void apply(QProcess::CreateProcessArguments* args) {
        job_ = kill_on_exit_job();
        if (list_ == nullptr || job_ == nullptr ||
            UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_,
                                      nullptr, nullptr) == 0) {
            return;
        }
        info_ = STARTUPINFOEXW{};
        info_.StartupInfo = *args->startupInfo;
        info_.StartupInfo.cb = sizeof info_;
        info_.lpAttributeList = list_;
        args->startupInfo = &info_.StartupInfo;
        args->flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

  private:
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    HANDLE job_ = nullptr;  // UpdateProcThreadAttribute keeps a pointer to it
    STARTUPINFOEXW info_{};
};

// Children being started. The program does not end while one is: under Wine a process that
// ended while another of its threads was inside CreateProcess left a half-made child (Wine's
// loader, never a Windows process, so out of reach of the job) that held our standard output and
// error for ever. Shared by the starts, taken whole by end_child_starts.
std::shared_timed_mutex& start_gate() {
    static std::shared_timed_mutex gate;
    return gate;
}

void end_child_starts_at_exit() {
    end_child_starts();
}

}  // namespace
#endif

void end_child_starts() {
#ifdef Q_OS_WIN
    // Never given back: the program is ending, and no child starts after this. A start takes
    // milliseconds; the limit only keeps a wedged one from holding the program open.
    static const bool ended = start_gate().try_lock_for(std::chrono::seconds(10));
    Q_UNUSED(ended);
#endif
}

void prepare_child(QProcess& process, ChildPriority priority) {
    process.setStandardInputFile(QProcess::nullDevice());
    const bool below = priority == ChildPriority::BelowNormal;
#ifdef Q_OS_WIN
    constexpr DWORD CREATE_NO_WINDOW_FLAG = 0x08000000UL;
    // Lives with the modifier, so through every start of this process object.
    auto job = std::make_shared<JobAtCreation>();
    // Whether this process object holds the start gate: from just before CreateProcess (the
    // modifier runs in start(), on the starting thread) until start() reports the start or its
    // failure, both on that thread before it returns.
    auto holds_gate = std::make_shared<bool>(false);
    static const bool at_exit = std::atexit(end_child_starts_at_exit) == 0;
    Q_UNUSED(at_exit);
    process.setCreateProcessArgumentsModifier(
        [below, job, holds_gate](QProcess::CreateProcessArguments* args) {
            args->flags |= CREATE_NO_WINDOW_FLAG;
            if (below) {
                args->flags |= BELOW_NORMAL_PRIORITY_CLASS;
            }
            job->apply(args);
            start_gate().lock_shared();
            *holds_gate = true;
        });
    const auto release = [holds_gate] {
        if (*holds_gate) {
            *holds_gate = false;
            start_gate().unlock_shared();
        }
    };
    QObject::connect(&process, &QProcess::started, release);
    QObject::connect(&process, &QProcess::errorOccurred, release);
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

#ifdef Q_OS_WIN
bool in_kill_on_exit_job(qint64 pid) {
    const HANDLE job = kill_on_exit_job();
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (job == nullptr || process == nullptr) {
        return false;
    }
    BOOL in_job = FALSE;
    const bool asked = IsProcessInJob(process, job, &in_job) != 0;
    CloseHandle(process);
    return asked && in_job != FALSE;
}

bool child_starts_settled() {
    if (!start_gate().try_lock()) {
        return false;
    }
    start_gate().unlock();
    return true;
}
#endif

}  // namespace steadix
