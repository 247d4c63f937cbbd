#include "steadix_app.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <system_error>
#include <thread>

#include "build_settings.h"
#include "export_rules.h"
#include "failure_reason.h"
#include "geometry.h"
#include "link_label.h"
#include "output_name.h"
#include "progress_rate.h"
#include "qris_popup.h"
#include "theme.h"
#include "toggle_switch.h"
#include "tool_location.h"
#include "update_client.h"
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

constexpr int PUMP_INTERVAL_MS = 80;
// Messages one tick handles at most; more wait for the next tick, which then comes at once, so a
// backlog never holds the window for long and is still worked off quickly.
constexpr int MAX_MESSAGES_PER_TICK = 64;
constexpr int UPDATE_CHECK_DELAY_MS = 600;
// Closing waits this long at most for a cancelled worker to stop ffmpeg and tidy up; the
// window keeps answering meanwhile, and looks every so often.
constexpr int CLOSE_WAIT_MS = 10000;
constexpr int CLOSE_POLL_MS = 20;

const QString STATUS_READY = u"Siap"_s;
const QString STATUS_CONVERTING = u"Mengonversi\u2026"_s;
const QString STATUS_CANCELLING = u"Membatalkan\u2026"_s;
const QString STATUS_DONE = u"Selesai"_s;
const QString STATUS_FAILED = u"Gagal konversi"_s;
const QString STATUS_CANCELLED = u"Dibatalkan"_s;

QString app_name() {
    return QString::fromUtf16(APP_NAME);
}

// A background thread that never holds the program open. Should the system refuse a thread,
// the work runs here instead: slower for the window, but nothing is lost.
void run_detached(const std::function<void()>& work) {
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

template <typename Label>
void bind_text(Bound<QString>& field, Label* label) {
    field.bind([label](const QString& text) { label->setText(text); });
}

// The local files among dropped addresses, in their order.
QStringList local_paths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

}  // namespace

// ---- start-up ---------------------------------------------------------------------------------

