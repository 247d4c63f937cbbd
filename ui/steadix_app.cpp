#include "steadix_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "build_settings.h"
#include "export_rules.h"
#include "failure_reason.h"
#include "geometry.h"
#include "palette.h"
#include "qris_popup.h"
#include "styles.h"
#include "toggle_switch.h"
#include "update_check.h"
#include "wrap_label.h"

namespace steadix {

QString WEB_URL() {
    return QString::fromUtf16(settings::WEB_URL);
}
QString FB_URL() {
    return QString::fromUtf16(settings::FB_URL);
}

namespace {

constexpr int PUMP_INTERVAL_MS = 80;
constexpr int UPDATE_CHECK_DELAY_MS = 600;
constexpr int PROGRESS_STEPS = 1000;
constexpr int CLOSE_WAIT_MS = 10000;

const QString STATUS_READY = QStringLiteral("Siap");
const QString STATUS_CONVERTING = QStringLiteral("Mengonversi\u2026");
const QString STATUS_CANCELLING = QStringLiteral("Membatalkan\u2026");
const QString STATUS_DONE = QStringLiteral("Selesai");
const QString STATUS_FAILED = QStringLiteral("Gagal konversi");
const QString STATUS_CANCELLED = QStringLiteral("Dibatalkan");

QString app_name() {
    return QString::fromUtf16(APP_NAME);
}

// A background thread that never holds the program open. Should the system refuse a thread,
// the work runs here instead: slower for the window, but nothing is lost.
void run_detached(std::function<void()> work) {
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}

QFrame* make_panel(const QString& name, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3;"
                                        " border-radius: 6px; }")
                             .arg(name, colour(PANEL), colour(PANEL_LINE)));
    return panel;
}

QFrame* make_area(const QString& name, QWidget* parent) {
    auto* area = new QFrame(parent);
    area->setObjectName(name);
    area->setStyleSheet(
        QStringLiteral("QFrame#%1 { background-color: %2; }").arg(name, colour(BG)));
    return area;
}

// Adds `item` to a column with horizontal margin h and vertical margins top/bottom.
QHBoxLayout* padded_row(QVBoxLayout* column, int h, int top, int bottom) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(h, top, h, bottom);
    row->setSpacing(0);
    column->addLayout(row);
    return row;
}

// A column of widgets filling `owner`, inside the given margins, with no spacing of its own.
QVBoxLayout* column_in(QWidget* owner, int h, int top, int bottom) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(h, top, h, bottom);
    column->setSpacing(0);
    return column;
}

void bind_label(Bound<QString>& field, QLabel* label) {
    field.bind([label](const QString& text) { label->setText(text); });
}

void bind_label(Bound<QString>& field, WrapLabel* label) {
    field.bind([label](const QString& text) { label->setText(text); });
}

WrapLabel* make_wrap_label(int wrap, const char16_t* text_colour, int font_size, bool bold,
                           QWidget* parent) {
    auto* label = new WrapLabel(wrap, parent);
    label->setFont(ui_font(font_size, bold));
    label->set_colour(colour(text_colour));
    return label;
}

void use_dark_theme() {
    // The toolkit's dark appearance with a dark-blue accent: everything the window does not
    // colour itself, message boxes and choosers included.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor window(colour(THEME_WINDOW));
    const QColor text(colour(THEME_TEXT));
    const QColor button(colour(THEME_BUTTON));
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(0x1D, 0x1E, 0x1E));
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::PlaceholderText, colour(TEXT_DIM));
    dark.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, button);
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, colour(SKY));
    dark.setColor(QPalette::Disabled, QPalette::Text, colour(THEME_DISABLED_TEXT));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, colour(THEME_DISABLED_TEXT));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, colour(THEME_DISABLED_TEXT));
    QApplication::setPalette(dark);
}

}  // namespace

// ---- screen ---------------------------------------------------------------------------------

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

// ---- LinkLabel ----------------------------------------------------------------------------

LinkLabel::LinkLabel(const QString& text, std::function<void()> on_click, QWidget* parent)
    : QLabel(text, parent), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && on_click_) {
        on_click_();
    }
    QLabel::mousePressEvent(event);
}

