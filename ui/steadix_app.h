#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app_deps.h"
#include "bound.h"
#include "dialogs.h"
#include "export_pipeline.h"
#include "export_queue.h"
#include "export_run.h"
#include "ffmpeg_engine.h"
#include "geometry.h"
#include "handed_paths.h"
#include "kept_list.h"
#include "list_view.h"
#include "main_window_ui.h"
#include "message_pump.h"
#include "outside_progress.h"
#include "preview_maker.h"
#include "progress_footer.h"
#include "qris_popup.h"
#include "sleep_inhibitor.h"
#include "stream_check.h"
#include "thread_safe.h"
#include "ui_message.h"

namespace steadix {

inline constexpr char16_t APP_NAME[] = u"Steadix";
inline constexpr int APP_VERSION_CODE = 1;
QString APP_VERSION();
QString WEB_URL();
QString FB_URL();

// The main window: the state it shows and the handlers. The widgets and their layout live in
// MainWindowUi, the look in the application's style sheet (theme.h), the text and name rules in
// export_rules.h, the rules of a run (one video or the list) in the engine's ExportRun, which the
// window only asks and shows for; the pump, the footer, the word outside the window, the paths
// of other starts and the update check are units of their own. Handlers and state are public so
// tests can drive them exactly as the controls do; tests find the widgets by their object names.
class SteadixApp : public QMainWindow, private RunListener {
    Q_OBJECT
  public:
    explicit SteadixApp(AppDeps deps = {});
    ~SteadixApp() override;

    // State.
    int _fixed_w = WINDOW_W;
    int _fixed_h = WINDOW_H;
    FfmpegEngine engine;
    std::shared_ptr<CancelFlag> cancel_flag = std::make_shared<CancelFlag>();
    std::shared_ptr<SafeQueue<UiMessage>> ui_queue = std::make_shared<SafeQueue<UiMessage>>();

  private:
    // The listed videos and their export, one video or the list: a single export is a run of one.
    ExportRun run_;
    ProgressFooter footer_;  // the status line, the percentage and the bar

  public:
    std::optional<Probe> probe;  // the video shown: the only one, or the selected row's
    // The listed videos (the run's rows). One row is the single-video look; two or more show the
    // list and export one after another.
    const std::vector<QueueRow>& rows = run_.rows();
    int selected_row = -1;  // the id of the row whose details are shown
    QString preset = QStringLiteral("720");
    int keyframe_sec = 2;
    bool busy = false;
    bool probing = false;  // a chosen source is being read off the UI thread
    QString last_folder;
    QString last_video_folder;  // where the file chooser opens: the last video's folder
    std::optional<QString> out_dir;
    int _wrap = 372;
    bool _sawer_open = false;

    // Bound texts.
    Bound<QString> file_var{QStringLiteral("Belum ada video")};
    Bound<QString> meta_var{QStringLiteral("Pilih video VBR \u2192 CBR")};
    Bound<QString> info_var;
    Bound<QString> out_name_var;
    Bound<QString> out_dir_var{QStringLiteral("Belum dipilih")};
    Bound<bool> audio_var{true};
    Bound<QString>& status_var = footer_.status;
    Bound<QString>& pct_var = footer_.percent;
    Bound<QString> done_var;
    Bound<QString> verdict_var;  // the stream-ready verdict of the last finished file
    Bound<QString> size_var;     // the expected size of the result, beside the info line

    // Source video, preset and keyframe controls.
    void _pick_video();
    void _open_video(const QString& path);  // what choosing or dropping a file leads to
    // Several files or folders (a folder gives its video files): chosen, dropped, or given on
    // the command line. One file where at most one video is shown replaces it, as ever, unless
    // `may_replace` is false: then it is added.
    void _open_videos(const QStringList& paths, bool may_replace = true);
    // Paths another start of the program handed over ("Open with", a file dropped on the
    // program's icon; none: it was only started again): the window comes to the front and lists
    // them, added to what it lists, since Explorer starts the program once per file for several
    // files. They wait while the window reads, converts or asks something. False while the
    // window is closing, so that start opens a window of its own.
    bool _take_handed(const QStringList& paths);
    // The list the last window left unfinished (rows waiting, running, failed or cancelled) is
    // offered once: "Ya" lists those still there as a drop would, "Tidak" forgets them. The start
    // asks for it after listing the paths it was given; it waits for a read, a run or a box to
    // end. Until it has been asked (and without FFmpeg) the window leaves that list alone; from
    // then on it keeps its own there.
    void _offer_kept_list();
    bool queue_mode() const { return rows.size() > 1; }
    // "Hapus" and Delete with two or more videos: the selected rows that are not running.
    void _remove_selected_rows();
    void _clear_video();
    void _set_preset(const QString& key);
    void _update_preset_buttons();
    void _set_keyframe(int sec);
    void _refresh_kf_buttons();
    QString _suggested_out_name() const;
    void _refresh_export_state();

    // Output, export and job status.
    void _pick_out_dir();
    void _set_out_dir(const QString& folder);
    void _open_export();
    void _cancel();
    void _set_busy_ui(bool is_busy);

    // The framing preview of the video shown, made off the UI thread after its info line; the
    // bit rate of the last checked file, behind its verdict.
    void _start_preview();
    void _open_bitrate_plot();

    // Message pump and the tip dialog.
    void _poll_queue();
    void _open_sawer();

    // The progress bar's value as a fraction 0..1, for tests and the pump.
    double progress_value() const { return footer_.value(); }
    void set_progress_value(double fraction) { footer_.set_value(fraction); }
    bool sleep_inhibited() const { return sleep_inhibitor_.held(); }

