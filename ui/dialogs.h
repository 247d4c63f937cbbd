#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace steadix {

// Every modal box, chooser and browser hand-off goes through here, so tests can answer them
// ahead of time and see what was shown.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // The files chosen (one or several); none when the user cancels.
    virtual QStringList choose_files(QWidget* parent, const QString& title,
                                     const QString& start_dir, const QString& filters) = 0;
    // Empty text when the user cancels.
    virtual QString choose_folder(QWidget* parent, const QString& title,
                                  const QString& start_dir) = 0;

    // `details`: the tools' own words and the command that was run, one click away from the
    // Indonesian text ("Tampilkan detail…"); none when empty.
    virtual void error(QWidget* parent, const QString& title, const QString& text,
                       const QString& details = {}) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text,
                         const QString& details = {}) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // The box at the end of an export: information when the result is ready, a warning when it
    // has something to look at, with "Buka folder" beside OK. True when "Buka folder" was
    // pressed.
    virtual bool export_done(QWidget* parent, const QString& title, const QString& text, bool ready,
                             const QString& details = {}) = 0;
    // Which answer Enter gives. "Tidak" unless saying yes loses nothing: a question whose
    // "Ya" replaces or stops something must not be answered by a stray Enter.
    enum class Default { No, Yes };
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                            Default default_answer = Default::No) = 0;

    virtual void open_url(const QUrl& url) = 0;
    // Opens the folder that holds `file`, with the file selected where the system can.
    virtual void show_in_folder(const QString& file) = 0;
};

// `filters` ("Video (*.mp4 *.mts);;Semua file (*.*)") with each pattern's letters in both
// cases ("*.[mM][pP]4"): the GTK chooser and the desktop portal on Linux match names by case,
// and a camera's card holds 00012.MTS. Windows' own chooser ignores case, and reads no brackets.
QString any_case_filters(const QString& filters);

// The system's own choosers and boxes, and the default web browser.
class QtDialogs : public Dialogs {
  public:
    QStringList choose_files(QWidget* parent, const QString& title, const QString& start_dir,
                             const QString& filters) override;
    QString choose_folder(QWidget* parent, const QString& title, const QString& start_dir) override;
    void error(QWidget* parent, const QString& title, const QString& text,
               const QString& details = {}) override;
    void warning(QWidget* parent, const QString& title, const QString& text,
                 const QString& details = {}) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool export_done(QWidget* parent, const QString& title, const QString& text, bool ready,
                     const QString& details = {}) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                    Default default_answer = Default::No) override;
    void open_url(const QUrl& url) override;
    void show_in_folder(const QString& file) override;
};

}  // namespace steadix