// ---- SteadixApp ---------------------------------------------------------------------------

SteadixApp::SteadixApp(AppDeps deps) : deps_(std::move(deps)) {
    if (!deps_.dialogs) {
        deps_.dialogs = std::make_shared<QtDialogs>();
    }
    if (!deps_.clock) {
        deps_.clock = [] { return QDateTime::currentDateTime(); };
    }
    if (!deps_.update_checker) {
        deps_.update_checker = [] {
            return check_update(APP_VERSION_CODE, QString::fromUtf16(APP_ID));
        };
    }

    setWindowTitle(QStringLiteral("%1  v%2").arg(app_name(), QString::fromUtf16(APP_VERSION)));
    use_dark_theme();
    setObjectName(QStringLiteral("steadix_main"));
    setStyleSheet(
        QStringLiteral("QMainWindow#steadix_main { background-color: %1; }").arg(colour(BG)));

    const QSize screen = screen_size(this);
    _fixed_w = 420;
    _fixed_h = 520;
    double factor = devicePixelRatioF();
    if (!(factor > 0.0)) {
        factor = 1.0;
    }
    const QPoint physical = window_position(screen, factor, QSize(_fixed_w, _fixed_h));
    // Qt places windows in logical units; the position was worked out in physical pixels.
    move(static_cast<int>(physical.x() / factor), static_cast<int>(physical.y() / factor));
    resize(_fixed_w, _fixed_h);
    setFixedSize(_fixed_w, _fixed_h);

    engine = deps_.make_engine ? deps_.make_engine() : FfmpegEngine();
    last_folder = QDir(QDir::homePath()).filePath(QStringLiteral("Videos"));
    _wrap = std::max(220, _fixed_w - 48);

    _build_ui();

    QTimer::singleShot(PUMP_INTERVAL_MS, this, &SteadixApp::_poll_queue);
    QTimer::singleShot(UPDATE_CHECK_DELAY_MS, this, &SteadixApp::_check_update_async);

    if (!engine.ready()) {
        const QString folder =
            QDir::toNativeSeparators(QDir(app_dir()).filePath(QStringLiteral("ffmpeg/bin")));
        deps_.dialogs->error(
            this, app_name(),
            QStringLiteral("FFmpeg/ffprobe tidak ditemukan.\n\nLetakkan ffmpeg di folder:\n%1\n\n"
                           "Atau salin dari: D:\\Aplikasi Velmora Win\\ffmpeg")
                .arg(folder));
    }
}

SteadixApp::~SteadixApp() = default;

