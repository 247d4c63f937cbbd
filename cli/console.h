#pragma once

// What steadix-cli needs of the system it runs on: writing text to the terminal or to whatever
// the streams were sent to, the terminal's width, and Ctrl-C.

#include <QByteArray>
#include <QString>

#include "thread_safe.h"

namespace steadix::cli {

class Console {
  public:
    Console();

    // Standard error is a terminal (a console on Windows): progress is redrawn in place there.
    bool error_is_terminal() const { return error_terminal_; }
    // The terminal's width in columns; 0 when unknown.
    int columns() const;

    // Text to standard error, as the terminal shows it (wide characters to a Windows console,
    // UTF-8 everywhere else).
    void error(const QString& text) const;
    // UTF-8 bytes to standard output (the JSON lines).
    void output(const QByteArray& bytes) const;

    // The progress line, drawn over the previous one (terminals only).
    void redraw(const QString& line);
    // Clears the progress line, so what follows starts on a clean one.
    void clear_line();

  private:
    bool error_terminal_ = false;
    bool clear_to_end_ = true;  // the terminal understands "ESC [ K"
    qsizetype drawn_ = 0;       // characters of the progress line on screen now
};

// Ctrl-C, SIGTERM and the terminal going away (a console window closed on Windows) set `flag`;
// the run then stops ffmpeg, removes the temporary file and ends. SIGPIPE is ignored, so a reader
// of the JSON lines that goes away early does not end the run before it has cleaned up.
void install_stop_handlers(CancelFlag& flag);

// The run has cleaned up after a stop: on Windows the console's close handler may now return
// (the system ends the process as soon as it does).
void stop_handled();

}  // namespace steadix::cli
