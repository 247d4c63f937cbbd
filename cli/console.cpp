#include "console.h"

#include <algorithm>
#include <atomic>

#ifdef Q_OS_WIN
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

using namespace Qt::StringLiterals;

namespace steadix::cli {

namespace {

// Set before the handlers are installed; only read by them afterwards.
CancelFlag* stop_flag = nullptr;
// A handler may only touch what is lock-free; CancelFlag is one atomic<bool>.
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef Q_OS_WIN

std::atomic<bool> cleaned_up{false};
// Windows ends the process this long after a console window is closed, whatever the handler
// does; a little less leaves the handler time to return first.
constexpr auto CLOSE_WAIT = std::chrono::milliseconds(4000);

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console takes text as UTF-16, whatever its code page; a pipe or a file gets UTF-8.
void write_to(DWORD which, const QString& text, const QByteArray& utf8) {
    const HANDLE handle = GetStdHandle(which);
    if (is_console(handle)) {
        const auto* data = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<qsizetype>(left, 8192));
            if (!WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0) {
                return;
            }
            data += written;
            left -= written;
        }
        return;
    }
    const char* data = utf8.constData();
    qsizetype left = utf8.size();
    while (left > 0) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 20));
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            stop_flag->set();
            return TRUE;
        case CTRL_CLOSE_EVENT: {
            // The process ends when this returns: wait (bounded) for ffmpeg to be stopped and
            // the temporary file removed.
            stop_flag->set();
            const auto until = std::chrono::steady_clock::now() + CLOSE_WAIT;
            while (!cleaned_up.load() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

#else

void write_to(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a closed pipe or a full disk: nobody is reading, the run goes on
        }
        data += written;
        left -= written;
    }
}

void on_stop_signal(int) {
    stop_flag->set();
}

#endif

}  // namespace

Console::Console() {
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    error_terminal_ = is_console(handle);
    if (error_terminal_) {
        DWORD mode = 0;
        GetConsoleMode(handle, &mode);
        clear_to_end_ = SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
#else
    error_terminal_ = isatty(STDERR_FILENO) == 1;
#endif
}

int Console::columns() const {
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 0;
#else
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
#endif
}

void Console::error(const QString& text) const {
#ifdef Q_OS_WIN
    write_to(STD_ERROR_HANDLE, text, text.toUtf8());
#else
    write_to(STDERR_FILENO, text.toUtf8());
#endif
}

void Console::output(const QByteArray& bytes) const {
#ifdef Q_OS_WIN
    write_to(STD_OUTPUT_HANDLE, QString::fromUtf8(bytes), bytes);
#else
    write_to(STDOUT_FILENO, bytes);
#endif
}

void Console::redraw(const QString& line) {
    QString text = u'\r' + line;
    if (clear_to_end_) {
        text += u"\x1b[K"_s;
    } else if (drawn_ > line.size()) {
        text += QString(drawn_ - line.size(), u' ');
    }
    drawn_ = line.size();
    error(text);
}

void Console::clear_line() {
    if (drawn_ == 0) {
        return;
    }
    error(clear_to_end_ ? u"\r\x1b[K"_s : u'\r' + QString(drawn_, u' ') + u'\r');
    drawn_ = 0;
}

void install_stop_handlers(CancelFlag& flag) {
    stop_flag = &flag;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void stop_handled() {
#ifdef Q_OS_WIN
    cleaned_up.store(true);
#endif
}

}  // namespace steadix::cli