void SteadixApp::_build_ui() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    central->setStyleSheet(
        QStringLiteral("QWidget#central { background-color: %1; }").arg(colour(BG)));
    setCentralWidget(central);
    auto* column = column_in(central, 0, 0, 0);

    // Header: name, version and byline on the left; "GRATIS" and the web label on the right.
    auto* header = make_area(QStringLiteral("header"), central);
    column->addWidget(header);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(8, 6, 8, 0);
    header_row->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(0);
    title_row->addWidget(make_label(app_name(), ACCENT, 15, true, header), 0, Qt::AlignBottom);
    auto* version = make_label(QStringLiteral(" v%1").arg(QString::fromUtf16(APP_VERSION)), ACCENT,
                               9, true, header);
    version->setObjectName(QStringLiteral("version_label"));
    title_row->addWidget(version, 0, Qt::AlignBottom);
    title_row->addStretch(1);
    left->addLayout(title_row);
    auto* byline = new LinkLabel(
        QStringLiteral("By Korvane \u00B7 YouTube Live"),
        [this] { deps_.dialogs->open_url(QUrl(FB_URL())); }, header);
    byline->setObjectName(QStringLiteral("byline"));
    byline->setFont(ui_font(9, true));
    set_label_colour(byline, SKY);
    left->addWidget(byline, 0, Qt::AlignLeft);
    header_row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(make_label(QStringLiteral("GRATIS"), GRATIS_TEXT, 10, true, header), 0,
                     Qt::AlignRight);
    auto* web = new LinkLabel(
        QString::fromUtf16(settings::WEB_LABEL),
        [this] { deps_.dialogs->open_url(QUrl(WEB_URL())); }, header);
    web->setObjectName(QStringLiteral("web_label"));
    web->setFont(ui_font(8, true));
    set_label_colour(web, ACCENT);
    right->addWidget(web, 0, Qt::AlignRight);
    right->addStretch(1);
    header_row->addLayout(right, 0);

    // Body: the video panel and the CBR target panel.
    auto* body = make_area(QStringLiteral("body"), central);
    column->addWidget(body);
    auto* body_column = column_in(body, 8, 4, 0);

    auto* video_panel = make_panel(QStringLiteral("video_panel"), body);
    body_column->addWidget(video_panel);
    body_column->addSpacing(4);
    auto* video = column_in(video_panel, 1, 1, 1);
    _file_label = make_wrap_label(_wrap, TEXT, 11, true, video_panel);
    _file_label->setObjectName(QStringLiteral("file_label"));
    bind_label(file_var, _file_label);
    auto* file_row = padded_row(video, 8, 4, 0);
    file_row->addWidget(_file_label, 0, Qt::AlignLeft | Qt::AlignTop);
    file_row->addStretch(1);
    auto* meta = make_label(QString(), TEXT_DIM, 9, false, video_panel);
    meta->setObjectName(QStringLiteral("meta_label"));
    bind_label(meta_var, meta);
    padded_row(video, 8, 0, 2)->addWidget(meta, 0, Qt::AlignLeft);
    auto* buttons = padded_row(video, 8, 0, 4);
    auto* pick = make_button(QStringLiteral("Pilih Video"), {ACCENT, ON_ACCENT, 0, ACCENT},
                             ACCENT_HOVER, 11, true, video_panel);
    pick->setObjectName(QStringLiteral("pick_btn"));
    pick->setFixedHeight(26);
    connect(pick, &QPushButton::clicked, this, &SteadixApp::_pick_video);
    buttons->addWidget(pick, 1);
    buttons->addSpacing(5);
    auto* clear = make_button(QStringLiteral("Hapus"), unselected_look(TEXT_DIM), PANEL_HOVER, 10,
                              false, video_panel);
    clear->setObjectName(QStringLiteral("clear_btn"));
    clear->setFixedSize(60, 26);
    connect(clear, &QPushButton::clicked, this, &SteadixApp::_clear_video);
    buttons->addWidget(clear, 0);
    _info_label = make_label(QString(), TEXT_DIM, 9, false, video_panel);
    _info_label->setObjectName(QStringLiteral("info_label"));
    bind_label(info_var, _info_label);
    padded_row(video, 8, 0, 4)->addWidget(_info_label, 0, Qt::AlignLeft);

    auto* settings_panel = make_panel(QStringLiteral("settings_panel"), body);
    body_column->addWidget(settings_panel);
    auto* settings_column = column_in(settings_panel, 1, 1, 1);
    auto* head = padded_row(settings_column, 8, 4, 0);
    head->addWidget(make_label(QStringLiteral("Target CBR"), ACCENT, 10, true, settings_panel));
    head->addStretch(1);
    preset_label =
        make_label(QString::fromUtf16(PRESETS[0].label), TEXT_DIM, 9, false, settings_panel);
    preset_label->setObjectName(QStringLiteral("preset_label"));
    head->addWidget(preset_label);
    auto* presets = padded_row(settings_column, 8, 2, 2);
    btn_720 = make_button(QStringLiteral("720 \u00B7 2500 \u00B7 30"), selected_look(),
                          ACCENT_HOVER, 10, true, settings_panel);
    btn_720->setObjectName(QStringLiteral("btn_720"));
    btn_720->setFixedHeight(26);
    connect(btn_720, &QPushButton::clicked, this, [this] { _set_preset(QStringLiteral("720")); });
    presets->addWidget(btn_720, 1);
    presets->addSpacing(5);
    btn_1080 = make_button(QStringLiteral("1080 \u00B7 6500 \u00B7 30"), unselected_look(TEXT),
                           PANEL_HOVER, 10, true, settings_panel);
    btn_1080->setObjectName(QStringLiteral("btn_1080"));
    btn_1080->setFixedHeight(26);
    connect(btn_1080, &QPushButton::clicked, this, [this] { _set_preset(QStringLiteral("1080")); });
    presets->addWidget(btn_1080, 1);
    auto* kf_row = padded_row(settings_column, 8, 0, 5);
    kf_row->addWidget(make_label(QStringLiteral("KF"), ACCENT, 10, true, settings_panel));
    kf_row->addSpacing(4);
    for (const int key : {1, 2, 3, 4}) {
        const QString text = key == 2 ? QStringLiteral("2\u2605") : QStringLiteral("%1s").arg(key);
        auto* button = make_button(text, {THEME_BUTTON, THEME_TEXT, 0, THEME_BUTTON},
                                   THEME_BUTTON_HOVER, 9, false, settings_panel);
        button->setObjectName(QStringLiteral("kf_%1").arg(key));
        button->setFixedSize(40, 22);
        connect(button, &QPushButton::clicked, this, [this, key] { _set_keyframe(key); });
        kf_row->addWidget(button);
        kf_row->addSpacing(3);
        kf_buttons[key] = button;
    }
    kf_row->addStretch(1);
    _refresh_kf_buttons();

    // Footer: name, folder, audio and export, the progress panel, the done line, the tip row.
    _footer = make_area(QStringLiteral("footer"), central);
    column->addWidget(_footer);
    auto* footer = column_in(_footer, 8, 4, 6);

    auto* name_row = padded_row(footer, 0, 0, 3);
    auto* name_caption = make_label(QStringLiteral("Nama"), ACCENT, 9, true, _footer);
    name_caption->setFixedWidth(48);
    name_row->addWidget(name_caption);
    name_entry = new QLineEdit(_footer);
    name_entry->setObjectName(QStringLiteral("name_entry"));
    name_entry->setPlaceholderText(QStringLiteral("nama file"));
    name_entry->setFont(ui_font(10));
    name_entry->setFixedHeight(24);
    name_entry->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: %1; border: 2px solid %2; color: %3;"
                       " border-radius: 6px; padding: 0px 4px; }"
                       "QLineEdit:disabled { color: %4; }")
            .arg(colour(PANEL), colour(PANEL_LINE), colour(TEXT), colour(TEXT_DIM)));
    out_name_var.bind([this](const QString& text) {
        if (name_entry->text() != text) {
            name_entry->setText(text);
        }
    });
    connect(name_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { out_name_var.set_from_widget(text); });
    name_row->addWidget(name_entry, 1);
    name_row->addSpacing(4);
    name_row->addWidget(make_label(QStringLiteral(".mp4"), TEXT_DIM, 9, false, _footer));

    auto* folder_row = padded_row(footer, 0, 0, 4);
    auto* folder_caption = make_label(QStringLiteral("Folder*"), ACCENT, 9, true, _footer);
    folder_caption->setFixedWidth(48);
    folder_row->addWidget(folder_caption, 0, Qt::AlignLeft | Qt::AlignVCenter);
    _out_dir_label = make_wrap_label(std::max(140, _wrap - 120), TEXT_DIM, 9, false, _footer);
    _out_dir_label->setObjectName(QStringLiteral("out_dir_label"));
    bind_label(out_dir_var, _out_dir_label);
    folder_row->addWidget(_out_dir_label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    folder_row->addStretch(1);
    folder_row->addSpacing(4);
    browse_btn = make_button(QStringLiteral("Browse"), {PANEL, ACCENT, 1, ACCENT}, PANEL_HOVER, 10,
                             true, _footer);
    browse_btn->setObjectName(QStringLiteral("browse_btn"));
    browse_btn->setFixedSize(70, 24);
    connect(browse_btn, &QPushButton::clicked, this, &SteadixApp::_pick_out_dir);
    folder_row->addWidget(browse_btn, 0, Qt::AlignVCenter);

    auto* action_row = padded_row(footer, 0, 0, 0);
    audio_switch = new ToggleSwitch(QStringLiteral("Audio AAC 160k"), _footer);
    audio_switch->setObjectName(QStringLiteral("audio_switch"));
    audio_switch->setFont(ui_font(9));
    audio_switch->set_colours(colour(ACCENT), colour(ON_ACCENT), colour(THEME_SWITCH_OFF),
                              colour(THEME_SWITCH_KNOB_OFF), colour(TEXT));
    audio_var.bind([this](const bool& on) {
        if (audio_switch->isChecked() != on) {
            audio_switch->setChecked(on);
        }
    });
    connect(audio_switch, &QAbstractButton::toggled, this,
            [this](bool on) { audio_var.set_from_widget(on); });
    action_row->addWidget(audio_switch, 0, Qt::AlignVCenter);
    action_row->addStretch(1);
    export_btn = make_button(QStringLiteral("EXPORT"), {ACCENT, ON_ACCENT, 0, ACCENT}, ACCENT_HOVER,
                             11, true, _footer);
    export_btn->setObjectName(QStringLiteral("export_btn"));
    export_btn->setFixedSize(100, 28);
    export_btn->setEnabled(false);
    connect(export_btn, &QPushButton::clicked, this, &SteadixApp::_open_export);
    action_row->addWidget(export_btn);

    footer->addSpacing(6);
    progress_frame = make_panel(QStringLiteral("progress_frame"), _footer);
    footer->addWidget(progress_frame);
    auto* progress_column = column_in(progress_frame, 1, 1, 1);
    auto* status_row = padded_row(progress_column, 6, 4, 1);
    auto* status = make_label(QString(), TEXT, 9, false, progress_frame);
    status->setObjectName(QStringLiteral("status_label"));
    bind_label(status_var, status);
    status_row->addWidget(status);
    status_row->addStretch(1);
    auto* pct = make_label(QString(), PERCENT_TEXT, 10, true, progress_frame);
    pct->setObjectName(QStringLiteral("pct_label"));
    bind_label(pct_var, pct);
    status_row->addWidget(pct);
    progress = new QProgressBar(progress_frame);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, PROGRESS_STEPS);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    progress->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: %1; border: 0px; border-radius: 3px; }"
                       "QProgressBar::chunk { background-color: %2; border-radius: 3px; }")
            .arg(colour(PROGRESS_TRACK), colour(PROGRESS_B)));
    padded_row(progress_column, 6, 0, 2)->addWidget(progress);
    cancel_btn = make_button(QStringLiteral("Batalkan"), {PANEL, DANGER, 1, DANGER}, DANGER_HOVER,
                             9, false, progress_frame);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn->setFixedSize(80, 22);
    connect(cancel_btn, &QPushButton::clicked, this, &SteadixApp::_cancel);
    padded_row(progress_column, 6, 0, 4)->addWidget(cancel_btn, 0, Qt::AlignLeft);

    // The saved path can be long; it wraps across the footer's width.
    _done_label = make_wrap_label(_fixed_w - 16, ACCENT, 8, false, _footer);
    _done_label->setObjectName(QStringLiteral("done_label"));
    bind_label(done_var, _done_label);
    auto* done_row = padded_row(footer, 0, 2, 0);
    done_row->addWidget(_done_label, 0, Qt::AlignLeft);
    done_row->addStretch(1);

    auto* tip_row = padded_row(footer, 0, 4, 0);
    tip_row->addWidget(make_label(QStringLiteral("Gunakan Aplikasi ini Dengan Bijak"), TEXT_DIM, 9,
                                  false, _footer),
                       0, Qt::AlignVCenter);
    tip_row->addStretch(1);
    sawer_btn = make_button(QStringLiteral("Sawer"), {ACCENT, ON_ACCENT, 0, ACCENT}, ACCENT_HOVER,
                            10, true, _footer);
    sawer_btn->setObjectName(QStringLiteral("sawer_btn"));
    sawer_btn->setFixedSize(70, 24);
    connect(sawer_btn, &QPushButton::clicked, this, &SteadixApp::_open_sawer);
    tip_row->addWidget(sawer_btn);

    column->addStretch(1);

    _set_busy_ui(false);
    _update_preset_buttons();
}

