#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <vector>

#include "dialogs.h"

namespace steadix::test {

// Dialogs answered ahead of time, with a record of everything shown.
class ScriptedDialogs : public Dialogs {
  public:
    struct Shown {
        QString kind;  // "error", "warning", "information", "question"
        QString title;
        QString text;
        QString details{};
        bool done_box = false;  // the end of an export: with "Buka folder"
    };

    std::deque<QString> files;      // answers of the file chooser, one file each; empty = cancel
    std::deque<QStringList> picks;  // answers of several files at once, taken before `files`
    std::deque<QString> folders;    // answers of the folder chooser
    std::deque<bool> answers;       // answers of yes/no boxes (no when none is left)
    std::deque<bool> open_folder;   // "Buka folder" pressed in the done boxes (OK when none)

    std::vector<Shown> shown;
    std::vector<Default> defaults;  // of every question, in order
    std::vector<QUrl> opened;
    QStringList shown_in_folder;
    QStringList chooser_titles;
    QStringList chooser_start_dirs;
    QStringList chooser_filters;

    // Called while a box is "open", so a test can see what the window does meanwhile.
    std::function<void(const Shown&)> on_box;

    QStringList choose_files(QWidget*, const QString& title, const QString& start_dir,
                             const QString& filters) override {
        chooser_titles << title;
        chooser_start_dirs << start_dir;
        chooser_filters << filters;
        if (!picks.empty()) {
            QStringList answer = picks.front();
            picks.pop_front();
            return answer;
        }
        const QString one = take(files);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    QString choose_folder(QWidget*, const QString& title, const QString& start_dir) override {
        chooser_titles << title;
        chooser_start_dirs << start_dir;
        return take(folders);
    }
    void error(QWidget*, const QString& title, const QString& text,
               const QString& details = {}) override {
        record(QStringLiteral("error"), title, text, details);
    }
    void warning(QWidget*, const QString& title, const QString& text,
                 const QString& details = {}) override {
        record(QStringLiteral("warning"), title, text, details);
    }
    bool export_done(QWidget*, const QString& title, const QString& text, bool ready,
                     const QString& details = {}) override {
        record(ready ? QStringLiteral("information") : QStringLiteral("warning"), title, text,
               details, true);
        if (open_folder.empty()) {
            return false;
        }
        const bool answer = open_folder.front();
        open_folder.pop_front();
        return answer;
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        record(QStringLiteral("information"), title, text);
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text,
                    Default default_answer = Default::No) override {
        record(QStringLiteral("question"), title, text);
        defaults.push_back(default_answer);
        if (answers.empty()) {
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void open_url(const QUrl& url) override { opened.push_back(url); }
    void show_in_folder(const QString& file) override { shown_in_folder << file; }

  private:
    static QString take(std::deque<QString>& queue) {
        if (queue.empty()) {
            return {};
        }
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
    void record(const QString& kind, const QString& title, const QString& text,
                const QString& details = {}, bool done_box = false) {
        shown.push_back({kind, title, text, details, done_box});
        if (on_box) {
            on_box(shown.back());
        }
    }
};

}  // namespace steadix::test