    // Called at the start of every pump tick; the responsiveness benchmark times the ticks.
    std::function<void()>& on_tick = pump_.on_tick;
    // The export's progress for the taskbar or launcher (0..1; negative: none), and the word to
    // a user who looks elsewhere when it ends (title, body). main connects the desktop's.
    std::function<void(double)>& on_outside_progress = outside_.on_progress;
    std::function<void(const QString&, const QString&)>& on_notify = outside_.on_notify;

    // Closing was agreed to during a conversion; the window closes once the worker has stopped.
    bool closing() const { return closing_since_.isValid(); }

  protected:
    // Closing during a conversion asks first, then stops ffmpeg and removes its temporary file
    // while the window keeps answering; it closes when that is done (or after a bound).
    void closeEvent(QCloseEvent* event) override;
    // Videos dragged from the file manager are opened as if chosen with "Pilih Video"; several
    // files, or a folder, make a list.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void _wire();
    // Lists `paths` (a folder gives its video files) and reads each new source, off the UI thread.
    void _start_probe(const QStringList& paths, bool may_replace);
    // Handed over by other starts, not listed yet.
    HandedPaths handed_{this, [this] { return busy || probing; },
                        [this](const QStringList& paths) { _open_videos(paths, false); }};
    void _show_single(const Probe& source);
    bool _allows_1080() const;
    void _show_rows();
    void _fill_queue_list();
    void _update_queue_row(const QueueRow& row);
    const QueueRow* _row(int id) const;
    void _handle(const UiMessage& message);
    // A worker's message: the run's, or (when no run runs) shown as a single export's.
    void _on_worker(const WorkerMessage& message);
    void _show_progress(const RunProgress& progress);
    // How a single export ended: the file, the failure, the cancel.
    void _on_done(const DoneMsg& message);
    void _on_error(const ErrorMsg& message);
    void _on_cancelled(const CancelledMsg& message);
    // How the list's run ended.
    void _finish_queue(const RunSummary& summary);

    // What the run asks and tells (RunListener).
    ExistingAnswer existing_files(const QStringList& paths, const QString& question) override;
    bool room_agreed(qint64 bytes) override;
    bool convert_again(const QString& question) override;
    void planned(const QueueRow& row, const ExportPlan& plan) override;
    void run_started() override;
    void row_started(const QueueRow& row, const ExportPlan& plan, const QString& status) override;
    void row_changed(const QueueRow& row) override;
    void progress(const RunProgress& progress) override;
    void row_ended(const RowEnding& ending) override;
    void run_ended(const RunSummary& summary) override;
    void _on_probe_done(const ProbeDoneMsg& message);
    // The preset the shown video is exported with: the chosen one, or a list row's own.
    QString _shown_preset() const;
    void _show_preview();
    void _fit_preview();
    void _on_preview_done(const PreviewDoneMsg& message);
    void _show_size();
    // Asks before an export that may not fit the output folder's disk; true to go on.
    bool _space_agreed(qint64 needed_bytes);
    void _remember();
    // The end of an export: the title, the focus, and a word to a user who looks elsewhere.
    void _after_export(const QString& name, const QString& verdict_line);
    QString done_path_;  // the last saved file, which the saved-path link opens
    // The last single export's file as checked, for the bit-rate plot behind the verdict.
    std::optional<StreamReport> done_report_;
    StreamExpectations converting_expect_;
    StreamExpectations done_expect_;
    std::shared_ptr<CancelFlag> probe_cancel_;  // the probe in flight's: Batalkan, closing
    void _finish_close();

    // The list kept for the next start: this window's (one video is not kept) once the last one
    // was offered; written when the rows change, not as they progress.
    void _keep_list();
    KeptListFile kept_{QString()};
    bool kept_offered_ = false;
    bool kept_waiting_ = false;         // the offer waits for a read, a run or a box to end
    std::optional<KeptList> resuming_;  // the kept list being read again
    // A kept list as read again: what to list, which sources have gone, and whether it is the
    // whole list (then its choices come back too).
    struct ResumedBatch {
        ProbeDoneMsg message;
        QStringList gone;
        KeptList kept;
        bool alone = false;
    };
    std::optional<ResumedBatch> _resumed_batch(const ProbeDoneMsg& message);
    void _resume_choices(const ResumedBatch& resumed);

    // Once closing is agreed, what the worker still says is not shown: the window is going.
    MessagePump pump_{this, ui_queue, [this] { return closing(); },
                      [this](const UiMessage& message) { _handle(message); }};
    AppDeps deps_;
    MainWindowUi ui_;
    ListView* list_view_ = nullptr;        // shows the rows in ui_.queue_list, which owns it
    std::optional<PreviewMaker> preview_;  // the framing preview's picture, once ui_ is built
    SleepInhibitor sleep_inhibitor_;
    OutsideProgress outside_{this};  // the title, the taskbar button's or the launcher's bar
    QString meta_before_probe_;
    QString proposed_name_;      // the last name we proposed; a name the user typed differs
    QrisImageCache qris_cache_;  // the tip dialog's resized picture, made on its first opening
    // The running export, as started.
    double converting_duration_ = 0.0;
    QDateTime converting_since_;
    // The run started at EXPORT: the list's (else a single video's), and when.
    bool list_run_ = false;
    QDateTime run_since_;
    // How a single export's row ended, shown when its run has ended: the worker's ending, or
    // the failure before the encode.
    std::optional<WorkerMessage> single_ending_;
    QString single_failure_;
    // Closing during a conversion: since when the window waits for the worker (invalid while
    // not closing), and whether that wait is over.
    QElapsedTimer closing_since_;
    bool close_now_ = false;
};

}  // namespace steadix
