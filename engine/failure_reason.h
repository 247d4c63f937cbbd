#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <deque>

namespace steadix {

// An Indonesian hint for the common causes that FFmpeg names in its own (English) words: disk
// full, folder not writable, name too long, no video stream, damaged source. Empty when the
// reason is none of these.
QString failure_hint(QStringView reason);

// "{first_line}\n{hint}\n\n{reason}", leaving out what is empty, so a box always starts with
// the line the user knows and ends with the tool's own words for whoever helps them.
QString failure_text(const QString& first_line, const QString& reason);

// What to show when a tool cannot be started at all (missing, not executable).
QString start_failure_text(const QString& tool_name, const QString& program);

// Keeps the end of ffmpeg's log without its status lines, so a failure can say why. Only a
// bounded number of lines is held: an hour of log must not grow memory.
class LogTail {
  public:
    void add(const QString& line);
    // The lines that name an error, or the last few lines when none does.
    QString reason() const;

  private:
    std::deque<QString> lines_;
};

// True for ffmpeg's periodic status line ("frame=… time=… speed=…", "size=… time=…").
bool is_status_line(QStringView line);

}  // namespace steadix
