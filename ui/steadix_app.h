#pragma once

#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dialogs.h"
#include "ffmpeg_engine.h"
#include "thread_safe.h"
#include "ui_message.h"

class QFrame;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace steadix {

class ToggleSwitch;
class WrapLabel;

inline constexpr char16_t APP_NAME[] = u"Steadix";
inline constexpr char16_t APP_VERSION[] = u"1.0.0";
inline constexpr int APP_VERSION_CODE = 1;
QString WEB_URL();
QString FB_URL();

// A text (or value) the window keeps and its widgets show: handlers change what a widget shows
// only by setting the field.
template <typename T>
class Bound {
  public:
    explicit Bound(T initial = T{}) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    void set(T value) {
        value_ = std::move(value);
        for (const auto& show : viewers_) {
            show(value_);
        }
    }
    // The widget's side: called with the current value at once and on every change.
    void bind(std::function<void(const T&)> show) {
        show(value_);
        viewers_.push_back(std::move(show));
    }
    // A widget the user types into writes back without echoing to itself.
    void set_from_widget(T value) { value_ = std::move(value); }

  private:
    T value_;
    std::vector<std::function<void(const T&)>> viewers_;
};

// A label that runs a callback on a left click and shows a hand cursor.
class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    LinkLabel(const QString& text, std::function<void()> on_click, QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::function<void()> on_click_;
};

// What the window is built with; tests replace the parts that reach outside.
struct AppDeps {
    std::shared_ptr<Dialogs> dialogs;                           // default: QtDialogs
    std::function<QDateTime()> clock;                           // default: local time now
    std::function<std::optional<UpdateInfo>()> update_checker;  // default: the catalogue
    std::function<FfmpegEngine()> make_engine;                  // default: tools found here
    int probe_timeout_ms = PROBE_TIMEOUT_MS;                    // a source that never answers
};

// The main window. It owns all of the program's state; the handlers are public so tests can
// drive them exactly as the buttons do.
class SteadixApp : public QMainWindow {
    Q_OBJECT
  public:
    explicit SteadixApp(AppDeps deps = {});
    ~SteadixApp() override;

    // State.
    int _fixed_w = 420;
    int _fixed_h = 520;
    FfmpegEngine engine;
    std::optional<Probe> probe;
    QString preset = QStringLiteral("720");
    int keyframe_sec = 2;
    bool busy = false;
    bool probing = false;  // a chosen source is being read off the UI thread
    std::shared_ptr<CancelFlag> cancel_flag = std::make_shared<CancelFlag>();
    std::shared_ptr<SafeQueue<UiMessage>> ui_queue = std::make_shared<SafeQueue<UiMessage>>();
    QString last_folder;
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
    Bound<QString> status_var{QStringLiteral("Siap")};
    Bound<QString> pct_var;
    Bound<QString> done_var;

    // Widgets that the handlers reach.
    WrapLabel* _file_label = nullptr;
    QLabel* _info_label = nullptr;
    QLabel* preset_label = nullptr;
    QPushButton* btn_720 = nullptr;
    QPushButton* btn_1080 = nullptr;
    std::map<int, QPushButton*> kf_buttons;
    QFrame* _footer = nullptr;
    QLineEdit* name_entry = nullptr;
    WrapLabel* _out_dir_label = nullptr;
    QPushButton* browse_btn = nullptr;
    ToggleSwitch* audio_switch = nullptr;
    QPushButton* export_btn = nullptr;
    QFrame* progress_frame = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* cancel_btn = nullptr;
    WrapLabel* _done_label = nullptr;
    QPushButton* sawer_btn = nullptr;

    // Source video, preset and keyframe controls.
    void _pick_video();
    void _clear_video();
    void _set_preset(const QString& key);
    void _update_preset_buttons();
    void _set_keyframe(int sec);
    void _refresh_kf_buttons();
    QString _suggested_out_name() const;
    void _refresh_export_state();

    // Output, export and job status.
    void _pick_out_dir();
    void _open_export();
    void _start_convert(const QString& out_path, const QString& temp_path);
    void _cancel();
    void _set_busy_ui(bool is_busy);

    // Message pump, update check and the tip dialog.
    void _poll_queue();
    void _check_update_async();
    void _open_sawer();

    // The progress bar's value as a fraction 0..1, for tests and the pump.
    double progress_value() const;
    void set_progress_value(double fraction);

    // Called at the start of every pump tick; the responsiveness benchmark times the ticks.
    std::function<void()> on_tick;

  protected:
    // Closing during a conversion asks first, then stops ffmpeg and removes its temporary file.
    void closeEvent(QCloseEvent* event) override;

  private:
    void _build_ui();
    void _start_probe(const QString& path);
    void _on_probe_done(const ProbeDoneMsg& message);
    void _handle(const UiMessage& message);
    void _on_progress(const ProgressMsg& message);
    void _on_done(const DoneMsg& message);
    void _on_error(const ErrorMsg& message);
    void _on_cancelled();
    void _on_update(const UpdateInfo& info);

    AppDeps deps_;
    QString meta_before_probe_;
    double converting_duration_ = 0.0;
    std::shared_ptr<const WorkerHandle> worker_;
};

// The screen's size in physical pixels, after pending layout work is done.
QSize screen_size(QWidget* widget);

}  // namespace steadix
