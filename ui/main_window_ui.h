#pragma once

#include <QString>
#include <map>

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace steadix {

class FramingPreview;

class LinkLabel;
class ToggleSwitch;
class WrapLabel;

// The main window's widgets and their layout, and nothing else: no handler, no state, no
// colour (the application's style sheet colours them by their properties, see theme.h). The
// window wires the signals to its handlers. Every control has an object name, which tests use
// to find it, and an accessible name and description for screen readers.
struct MainWindowUi {
    // Header.
    LinkLabel* byline = nullptr;
    LinkLabel* web_label = nullptr;
    // Video panel.
    WrapLabel* file_label = nullptr;
    QLabel* meta_label = nullptr;
    QPushButton* pick_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QLabel* info_label = nullptr;
    QLabel* size_label = nullptr;  // the expected size of the result, right of the info line
    // Shown with two or more videos: one row each (name, length and preset, state).
    QTreeWidget* queue_list = nullptr;
    // Settings panel: one exclusive group per choice, so "selected" is the checked state.
    QLabel* preset_label = nullptr;
    QButtonGroup* preset_group = nullptr;  // ids are indexes into PRESETS
    QPushButton* btn_720 = nullptr;
    QPushButton* btn_1080 = nullptr;
    QButtonGroup* kf_group = nullptr;  // ids are the keyframe seconds
    std::map<int, QPushButton*> kf_buttons;
    // Footer.
    QFrame* footer = nullptr;
    QLineEdit* name_entry = nullptr;
    WrapLabel* out_dir_label = nullptr;
    QPushButton* browse_btn = nullptr;
    ToggleSwitch* audio_switch = nullptr;
    QPushButton* export_btn = nullptr;
    QFrame* progress_frame = nullptr;
    QLabel* status_label = nullptr;
    QLabel* pct_label = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* cancel_btn = nullptr;
    WrapLabel* done_label = nullptr;
    WrapLabel* verdict_label = nullptr;
    FramingPreview* framing_preview = nullptr;  // the source as the export will frame it
    QPushButton* sawer_btn = nullptr;

    // Builds everything inside `window`; `wrap` is the wrap width of the file name (the folder
    // wraps 120 narrower), `footer_wrap` that of the done line and the verdict.
    void setup_ui(QMainWindow* window, int wrap, int footer_wrap);
};

// The list of videos: its columns and its height, which fits the band the single-video look
// leaves empty at the bottom of the window.
enum QueueColumn { QUEUE_NAME = 0, QUEUE_DETAIL = 1, QUEUE_STATE = 2 };
inline constexpr int QUEUE_LIST_HEIGHT = 54;
// The framing preview's picture height: the empty band under the tip row holds 90 px with one
// video; with the list shown, less.
inline constexpr int PREVIEW_HEIGHT = 90;
inline constexpr int PREVIEW_HEIGHT_WITH_LIST = 48;

// Steps of the progress bar: its value is the fraction times this.
inline constexpr int PROGRESS_STEPS = 1000;

}  // namespace steadix