// ---- source video, preset and keyframe controls --------------------------------------------

void SteadixApp::_pick_video() {
    if (busy || probing) {
        return;
    }
    const QString path = deps_.dialogs->choose_file(
        this, QStringLiteral("Pilih Video"), QString(),
        QStringLiteral(
            "Video (*.mp4 *.mkv *.mov *.avi *.webm *.m4v *.ts *.flv);;Semua file (*.*)"));
    if (path.isEmpty()) {
        return;
    }
    if (!engine.ready()) {
        deps_.dialogs->error(this, app_name(), QStringLiteral("FFmpeg belum siap."));
        return;
    }
    _start_probe(path);
}

void SteadixApp::_start_probe(const QString& path) {
    // Off the UI thread: a source on a stalled share or a FIFO must not freeze the window.
    probing = true;
    meta_before_probe_ = meta_var.get();
    meta_var.set(QStringLiteral("Membaca video\u2026"));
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
        const QString why = message.result ? QStringLiteral("File ini tidak berisi video.")
                                           : message.result.error();
        deps_.dialogs->error(this, app_name(), QStringLiteral("Gagal baca video:\n%1").arg(why));
        return;
    }
    probe = *message.result;
    file_var.set(QFileInfo(message.path).fileName());
    preset = probe->suggested_preset();
    _update_preset_buttons();
    info_var.set(info_line(*probe));
    meta_var.set(ready_meta_line(preset));
    done_var.set(QString());
    audio_var.set(probe->has_audio);
    out_name_var.set(_suggested_out_name());
    _refresh_export_state();
}

