#include "steadix_app.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "build_settings.h"
#include "control_states.h"
#include "export_rules.h"
#include "framing_preview.h"
#include "geometry.h"
#include "handed_paths.h"
#include "link_label.h"
#include "list_view.h"
#include "message_pump.h"
#include "output_name.h"
#include "outside_progress.h"
#include "preview_maker.h"
#include "progress_footer.h"
#include "qris_popup.h"
#include "remembered_folders.h"
#include "result_view.h"
#include "source_intake.h"
#include "theme.h"
#include "toggle_switch.h"
#include "tool_location.h"
#include "update_prompt.h"
#include "window_placement.h"
#include "wrap_label.h"

using namespace Qt::StringLiterals;

namespace steadix {

QString APP_VERSION() {
    return QString::fromUtf16(settings::APP_VERSION);
}
QString WEB_URL() {
    return QString::fromUtf16(settings::WEB_URL);
}
QString FB_URL() {
    return QString::fromUtf16(settings::FB_URL);
}

namespace {

constexpr int UPDATE_CHECK_DELAY_MS = 600;
// Closing waits this long at most for a cancelled worker to stop ffmpeg and tidy up; the
// window keeps answering meanwhile, and looks every so often.
constexpr int CLOSE_WAIT_MS = 10000;
constexpr int CLOSE_POLL_MS = 20;

QString app_name() {
    return QString::fromUtf16(APP_NAME);
}

// Where the run's workers say how far they are: the window's queue. The worker holds its own
// reference, so it never outlives what it posts to.
PostFn post_to(std::shared_ptr<SafeQueue<UiMessage>> queue) {
    return [queue](WorkerMessage&& message) { queue->post(to_ui_message(std::move(message))); };
}

}  // namespace

// ---- start-up ---------------------------------------------------------------------------------

SteadixApp::SteadixApp(AppDeps deps)
    : run_(engine, *this, post_to(ui_queue), cancel_flag, window_run_deps(deps, run_)),
      deps_(with_defaults(std::move(deps))),
      sleep_inhibitor_(deps_.sleep_inhibitor) {
    kept_ = KeptListFile(deps_.kept_file);
    if (!deps_.update_checker) {
        deps_.update_checker = [] { return check_catalogue(APP_VERSION_CODE); };
    }

    setWindowTitle(normal_title());
    resize(_fixed_w, _fixed_h);
    setFixedSize(_fixed_w, _fixed_h);
    place_on_screen(this);
    setAcceptDrops(true);

    engine = deps_.make_engine ? deps_.make_engine() : FfmpegEngine();
    last_folder = QDir(QDir::homePath()).filePath(u"Videos"_s);
    _wrap = std::max(220, _fixed_w - 48);

    ui_.setup_ui(this, _wrap, _fixed_w - 16);
    preview_.emplace(ui_.framing_preview, ui_queue, deps_.probe_timeout_ms);
    _wire();
    // The folders of the last start: EXPORT needs no Browse when the output folder is still
    // there. An unreadable or missing file reads as nothing remembered.
    const RememberedFolders remembered = remembered_still_there(deps_.settings_file);
    last_video_folder = remembered.video;
    if (!remembered.output.isEmpty()) {
        _set_out_dir(remembered.output);
    }
    // The keyboard starts where a user does: choosing the video.
    ui_.pick_btn->setFocus();
    _set_busy_ui(false);
    _update_preset_buttons();
    _refresh_kf_buttons();

    pump_.start();
    QTimer::singleShot(UPDATE_CHECK_DELAY_MS, this,
                       [this] { check_update_detached(ui_queue, deps_.update_checker); });

    if (!engine.ready()) {
        deps_.dialogs->error(this, app_name(),
                             tools_missing_text(QDir(app_dir()).filePath(u"ffmpeg/bin"_s)));
    }
}

SteadixApp::~SteadixApp() = default;

void SteadixApp::_wire() {
    connect(ui_.byline, &LinkLabel::clicked, this,
            [this] { deps_.dialogs->open_url(QUrl(FB_URL())); });
    connect(ui_.web_label, &LinkLabel::clicked, this,
            [this] { deps_.dialogs->open_url(QUrl(WEB_URL())); });
    connect(ui_.pick_btn, &QPushButton::clicked, this, &SteadixApp::_pick_video);
    connect(ui_.clear_btn, &QPushButton::clicked, this, &SteadixApp::_clear_video);
    connect(ui_.preset_group, &QButtonGroup::idClicked, this, [this](int id) {
        _set_preset(QString::fromUtf16(PRESETS.at(static_cast<std::size_t>(id)).key));
    });
    connect(ui_.kf_group, &QButtonGroup::idClicked, this, &SteadixApp::_set_keyframe);
    connect(ui_.browse_btn, &QPushButton::clicked, this, &SteadixApp::_pick_out_dir);
    connect(ui_.export_btn, &QPushButton::clicked, this, &SteadixApp::_open_export);
    connect(ui_.cancel_btn, &QPushButton::clicked, this, &SteadixApp::_cancel);
    connect(ui_.sawer_btn, &QPushButton::clicked, this, &SteadixApp::_open_sawer);
    // Enter in the name is the keyboard's EXPORT, when EXPORT could be pressed.
    connect(ui_.name_entry, &QLineEdit::returnPressed, this, [this] {
        if (ui_.export_btn->isEnabled()) {
            _open_export();
        }
    });

    // The selected row's details show above the list; Delete takes the selected rows out.
    list_view_ = new ListView(ui_.queue_list);
    connect(list_view_, &ListView::row_chosen, this, [this](int id) {
        if (const QueueRow* row = _row(id)) {
            selected_row = row->id;
            probe = row->source;
            info_var.set(info_line(row->source));
            _show_size();
            _start_preview();
        }
    });
    connect(list_view_, &ListView::remove_wanted, this, &SteadixApp::_remove_selected_rows);

    bind_text(file_var, ui_.file_label);
    bind_text(meta_var, ui_.meta_label);
    bind_text(info_var, ui_.info_label);
    bind_text(size_var, ui_.size_label);
    bind_text(out_dir_var, ui_.out_dir_label);
    footer_.attach(ui_.progress, ui_.status_label, ui_.pct_label);
    bind_text(done_var, ui_.done_label);
    // The saved path and the verdict take lines above the preview's band: it gets what is left.
    done_var.bind([this](const QString&) { _fit_preview(); });
    bind_text(verdict_var, ui_.verdict_label);
    verdict_var.bind([this](const QString& text) {
        ui_.verdict_label->setVisible(!text.isEmpty());
        _fit_preview();
    });
    out_name_var.bind([this](const QString& text) {
        if (ui_.name_entry->text() != text) {
            ui_.name_entry->setText(text);
        }
    });
    connect(ui_.name_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { out_name_var.set_from_widget(text); });
    audio_var.bind([this](const bool& on) {
        if (ui_.audio_switch->isChecked() != on) {
            ui_.audio_switch->setChecked(on);
        }
    });
    connect(ui_.audio_switch, &QAbstractButton::toggled, this, [this](bool on) {
        audio_var.set_from_widget(on);
        _show_size();
    });
    // The verdict of a checked file opens its bit rate, second by second.
    connect(ui_.verdict_label, &WrapLabel::clicked, this, &SteadixApp::_open_bitrate_plot);
    // The saved path is a link to the file in its folder.
    connect(ui_.done_label, &WrapLabel::clicked, this, [this] {
        if (!done_path_.isEmpty()) {
            deps_.dialogs->show_in_folder(done_path_);
        }
    });
}

// ---- source video, preset and keyframe controls ----------------------------------------------

void SteadixApp::_pick_video() {
    if (busy || probing) {
        return;
    }
    const QStringList paths =
        deps_.dialogs->choose_files(this, u"Pilih Video"_s, last_video_folder,
                                    u"Video (%1);;Semua file (*.*)"_s.arg(video_name_patterns()));
    if (!paths.isEmpty()) {
        _open_videos(paths);
    }
}

void SteadixApp::_open_video(const QString& path) {
    _open_videos({path});
}

void SteadixApp::_open_videos(const QStringList& paths, bool may_replace) {
    if (busy || probing || paths.isEmpty()) {
        return;
    }
    if (!engine.ready()) {
        deps_.dialogs->error(this, app_name(), u"FFmpeg belum siap."_s);
        return;
    }
    _start_probe(paths, may_replace);
}

bool SteadixApp::_take_handed(const QStringList& paths) {
    if (closing() || close_now_) {
        return false;
    }
    come_forward(this);
    handed_.add(paths);
    return true;
}

void SteadixApp::_start_probe(const QStringList& paths, bool may_replace) {
    // Off the UI thread: a folder of hundreds of files, each looked at to tell which are listed
    // already, and a source on a stalled share or a FIFO must not freeze the window.
    probing = true;
    meta_before_probe_ = meta_var.get();
    meta_var.set(u"Membaca video\u2026"_s);
    _refresh_export_state();
    // Batalkan stops a slow read too.
    ui_.cancel_btn->setEnabled(true);
    // What stays when sources are added: a new batch after a run drops the finished rows.
    probe_cancel_ = read_sources_detached(ui_queue, engine, paths, unfinished_paths(rows),
                                          may_replace && rows.size() <= 1, deps_.probe_timeout_ms);
}

void SteadixApp::_on_probe_done(const ProbeDoneMsg& read_now) {
    // A kept list read again says apart which of its sources have gone.
    const std::optional<ResumedBatch> resumed = _resumed_batch(read_now);
    const ProbeDoneMsg& message = resumed ? resumed->message : read_now;
    probing = false;
    probe_cancel_.reset();
    ui_.cancel_btn->setEnabled(busy);
    // Stopped by the user: no box, and nothing of it is shown or listed.
    if (read_cancelled(message)) {
        meta_var.set(meta_before_probe_);
        _refresh_export_state();
        return;
    }
    // A new batch after a run: the finished rows have been seen, the waiting ones stay.
    const bool adds =
        !message.replace && (!message.sources.empty() || !message.duplicates.isEmpty());
    const bool dropped = adds && drop_finished(run_);
    const Intake intake = sort_read(message);
    const std::vector<Probe>& read = intake.read;
    if (!read.empty()) {
        last_video_folder = QFileInfo(read.back().path).absolutePath();
        _remember();
    }
    if (read.empty()) {
        meta_var.set(meta_before_probe_);
        if (dropped) {
            _show_rows();
        }
        _refresh_export_state();
    } else if (message.replace) {
        run_.clear();
        selected_row = run_.add(read.front());
        _show_single(read.front());
    } else {
        const bool forming = rows.size() <= 1;
        for (const Probe& source : read) {
            run_.add(source);
        }
        if (selected_row < 0 || _row(selected_row) == nullptr) {
            selected_row = rows.front().id;
        }
        // A list made now follows its sources: 1080 wherever one is big enough. Added to a
        // list, the preset the user chose stays.
        const bool any_1080 = any_source_1080(rows);
        if (forming || !any_1080) {
            preset = any_1080 ? u"1080"_s : u"720"_s;
        }
        if (forming) {
            audio_var.set(any_source_audio(rows));
        }
        done_var.set(QString());
        verdict_var.set(QString());
        _show_rows();
    }
    if (resumed) {
        _resume_choices(*resumed);
    }
    _keep_list();
    // One box says what was not listed, and why.
    tell_unlisted(*deps_.dialogs, this, intake,
                  resumed && !resumed->gone.isEmpty() ? kept_gone_text(resumed->gone) : QString());
}

// The single-video look for `source`: its name, its info, its proposal.
void SteadixApp::_show_single(const Probe& source) {
    probe = source;
    ui_.queue_list->hide();
    file_var.set(QFileInfo(source.path).fileName());
    preset = source.suggested_preset();
    _update_preset_buttons();
    info_var.set(info_line(source));
    meta_var.set(ready_meta_line(preset));
    done_var.set(QString());
    verdict_var.set(QString());
    audio_var.set(source.has_audio);
    _show_size();
    _fit_preview();
    _start_preview();
    ui_.name_entry->setEnabled(!busy);
    proposed_name_ = _suggested_out_name();
    out_name_var.set(proposed_name_);
    _refresh_export_state();
}

// Whatever the rows are now: none, one (the single-video look) or the list.
void SteadixApp::_show_rows() {
    if (rows.empty()) {
        _clear_video();
        return;
    }
    if (rows.size() == 1) {
        const QueueRow& only = rows.front();
        selected_row = only.id;
        if (ui_.queue_list->isVisible() || !probe || probe->path != only.source.path) {
            _show_single(only.source);
        }
        return;
    }
    const QueueRow* shown = _row(selected_row);
    if (shown == nullptr) {
        shown = &rows.front();
        selected_row = shown->id;
    }
    probe = shown->source;
    file_var.set(u"%1 video dalam daftar"_s.arg(rows.size()));
    info_var.set(info_line(shown->source));
    _show_size();
    _fit_preview();
    _start_preview();
    meta_var.set(ready_meta_line(preset));
    // Each file gets its own proposal; one typed name cannot name several files.
    ui_.name_entry->setEnabled(false);
    out_name_var.set(u"nama otomatis"_s);
    proposed_name_ = out_name_var.get();
    _update_preset_buttons();
    _fill_queue_list();
    ui_.queue_list->show();
    _refresh_export_state();
}

void SteadixApp::_fill_queue_list() {
    list_view_->fill(rows, selected_row, preset);
}

void SteadixApp::_update_queue_row(const QueueRow& row) {
    list_view_->update(row, preset);
}

const QueueRow* SteadixApp::_row(int id) const {
    return run_.row(id);
}

void SteadixApp::_remove_selected_rows() {
    if (!queue_mode() || probing) {
        return;
    }
    const std::vector<int> chosen = list_view_->selected_ids();
    // What runs stays; while a run goes on, only rows still waiting can go.
    for (const int id : chosen) {
        const QueueRow* row = _row(id);
        if (row != nullptr && (busy ? row->state == QueueRow::State::Waiting
                                    : row->state != QueueRow::State::Running)) {
            run_.remove(id);
        }
    }
    _keep_list();
    if (rows.size() == 1 && busy) {
        // The list stays while its run goes on; it becomes one video again afterwards.
        _fill_queue_list();
        return;
    }
    _show_rows();
}

void SteadixApp::_clear_video() {
    if (queue_mode()) {
        _remove_selected_rows();
        return;
    }
    if (busy || probing) {
        return;
    }
    run_.clear();
    _keep_list();
    selected_row = -1;
    probe.reset();
    ui_.queue_list->hide();
    ui_.name_entry->setEnabled(true);
    file_var.set(u"Belum ada video"_s);
    info_var.set(QString());
    size_var.set(QString());
    _start_preview();  // none: the picture goes with the video
    meta_var.set(u"Pilih video VBR \u2192 CBR"_s);
    done_var.set(QString());
    verdict_var.set(QString());
    out_name_var.set(QString());
    proposed_name_.clear();
    preset = u"720"_s;
    _update_preset_buttons();
    _refresh_export_state();
}

void SteadixApp::_set_preset(const QString& key) {
    // The group has already checked the clicked button; a refused click is undone here.
    const auto refuse = [this] { _update_preset_buttons(); };
    if (busy || probing) {
        return refuse();
    }
    if (key == u"1080" && !_allows_1080()) {
        return refuse();
    }
    preset = key;
    _update_preset_buttons();
    _show_size();
    // The caption follows the preset; a picture that failed stays away.
    if (ui_.framing_preview->state() != FramingPreview::State::Empty) {
        _show_preview();
    }
    if (queue_mode()) {
        meta_var.set(ready_meta_line(preset));
        for (const QueueRow& row : rows) {
            _update_queue_row(row);
        }
        return;
    }
    // A proposal the user left alone follows the preset, so the file is never named for the
    // other one; a name they typed is theirs.
    if (probe && out_name_var.get() == proposed_name_) {
        proposed_name_ = _suggested_out_name();
        out_name_var.set(proposed_name_);
        meta_var.set(ready_meta_line(preset));
    }
}

bool SteadixApp::_allows_1080() const {
    if (queue_mode()) {
        return any_source_1080(rows);
    }
    return !probe || probe->is_1080_or_higher();
}

void SteadixApp::_update_preset_buttons() {
    show_preset_buttons(ui_, preset, probe.has_value(), _allows_1080(), busy);
}

void SteadixApp::_set_keyframe(int sec) {
    if (!busy && !probing) {
        keyframe_sec = sec;
    }
    _refresh_kf_buttons();
}

void SteadixApp::_refresh_kf_buttons() {
    ui_.kf_buttons.at(keyframe_sec)->setChecked(true);
}

QString SteadixApp::_suggested_out_name() const {
    return probe ? suggested_out_name(probe->path, preset, deps_.clock()) : QString();
}

void SteadixApp::_refresh_export_state() {
    ui_.export_btn->setEnabled(!busy && !probing && probe.has_value() && out_dir.has_value());
}

// ---- output, export and job status -----------------------------------------------------------

void SteadixApp::_pick_out_dir() {
    if (busy) {
        return;
    }
    QString start = out_dir.value_or(last_folder);
    if (!QFileInfo::exists(start)) {
        start = QDir::homePath();
    }
    const QString chosen = deps_.dialogs->choose_folder(this, u"Pilih folder output"_s, start);
    if (chosen.isEmpty()) {
        return;
    }
    _set_out_dir(chosen);
    _remember();
}

void SteadixApp::_set_out_dir(const QString& folder) {
    out_dir = folder;
    last_folder = folder;
    out_dir_var.set(QDir::toNativeSeparators(folder));
    ui_.out_dir_label->setProperty("tone", u"text"_s);
    restyle(ui_.out_dir_label);
    _refresh_export_state();
}

void SteadixApp::_remember() {
    write_remembered(deps_.settings_file, {last_video_folder, out_dir.value_or(QString())});
}

void SteadixApp::_show_size() {
    if (!probe) {
        size_var.set(QString());
        return;
    }
    const ExportChoices choices{_shown_preset(), keyframe_sec, audio_var.get()};
    size_var.set(size_text(expected_output_bytes(*probe, choices)));
}

bool SteadixApp::_space_agreed(qint64 needed_bytes) {
    const std::optional<qint64> free = deps_.free_space(*out_dir);
    if (!free || !space_may_run_short(needed_bytes, *free)) {
        return true;
    }
    return deps_.dialogs->ask_yes_no(this, app_name(), room_question(needed_bytes, *free));
}

void SteadixApp::_open_export() {
    if (busy || probing || !probe || !out_dir) {
        deps_.dialogs->warning(this, app_name(), u"Pilih video dan folder output dulu."_s);
        return;
    }
    RunSettings settings;
    settings.choices = {preset, keyframe_sec, audio_var.get()};
    settings.folder = *out_dir;
    // Each file of a list gets its own proposal; one typed name cannot name several files.
    settings.name = queue_mode() ? QString() : out_name_var.get();
    settings.when = deps_.clock();
    settings.cores = deps_.cores;
    list_run_ = queue_mode();
    run_since_ = settings.when;
    single_ending_.reset();
    single_failure_.clear();
    cancel_flag->clear();
    const ExportRun::Start started = run_.start(settings);
    if (started.kind == ExportRun::Start::Kind::Refused) {
        deps_.dialogs->error(this, app_name(), started.refusal);
    } else if (started.kind == ExportRun::Start::Kind::NotStarted && list_run_) {
        // Nothing started: the rows are as they were before EXPORT.
        _fill_queue_list();
    }
}

// ---- what the run asks --------------------------------------------------------------------

ExistingAnswer SteadixApp::existing_files(const QStringList&, const QString& question) {
    // A single video's name is typed: a typo must not cost the user a finished file, so "Tidak"
    // starts nothing. A list asks once, and "Tidak" skips the files whose names are taken.
    // "Ya" agrees to replace exactly the files that are there now; one put there later is kept.
    if (deps_.dialogs->ask_yes_no(this, app_name(), question)) {
        return ExistingAnswer::Replace;
    }
    return list_run_ ? ExistingAnswer::Skip : ExistingAnswer::Keep;
}

bool SteadixApp::room_agreed(qint64 bytes) {
    return _space_agreed(bytes);
}

bool SteadixApp::convert_again(const QString& question) {
    return deps_.dialogs->ask_yes_no(this, app_name(), question);
}

// ---- what the run tells -------------------------------------------------------------------

void SteadixApp::planned(const QueueRow&, const ExportPlan& plan) {
    if (!list_run_ && plan.proposed_name) {
        proposed_name_ = plan.name;
        out_name_var.set(plan.name);
    }
}

void SteadixApp::run_started() {
    if (!list_run_) {
        return;  // a single video looks busy once its encode starts
    }
    _fill_queue_list();
    _set_busy_ui(true);
    set_progress_value(0.0);
    pct_var.set(u"0%"_s);
    done_var.set(QString());
    verdict_var.set(QString());
    converting_since_ = run_since_;
    // The whole list is one job for the system: it must not sleep between files either.
    sleep_inhibitor_.acquire();
    _keep_list();  // with the choices it runs with
}

void SteadixApp::row_started(const QueueRow& row, const ExportPlan& plan, const QString& status) {
    converting_expect_ = plan.expect;
    converting_duration_ = row.source.duration;
    if (list_run_) {
        status_var.set(status);
        return;
    }
    _set_busy_ui(true);
    raise();
    activateWindow();
    set_progress_value(0.01);
    pct_var.set(u"1%"_s);
    status_var.set(status);
    done_var.set(QString());
    verdict_var.set(QString());
    converting_since_ = deps_.clock();
    // A long encode must not be cut by the system going to sleep.
    sleep_inhibitor_.acquire();
}

void SteadixApp::row_changed(const QueueRow& row) {
    _update_queue_row(row);
}

void SteadixApp::progress(const RunProgress& progress) {
    _show_progress(progress);
}

void SteadixApp::row_ended(const RowEnding& ending) {
    _keep_list();
    if (list_run_) {
        return;  // its row shows it; the run's end sums up
    }
    if (ending.message != nullptr) {
        single_ending_ = *ending.message;
    } else if (ending.row->state == QueueRow::State::Failed) {
        single_failure_ = ending.failure;
    } else if (ending.row->state == QueueRow::State::DoneBefore) {
        done_var.set(row_state_text(*ending.row));
        done_path_ = ending.row->output;
    }
}

void SteadixApp::run_ended(const RunSummary& summary) {
    if (list_run_) {
        _finish_queue(summary);
        return;
    }
    // A single export: its one ending, now that its run is over.
    if (single_ending_) {
        const WorkerMessage ending = std::move(*single_ending_);
        single_ending_.reset();
        std::visit(
            [this](const auto& message) {
                using Kind = std::remove_cvref_t<decltype(message)>;
                if constexpr (std::is_same_v<Kind, DoneMsg>) {
                    _on_done(message);
                } else if constexpr (std::is_same_v<Kind, ErrorMsg>) {
                    _on_error(message);
                } else if constexpr (std::is_same_v<Kind, CancelledMsg>) {
                    _on_cancelled(message);
                }
            },
            ending);
    } else if (!single_failure_.isEmpty()) {
        // Refused before it started: the window stays as it was.
        deps_.dialogs->error(this, app_name(), std::exchange(single_failure_, QString()));
    }
}

void SteadixApp::_finish_queue(const RunSummary& summary) {
    if (summary.cancelled) {
        // Batalkan stops the list: the files still waiting stay waiting, the finished stay.
        _set_busy_ui(false);
        status_var.set(STATUS_CANCELLED);
        outside_.show(std::nullopt);
        ui_.pick_btn->setFocus(Qt::OtherFocusReason);
        set_progress_value(0.0);
        pct_var.set(u"0%"_s);
        if (!summary.leftover.isEmpty()) {
            deps_.dialogs->warning(this, app_name(), leftover_text(summary.leftover));
        }
        _show_rows();
        return;
    }
    _set_busy_ui(false);
    set_progress_value(1.0);
    pct_var.set(u"100%"_s);
    status_var.set(STATUS_DONE);
    const QueueCounts& counts = summary.counts;
    const bool all_ready = counts.warning == 0 && counts.failed == 0;
    done_var.set((all_ready ? u"\u2713 "_s : u"\u26A0 "_s) + summary.text);
    done_path_ = *out_dir;
    // A list cut down to one video during the run becomes the single-video look now.
    _show_rows();
    _after_export(u"%1 file"_s.arg(counts.ready + counts.warning + counts.failed + counts.skipped +
                                   counts.done_before),
                  done_var.get());
    if (deps_.dialogs->export_done(this, u"Export Selesai"_s, summary.box_text, all_ready,
                                   summary.details)) {
        deps_.dialogs->show_in_folder(*out_dir);
    }
}

void SteadixApp::_cancel() {
    if (probing && probe_cancel_) {
        probe_cancel_->set();
    }
    if (!busy) {
        return;
    }
    cancel_flag->set();
    status_var.set(STATUS_CANCELLING);
}

void SteadixApp::_set_busy_ui(bool is_busy) {
    busy = is_busy;
    // What does nothing while an export runs looks so, to the eye and to a screen reader.
    enable_choices(ui_, is_busy, queue_mode());
    _update_preset_buttons();
    ui_.name_entry->setEnabled(!is_busy && !queue_mode());
    if (is_busy) {
        footer_.start();
        ui_.cancel_btn->setEnabled(true);
        // The focus must not fall to whatever is left enabled (the tip button).
        ui_.cancel_btn->setFocus(Qt::OtherFocusReason);
        outside_.show(0.0);
    } else {
        // Every ending comes through here: the system may sleep again.
        sleep_inhibitor_.release();
        footer_.rest();
        ui_.cancel_btn->setEnabled(false);
    }
    _refresh_export_state();
}

// ---- message pump -----------------------------------------------------------------------------

void SteadixApp::_poll_queue() {
    pump_.tick();
}

void SteadixApp::_handle(const UiMessage& message) {
    struct Dispatch {
        SteadixApp* app;
        void operator()(const ProgressMsg& m) const { app->_on_worker(m); }
        void operator()(const DoneMsg& m) const { app->_on_worker(m); }
        void operator()(const ErrorMsg& m) const { app->_on_worker(m); }
        void operator()(const CancelledMsg& m) const { app->_on_worker(m); }
        void operator()(const ProbeDoneMsg& m) const {
            app->_on_probe_done(m);
            // The kept list's offer that waited for this read comes now, before anything else.
            if (app->kept_waiting_) {
                app->_offer_kept_list();
            }
        }
        void operator()(const PreviewDoneMsg& m) const { app->_on_preview_done(m); }
        void operator()(const UpdateInfo& m) const { offer_update(*app->deps_.dialogs, app, m); }
    };
    std::visit(Dispatch{this}, message);
}

void SteadixApp::_on_worker(const WorkerMessage& message) {
    if (run_.running()) {
        run_.on_message(message);
        return;
    }
    // No run runs (a test speaks for a worker): shown as a single export's.
    if (const auto* progress = std::get_if<ProgressMsg>(&message)) {
        const double p = std::clamp(progress->fraction, 0.0, 1.0);
        _show_progress({p, p * converting_duration_, converting_duration_, p, progress->status});
    } else if (const auto* done = std::get_if<DoneMsg>(&message)) {
        _on_done(*done);
    } else if (const auto* error = std::get_if<ErrorMsg>(&message)) {
        _on_error(*error);
    } else if (const auto* cancelled = std::get_if<CancelledMsg>(&message)) {
        _on_cancelled(*cancelled);
    }
}

void SteadixApp::_show_progress(const RunProgress& progress) {
    // The bar, the percentage and the time left are the whole run's: the list's, or the file's.
    const double p = std::clamp(progress.fraction, 0.0, 1.0);
    const double elapsed_s = static_cast<double>(converting_since_.msecsTo(deps_.clock())) / 1000.0;
    footer_.show(progress, busy && p < 1.0, elapsed_s);
    if (busy) {
        outside_.show(p);
    }
}

void SteadixApp::_on_done(const DoneMsg& message) {
    _set_busy_ui(false);
    footer_.end(STATUS_DONE, true);
    show_verdict(ui_.verdict_label, verdict_var, message);
    done_path_ = message.path;
    done_report_ = message.report;
    done_expect_ = converting_expect_;
    ui_.verdict_label->set_clickable(message.report.has_value() && message.verdict.has_value());
    const DoneBox box = done_box(message, converting_duration_);
    done_var.set(box.done_line);
    _after_export(QFileInfo(message.path).fileName(),
                  message.verdict ? message.verdict->text : done_var.get());
    if (deps_.dialogs->export_done(this, box.title.isEmpty() ? app_name() : box.title, box.text,
                                   box.ready)) {
        deps_.dialogs->show_in_folder(message.path);
    }
}

void SteadixApp::_start_preview() {
    preview_->start(engine, probe, _shown_preset());
}

void SteadixApp::_fit_preview() {
    // The preview takes the band under the tip row that is left, up to its full height.
    preview_->fit(centralWidget(), ui_.sawer_btn,
                  [this] { return queue_mode() ? PREVIEW_HEIGHT_WITH_LIST : PREVIEW_HEIGHT; });
}

QString SteadixApp::_shown_preset() const {
    return probe && queue_mode() ? row_preset(*probe, preset) : preset;
}

void SteadixApp::_show_preview() {
    if (probe) {
        preview_->show(_shown_preset());
    }
}

void SteadixApp::_on_preview_done(const PreviewDoneMsg& message) {
    if (probe) {
        preview_->done(message, _shown_preset());
    }
}

void SteadixApp::_open_bitrate_plot() {
    if (done_report_ && !done_path_.isEmpty()) {
        open_bitrate_plot(this, *deps_.dialogs, *done_report_, done_expect_, verdict_var.get(),
                          done_path_);
    }
}

void SteadixApp::_after_export(const QString& name, const QString& verdict_line) {
    outside_.show(std::nullopt);
    // A user who looked elsewhere during a long encode hears that it is over.
    outside_.tell_ended(u"Export selesai: "_s + name, verdict_line);
    raise();
    activateWindow();
    // The next step is the result: its link, else choosing the next video.
    if (!done_path_.isEmpty() && ui_.done_label->isVisible()) {
        ui_.done_label->setFocus(Qt::OtherFocusReason);
    } else {
        ui_.pick_btn->setFocus(Qt::OtherFocusReason);
    }
}

void SteadixApp::_on_error(const ErrorMsg& message) {
    _set_busy_ui(false);
    status_var.set(STATUS_FAILED);
    // The taskbar shows the failure until the user has read why.
    outside_.fail();
    ui_.pick_btn->setFocus(Qt::OtherFocusReason);
    deps_.dialogs->error(this, app_name(), message.text,
                         details_text(u"FFmpeg"_s, message.tool_words, message.command));
    outside_.show(std::nullopt);
}

void SteadixApp::_on_cancelled(const CancelledMsg& message) {
    _set_busy_ui(false);
    footer_.end(STATUS_CANCELLED, false);
    outside_.show(std::nullopt);
    ui_.pick_btn->setFocus(Qt::OtherFocusReason);
    if (!message.leftover.isEmpty()) {
        deps_.dialogs->warning(this, app_name(), leftover_text(message.leftover));
    }
}

// ---- closing and dropping ---------------------------------------------------------------------

void SteadixApp::closeEvent(QCloseEvent* event) {
    if (close_now_ || !busy) {
        // A read in flight ends with the window, its ffprobe killed.
        if (probe_cancel_) {
            probe_cancel_->set();
        }
        _keep_list();
        event->accept();
        return;
    }
    // Already closing: the window goes as soon as the worker has tidied up.
    if (closing()) {
        event->ignore();
        return;
    }
    if (!deps_.dialogs->ask_yes_no(this, app_name(),
                                   u"Konversi masih berjalan. Batalkan dan tutup?"_s)) {
        event->ignore();
        return;
    }
    // The worker notices within a tenth of a second at any stage, kills ffmpeg or ffprobe and
    // removes the temporary file. The window waits for that without blocking: it keeps
    // painting and answering the system meanwhile.
    cancel_flag->set();
    status_var.set(STATUS_CANCELLING);
    closing_since_.start();
    event->ignore();
    _finish_close();
}

void SteadixApp::_finish_close() {
    const auto workers = run_.workers();
    const bool stopped = std::all_of(workers.begin(), workers.end(),
                                     [](const auto& worker) { return worker->wait_finished(0); });
    if (!stopped && !closing_since_.hasExpired(CLOSE_WAIT_MS)) {
        QTimer::singleShot(CLOSE_POLL_MS, this, &SteadixApp::_finish_close);
        return;
    }
    if (!stopped) {
        // A system that would not let the workers finish: remove what we can ourselves.
        for (const QString& temp : run_.running_temps()) {
            QFile::remove(temp);
        }
    }
    sleep_inhibitor_.release();
    close_now_ = true;
    close();
}

void SteadixApp::dragEnterEvent(QDragEnterEvent* event) {
    if (!busy && !probing && !local_paths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void SteadixApp::dropEvent(QDropEvent* event) {
    const QStringList paths = local_paths(event->mimeData());
    if (busy || probing || paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // Every dropped file is listed; a folder gives its video files.
    _open_videos(paths);
}

// ---- tip dialog -------------------------------------------------------------------------------

void SteadixApp::_open_sawer() {
    if (_sawer_open) {
        return;
    }
    _sawer_open = true;
    auto* popup =
        new QrisPopup(this, engine.qris_image_path(), QSize(_fixed_w, _fixed_h), &qris_cache_);
    connect(popup, &QObject::destroyed, this, [this] { _sawer_open = false; });
    popup->show();
}

}  // namespace steadix