SteadixApp::SteadixApp(AppDeps deps)
    : deps_(std::move(deps)), sleep_inhibitor_(deps_.sleep_inhibitor) {
    if (!deps_.dialogs) {
        deps_.dialogs = std::make_shared<QtDialogs>();
    }
    if (!deps_.clock) {
        deps_.clock = [] { return QDateTime::currentDateTime(); };
    }
    if (!deps_.update_checker) {
        deps_.update_checker = [] {
            return check_update_in_helper(update_helper_path(app_dir()), APP_VERSION_CODE,
                                          QString::fromUtf16(APP_ID));
        };
    }

    setWindowTitle(u"%1  v%2"_s.arg(app_name(), APP_VERSION()));
    const QSize screen = screen_size(this);
    double factor = devicePixelRatioF();
    if (!(factor > 0.0)) {
        factor = 1.0;
    }
    const QPoint physical = window_position(screen, factor, QSize(_fixed_w, _fixed_h));
    // Qt places windows in logical units; the position was worked out in physical pixels.
    move(static_cast<int>(physical.x() / factor), static_cast<int>(physical.y() / factor));
    resize(_fixed_w, _fixed_h);
    setFixedSize(_fixed_w, _fixed_h);
    setAcceptDrops(true);

    engine = deps_.make_engine ? deps_.make_engine() : FfmpegEngine();
    last_folder = QDir(QDir::homePath()).filePath(u"Videos"_s);
    _wrap = std::max(220, _fixed_w - 48);

    ui_.setup_ui(this, _wrap, _fixed_w - 16);
    _wire();
    // The keyboard starts where a user does: choosing the video.
    ui_.pick_btn->setFocus();
    _set_busy_ui(false);
    _update_preset_buttons();
    _refresh_kf_buttons();

    QTimer::singleShot(PUMP_INTERVAL_MS, this, &SteadixApp::_poll_queue);
    QTimer::singleShot(UPDATE_CHECK_DELAY_MS, this, &SteadixApp::_check_update_async);

    if (!engine.ready()) {
        const QString folder = QDir::toNativeSeparators(QDir(app_dir()).filePath(u"ffmpeg/bin"_s));
        deps_.dialogs->error(
            this, app_name(),
            u"FFmpeg/ffprobe tidak ditemukan.\n\nLetakkan ffmpeg di folder:\n%1\n\n"
            u"Atau salin dari: D:\\Aplikasi Velmora Win\\ffmpeg"_s.arg(folder));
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

    bind_text(file_var, ui_.file_label);
    bind_text(meta_var, ui_.meta_label);
    bind_text(info_var, ui_.info_label);
    bind_text(out_dir_var, ui_.out_dir_label);
    bind_text(status_var, ui_.status_label);
    bind_text(pct_var, ui_.pct_label);
    bind_text(done_var, ui_.done_label);
    verdict_var.bind([this](const QString& text) {
        ui_.verdict_label->setText(text);
        ui_.verdict_label->setVisible(!text.isEmpty());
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
    connect(ui_.audio_switch, &QAbstractButton::toggled, this,
            [this](bool on) { audio_var.set_from_widget(on); });
}

// ---- source video, preset and keyframe controls ----------------------------------------------

void SteadixApp::_pick_video() {
    if (busy || probing) {
        return;
    }
    const QString path = deps_.dialogs->choose_file(
        this, u"Pilih Video"_s, QString(),
        u"Video (*.mp4 *.mkv *.mov *.avi *.webm *.m4v *.ts *.flv);;Semua file (*.*)"_s);
    if (!path.isEmpty()) {
        _open_video(path);
    }
}

void SteadixApp::_open_video(const QString& path) {
    if (busy || probing) {
        return;
    }
    if (!engine.ready()) {
        deps_.dialogs->error(this, app_name(), u"FFmpeg belum siap."_s);
        return;
    }
    _start_probe(path);
}

void SteadixApp::_start_probe(const QString& path) {
    // Off the UI thread: a source on a stalled share or a FIFO must not freeze the window.
    probing = true;
    meta_before_probe_ = meta_var.get();
    meta_var.set(u"Membaca video\u2026"_s);
    _refresh_export_state();
    auto queue = ui_queue;
    const FfmpegEngine reader = engine;
    const int timeout_ms = deps_.probe_timeout_ms;
    run_detached([queue, reader, path, timeout_ms] {
        queue->post(UiMessage(ProbeDoneMsg{path, reader.probe(path, timeout_ms)}));
    });
}

void SteadixApp::_on_probe_done(const ProbeDoneMsg& message) {
    probing = false;
    if (!message.result || !message.result->has_video) {
        meta_var.set(meta_before_probe_);
        _refresh_export_state();
        const QString why =
            message.result ? u"File ini tidak berisi video."_s : message.result.error();
        deps_.dialogs->error(this, app_name(), u"Gagal baca video:\n"_s + why);
        return;
    }
    probe = *message.result;
    file_var.set(QFileInfo(message.path).fileName());
    preset = probe->suggested_preset();
    _update_preset_buttons();
    info_var.set(info_line(*probe));
    meta_var.set(ready_meta_line(preset));
    done_var.set(QString());
    verdict_var.set(QString());
    audio_var.set(probe->has_audio);
    proposed_name_ = _suggested_out_name();
    out_name_var.set(proposed_name_);
    _refresh_export_state();
}

void SteadixApp::_clear_video() {
    if (busy || probing) {
        return;
    }
    probe.reset();
    file_var.set(u"Belum ada video"_s);
    info_var.set(QString());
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
    if (key == u"1080" && probe && !probe->is_1080_or_higher()) {
        return refuse();
    }
    preset = key;
    _update_preset_buttons();
    // A proposal the user left alone follows the preset, so the file is never named for the
    // other one; a name they typed is theirs.
    if (probe && out_name_var.get() == proposed_name_) {
        proposed_name_ = _suggested_out_name();
        out_name_var.set(proposed_name_);
        meta_var.set(ready_meta_line(preset));
    }
}

void SteadixApp::_update_preset_buttons() {
    const bool allow_1080 = probe && probe->is_1080_or_higher();
    ui_.preset_label->setText(QString::fromUtf16(preset_for(preset).label));
    (preset == u"720" ? ui_.btn_720 : ui_.btn_1080)->setChecked(true);
    // Unselected, 720 always reads in TEXT; 1080 only when it can be chosen for this video.
    ui_.btn_1080->setProperty("dim", !allow_1080);
    restyle(ui_.btn_1080);
    if (probe && !allow_1080) {
        ui_.btn_1080->setText(u"1080 \u00B7 sumber 720"_s);
        ui_.btn_1080->setEnabled(false);
    } else {
        ui_.btn_1080->setText(preset_caption(PRESETS[1]));
        ui_.btn_1080->setEnabled(true);
    }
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
    out_dir = chosen;
    last_folder = chosen;
    out_dir_var.set(QDir::toNativeSeparators(chosen));
    ui_.out_dir_label->setProperty("tone", u"text"_s);
    restyle(ui_.out_dir_label);
    _refresh_export_state();
}

void SteadixApp::_open_export() {
    if (busy || probing || !probe || !out_dir) {
        deps_.dialogs->warning(this, app_name(), u"Pilih video dan folder output dulu."_s);
        return;
    }
    const ExportRequest request{*probe,
                                {preset, keyframe_sec, audio_var.get()},
                                *out_dir,
                                out_name_var.get(),
                                deps_.clock()};
    const auto plan = plan_export(engine, request);
    if (!plan) {
        deps_.dialogs->error(this, app_name(), plan.error());
        return;
    }
    if (plan->proposed_name) {
        proposed_name_ = plan->name;
        out_name_var.set(plan->name);
    }
    // The name is typed: a typo must not cost the user a finished file. "Ya" agrees to replace
    // exactly the file that is there now; one put there later is kept.
    if (plan->existing &&
        !deps_.dialogs->ask_yes_no(
            this, app_name(), u"File sudah ada:\n%1\nTimpa file ini?"_s.arg(plan->final_path))) {
        return;
    }
    auto prepared = prepare_export(engine, *plan, plan->existing.has_value());
    if (!prepared) {
        deps_.dialogs->error(this, app_name(), prepared.error());
        return;
    }
    _start_convert(std::move(*prepared));
}

void SteadixApp::_start_convert(PreparedExport prepared) {
    cancel_flag->clear();
    _set_busy_ui(true);
    raise();
    activateWindow();

    set_progress_value(0.01);
    pct_var.set(u"1%"_s);
    status_var.set(STATUS_CONVERTING);
    done_var.set(QString());
    verdict_var.set(QString());

    converting_temp_ = prepared.job.temp_path;
    converting_duration_ = prepared.job.duration;
    converting_since_ = deps_.clock();
    // A long encode must not be cut by the system going to sleep.
    sleep_inhibitor_.acquire();
    // The worker holds its own references, so it never outlives what it posts to.
    auto queue = ui_queue;
    worker_ = start_export_thread(std::move(prepared), cancel_flag, [queue](WorkerMessage message) {
        std::visit([&queue](auto&& m) { queue->post(UiMessage(std::move(m))); },
                   std::move(message));
    });
}

void SteadixApp::_cancel() {
    if (!busy) {
        return;
    }
    cancel_flag->set();
    status_var.set(STATUS_CANCELLING);
}

void SteadixApp::_set_busy_ui(bool is_busy) {
    busy = is_busy;
    ui_.browse_btn->setEnabled(!is_busy);
    ui_.name_entry->setEnabled(!is_busy);
    if (is_busy) {
        status_var.set(STATUS_CONVERTING);
        pct_var.set(u"0%"_s);
        ui_.cancel_btn->setEnabled(true);
    } else {
        // Every ending comes through here: the system may sleep again.
        sleep_inhibitor_.release();
        const QString& now = status_var.get();
        if (now != STATUS_DONE && now != STATUS_FAILED && now != STATUS_CANCELLED) {
            status_var.set(STATUS_READY);
            pct_var.set(QString());
            set_progress_value(0.0);
        }
        ui_.cancel_btn->setEnabled(false);
    }
    _refresh_export_state();
}

double SteadixApp::progress_value() const {
    return static_cast<double>(ui_.progress->value()) / PROGRESS_STEPS;
}

void SteadixApp::set_progress_value(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    ui_.progress->setValue(static_cast<int>(clamped * PROGRESS_STEPS + 0.5));
}

// ---- message pump -----------------------------------------------------------------------------

void SteadixApp::_poll_queue() {
    if (on_tick) {
        on_tick();
    }
    // Once closing is agreed, what the worker still says is not shown: the window is going.
    for (int handled = 0; !closing() && handled < MAX_MESSAGES_PER_TICK; ++handled) {
        auto message = ui_queue->try_take();
        if (!message) {
            break;
        }
        _handle(*message);
    }
    const bool backlog = !closing() && !ui_queue->empty();
    QTimer::singleShot(backlog ? 0 : PUMP_INTERVAL_MS, this, &SteadixApp::_poll_queue);
}

void SteadixApp::_handle(const UiMessage& message) {
    struct Dispatch {
        SteadixApp* app;
        void operator()(const ProgressMsg& m) const { app->_on_progress(m); }
        void operator()(const DoneMsg& m) const { app->_on_done(m); }
        void operator()(const ErrorMsg& m) const { app->_on_error(m); }
        void operator()(const CancelledMsg& m) const { app->_on_cancelled(m); }
        void operator()(const ProbeDoneMsg& m) const { app->_on_probe_done(m); }
        void operator()(const UpdateInfo& m) const { app->_on_update(m); }
    };
    std::visit(Dispatch{this}, message);
}

void SteadixApp::_on_progress(const ProgressMsg& message) {
    const double p = std::clamp(message.fraction, 0.0, 1.0);
    set_progress_value(p);
    // Truncated, never rounded up: 0.29 shows 28% when 0.29 x 100 computes to 28.999...
    const QString percent = u"%1%"_s.arg(static_cast<int>(p * 100));
    const double elapsed_s = static_cast<double>(converting_since_.msecsTo(deps_.clock())) / 1000.0;
    const bool running = busy && p < 1.0;
    pct_var.set(running
                    ? with_progress_rate(percent, progress_rate(p * converting_duration_, elapsed_s,
                                                                converting_duration_))
                    : percent);
    status_var.set(message.status);
}

void SteadixApp::_on_done(const DoneMsg& message) {
    _set_busy_ui(false);
    set_progress_value(1.0);
    pct_var.set(u"100%"_s);
    status_var.set(STATUS_DONE);
    _show_verdict(message);
    // Another file took the name while the encode ran: it stays, and ours is beside it.
    const QString renamed =
        message.wanted_path.isEmpty()
            ? QString()
            : u"\n\nNama %1 sudah dipakai file lain selama export, jadi hasil disimpan sebagai %2."_s
                  .arg(QFileInfo(message.wanted_path).fileName(),
                       QFileInfo(message.path).fileName());
    if (message.unverified) {
        // Kept: nothing proved it wrong, but nothing proved it right either.
        done_var.set(u"\u26A0 Tersimpan, tetapi belum bisa diperiksa: "_s + message.path);
        deps_.dialogs->warning(
            this, app_name(),
            u"Tersimpan, tetapi belum bisa diperiksa: %1\n\nFile tersimpan:\n%2"_s.arg(
                message.unverified->text, message.path) +
                renamed);
    } else if (message.short_duration) {
        // Not a plain success: most of the source may be missing from the file.
        done_var.set(u"\u26A0 Tersimpan sebagian: "_s + message.path);
        deps_.dialogs->warning(
            this, app_name(),
            cut_short_text(message.path, converting_duration_, *message.short_duration) + renamed);
    } else {
        done_var.set(u"\u2713 Tersimpan: "_s + message.path);
        deps_.dialogs->information(this, u"Export Selesai"_s,
                                   u"File tersimpan:\n"_s + message.path + renamed);
    }
    raise();
    activateWindow();
}

void SteadixApp::_show_verdict(const DoneMsg& message) {
    if (message.unverified) {
        ui_.verdict_label->setProperty("tone", u"danger"_s);
        restyle(ui_.verdict_label);
        verdict_var.set(check_failed_text(*message.unverified));
        return;
    }
    if (!message.verdict) {
        verdict_var.set(QString());
        return;
    }
    ui_.verdict_label->setProperty("tone", message.verdict->ready ? u"accent"_s : u"danger"_s);
    restyle(ui_.verdict_label);
    verdict_var.set(message.verdict->text);
}

void SteadixApp::_on_error(const ErrorMsg& message) {
    _set_busy_ui(false);
    status_var.set(STATUS_FAILED);
    deps_.dialogs->error(this, app_name(), message.text);
}

void SteadixApp::_on_cancelled(const CancelledMsg& message) {
    _set_busy_ui(false);
    status_var.set(STATUS_CANCELLED);
    set_progress_value(0.0);
    pct_var.set(u"0%"_s);
    if (!message.leftover.isEmpty()) {
        deps_.dialogs->warning(this, app_name(),
                               u"File sementara tidak bisa dihapus:\n"_s + message.leftover);
    }
}

// ---- update check -----------------------------------------------------------------------------

void SteadixApp::_check_update_async() {
    auto queue = ui_queue;
    auto checker = deps_.update_checker;
    // Detached: the program never waits for the network when the window closes.
    run_detached([queue, checker] {
        if (auto info = checker()) {
            queue->post(UiMessage(std::move(*info)));
        }
    });
}

void SteadixApp::_on_update(const UpdateInfo& info) {
    // Saying yes only opens a page.
    if (deps_.dialogs->ask_yes_no(this, u"Update Steadix"_s,
                                  update_prompt_text(info.version, info.changelog),
                                  Dialogs::Default::Yes) &&
        !info.download_url.isEmpty()) {
        deps_.dialogs->open_url(QUrl(info.download_url));
    }
}

// ---- closing and dropping ---------------------------------------------------------------------

void SteadixApp::closeEvent(QCloseEvent* event) {
    if (close_now_ || !busy) {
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
    const bool stopped = !worker_ || worker_->wait_finished(0);
    if (!stopped && !closing_since_.hasExpired(CLOSE_WAIT_MS)) {
        QTimer::singleShot(CLOSE_POLL_MS, this, &SteadixApp::_finish_close);
        return;
    }
    if (!stopped && !converting_temp_.isEmpty()) {
        // A system that would not let the worker finish: remove what we can ourselves.
        QFile::remove(converting_temp_);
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
    // One video at a time: the first file among what was dropped; folders are passed over.
    const auto file = std::find_if(paths.begin(), paths.end(),
                                   [](const QString& p) { return QFileInfo(p).isFile(); });
    if (busy || probing || paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    if (file == paths.end()) {
        deps_.dialogs->warning(this, app_name(),
                               u"Seret satu file video, bukan folder: Steadix mengonversi satu "
                               u"video setiap kali."_s);
        return;
    }
    _open_video(*file);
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

// ---- screen -----------------------------------------------------------------------------------

QSize screen_size(QWidget* widget) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QScreen* screen = widget != nullptr && widget->screen() != nullptr
                          ? widget->screen()
                          : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {0, 0};
    }
    const double ratio = screen->devicePixelRatio();
    const QSize logical = screen->geometry().size();
    return {static_cast<int>(logical.width() * ratio + 0.5),
            static_cast<int>(logical.height() * ratio + 0.5)};
}

}  // namespace steadix