void SteadixApp::_clear_video() {
    if (busy || probing) {
        return;
    }
    probe.reset();
    file_var.set(QStringLiteral("Belum ada video"));
    info_var.set(QString());
    meta_var.set(QStringLiteral("Pilih video VBR \u2192 CBR"));
    done_var.set(QString());
    out_name_var.set(QString());
    preset = QStringLiteral("720");
    _update_preset_buttons();
    _refresh_export_state();
}

void SteadixApp::_set_preset(const QString& key) {
    if (busy || probing) {
        return;
    }
    if (key == QStringLiteral("1080") && probe && !probe->is_1080_or_higher()) {
        return;
    }
    preset = key;
    _update_preset_buttons();
}

void SteadixApp::_update_preset_buttons() {
    const bool allow_1080 = probe && probe->is_1080_or_higher();
    preset_label->setText(QString::fromUtf16(preset_for(preset).label));
    if (preset == QStringLiteral("720")) {
        apply_look(btn_720, selected_look());
        apply_look(btn_1080, unselected_look(allow_1080 ? TEXT : TEXT_DIM));
    } else {
        apply_look(btn_1080, selected_look());
        apply_look(btn_720, unselected_look(TEXT));
    }
    if (probe && !allow_1080) {
        btn_1080->setText(QStringLiteral("1080 \u00B7 sumber 720"));
        btn_1080->setEnabled(false);
    } else {
        btn_1080->setText(QStringLiteral("1080 \u00B7 6500 \u00B7 30"));
        btn_1080->setEnabled(true);
    }
}

