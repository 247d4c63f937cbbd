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

    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // Which answer Enter gives. "Tidak" unless saying yes loses nothing: a question whose
    // "Ya" replaces or stops something must not be answered by a stray Enter.
    enum class Default { No, Yes };
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                            Default default_answer = Default::No) = 0;

    virtual void open_url(const QUrl& url) = 0;
};

// The system's own choosers and boxes, and the default web browser.
class QtDialogs : public Dialogs {
  public:
    QStringList choose_files(QWidget* parent, const QString& title, const QString& start_dir,
                             const QString& filters) override;
    QString choose_folder(QWidget* parent, const QString& title, const QString& start_dir) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                    Default default_answer = Default::No) override;
    void open_url(const QUrl& url) override;
};

}  // namespace steadix