void SteadixApp::_set_keyframe(int sec) {
    if (busy || probing) {
        return;
    }
    keyframe_sec = sec;
    _refresh_kf_buttons();
}

void SteadixApp::_refresh_kf_buttons() {
    for (const auto& [key, button] : kf_buttons) {
        apply_look(button, key == keyframe_sec ? selected_look() : unselected_look(TEXT_DIM));
    }
}

QString SteadixApp::_suggested_out_name() const {
    if (!probe) {
        return {};
    }
    return suggested_out_name(probe->path, preset, deps_.clock());
}

void SteadixApp::_refresh_export_state() {
    export_btn->setEnabled(!busy && !probing && probe.has_value() && out_dir.has_value());
}

// ---- output, export and job status ---------------------------------------------------------

void SteadixApp::_pick_out_dir() {
    if (busy) {
        return;
    }
    QString start = out_dir.value_or(last_folder);
    if (!QFileInfo::exists(start)) {
        start = QDir::homePath();
    }
    const QString chosen =
        deps_.dialogs->choose_folder(this, QStringLiteral("Pilih folder output"), start);
    if (chosen.isEmpty()) {
        return;
    }
    out_dir = chosen;
    last_folder = chosen;
    out_dir_var.set(QDir::toNativeSeparators(chosen));
    _out_dir_label->set_colour(colour(TEXT));
    _refresh_export_state();
}

void SteadixApp::_open_export() {
    if (busy || probing || !probe || !out_dir) {
        deps_.dialogs->warning(this, app_name(),
                               QStringLiteral("Pilih video dan folder output dulu."));
        return;
    }
    // FFmpeg may have been moved or deleted since the video was read.
    if (!engine.ready()) {
        deps_.dialogs->error(this, app_name(), QStringLiteral("FFmpeg belum siap."));
        return;
    }
    QString name = clean_output_name(out_name_var.get());
    if (name.isEmpty()) {
        name = _suggested_out_name();
        out_name_var.set(name);
    }
    const OutputPlan plan = plan_output(*out_dir, portable_file_name(name));
    const QString shown_path = QDir::toNativeSeparators(plan.final_path);
    // ffmpeg would truncate the source while still reading it.
    if (is_same_file(plan.final_path, probe->path)) {
        deps_.dialogs->error(
            this, app_name(),
            QStringLiteral("File output sama dengan file sumber.\nGanti nama atau folder output."));
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(out_dir->toStdU16String()), ec);
    if (ec) {
        deps_.dialogs->error(this, app_name(),
                             failure_text(QStringLiteral("Gagal membuat folder output:"),
                                          QString::fromLocal8Bit(ec.message())));
        return;
    }
    // The name is typed: a typo must not cost the user a finished file.
    if (QFileInfo::exists(plan.final_path) &&
        !deps_.dialogs->ask_yes_no(
            this, app_name(),
            QStringLiteral("File sudah ada:\n%1\nTimpa file ini?").arg(shown_path))) {
        return;
    }
    // Reserved now, so no other file (and no second export) can take the name meanwhile.
    QTemporaryFile reserved(plan.temp_template);
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        deps_.dialogs->error(this, app_name(),
                             failure_text(QStringLiteral("Gagal membuat file di folder output:\n%1")
                                              .arg(QDir::toNativeSeparators(*out_dir)),
                                          reserved.errorString()));
        return;
    }
    const QString temp_path = reserved.fileName();
    reserved.close();
    // A temporary file is private to its owner; the finished video is an ordinary file.
    QFile::setPermissions(temp_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);
    _start_convert(shown_path, QDir::toNativeSeparators(temp_path));
}

void SteadixApp::_start_convert(const QString& out_path, const QString& temp_path) {
    cancel_flag->clear();
    _set_busy_ui(true);
    raise();
    activateWindow();

    set_progress_value(0.01);
    pct_var.set(QStringLiteral("1%"));
    status_var.set(STATUS_CONVERTING);
    done_var.set(QString());

    const Preset& row = preset_for(preset);
    const bool keep_audio = audio_var.get() && probe->has_audio;
    ConversionJob job;
    job.cmd =
        engine.build_cmd(probe->path, temp_path, row.bitrate_k, static_cast<double>(keyframe_sec),
                         keep_audio, row.width, row.height, row.fps);
    job.duration = probe->duration;
    job.out_path = out_path;
    job.temp_path = temp_path;
    job.check = {engine.ffprobe.value_or(QString()), row.width, row.height};
    converting_duration_ = probe->duration;
    // The worker holds its own references, so it never outlives what it posts to.
    auto queue = ui_queue;
    worker_ = start_conversion_thread(std::move(job), cancel_flag, [queue](WorkerMessage message) {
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
    browse_btn->setEnabled(!is_busy);
    name_entry->setEnabled(!is_busy);
    if (is_busy) {
        status_var.set(STATUS_CONVERTING);
        pct_var.set(QStringLiteral("0%"));
        cancel_btn->setEnabled(true);
    } else {
        const QString& now = status_var.get();
        if (now != STATUS_DONE && now != STATUS_FAILED && now != STATUS_CANCELLED) {
            status_var.set(STATUS_READY);
            pct_var.set(QString());
            set_progress_value(0.0);
        }
        cancel_btn->setEnabled(false);
    }
    _refresh_export_state();
}

double SteadixApp::progress_value() const {
    return static_cast<double>(progress->value()) / PROGRESS_STEPS;
}

void SteadixApp::set_progress_value(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    progress->setValue(static_cast<int>(clamped * PROGRESS_STEPS + 0.5));
}

// ---- message pump ---------------------------------------------------------------------------

void SteadixApp::_poll_queue() {
    if (on_tick) {
        on_tick();
    }
    while (auto message = ui_queue->try_take()) {
        _handle(*message);
    }
    QTimer::singleShot(PUMP_INTERVAL_MS, this, &SteadixApp::_poll_queue);
}

void SteadixApp::_handle(const UiMessage& message) {
    struct Dispatch {
        SteadixApp* app;
        void operator()(const ProgressMsg& m) const { app->_on_progress(m); }
        void operator()(const DoneMsg& m) const { app->_on_done(m); }
        void operator()(const ErrorMsg& m) const { app->_on_error(m); }
        void operator()(const CancelledMsg&) const { app->_on_cancelled(); }
        void operator()(const ProbeDoneMsg& m) const { app->_on_probe_done(m); }
        void operator()(const UpdateInfo& m) const { app->_on_update(m); }
    };
    std::visit(Dispatch{this}, message);
}

void SteadixApp::_on_progress(const ProgressMsg& message) {
    const double p = std::clamp(message.fraction, 0.0, 1.0);
    set_progress_value(p);
    // Truncated, never rounded up: 0.29 shows 28% when 0.29 x 100 computes to 28.999...
    pct_var.set(QStringLiteral("%1%").arg(static_cast<int>(p * 100)));
    status_var.set(message.status);
}

void SteadixApp::_on_done(const DoneMsg& message) {
    _set_busy_ui(false);
    set_progress_value(1.0);
    pct_var.set(QStringLiteral("100%"));
    status_var.set(STATUS_DONE);
    if (message.short_duration) {
        // Not a plain success: most of the source may be missing from the file.
        done_var.set(QStringLiteral("\u26A0 Tersimpan sebagian: %1").arg(message.path));
        deps_.dialogs->warning(
            this, app_name(),
            cut_short_text(message.path, converting_duration_, *message.short_duration));
    } else {
        done_var.set(QStringLiteral("\u2713 Tersimpan: %1").arg(message.path));
        deps_.dialogs->information(this, QStringLiteral("Export Selesai"),
                                   QStringLiteral("File tersimpan:\n%1").arg(message.path));
    }
    raise();
    activateWindow();
}

void SteadixApp::_on_error(const ErrorMsg& message) {
    _set_busy_ui(false);
    status_var.set(STATUS_FAILED);
    deps_.dialogs->error(this, app_name(), message.text);
}

void SteadixApp::_on_cancelled() {
    _set_busy_ui(false);
    status_var.set(STATUS_CANCELLED);
    set_progress_value(0.0);
    pct_var.set(QStringLiteral("0%"));
}

// ---- update check -------------------------------------------------------------------------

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
    if (deps_.dialogs->ask_yes_no(this, QStringLiteral("Update Steadix"),
                                  update_prompt_text(info.version, info.changelog)) &&
        !info.download_url.isEmpty()) {
        deps_.dialogs->open_url(QUrl(info.download_url));
    }
}

void SteadixApp::closeEvent(QCloseEvent* event) {
    if (busy) {
        if (!deps_.dialogs->ask_yes_no(
                this, app_name(), QStringLiteral("Konversi masih berjalan. Batalkan dan tutup?"))) {
            event->ignore();
            return;
        }
        cancel_flag->set();
        // The worker notices within a tenth of a second, kills ffmpeg and removes the
        // temporary file; the bound only guards against a system that will not let it.
        if (worker_) {
            worker_->wait_finished(CLOSE_WAIT_MS);
        }
    }
    event->accept();
}

// ---- tip dialog ---------------------------------------------------------------------------

void SteadixApp::_open_sawer() {
    if (_sawer_open) {
        return;
    }
    _sawer_open = true;
    auto* popup = new QrisPopup(this, engine.qris_image_path(), QSize(_fixed_w, _fixed_h));
    connect(popup, &QObject::destroyed, this, [this] { _sawer_open = false; });
    popup->show();
}

}  // namespace steadix
