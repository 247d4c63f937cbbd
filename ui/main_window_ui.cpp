#include "main_window_ui.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "accessible.h"
#include "build_settings.h"
#include "export_rules.h"
#include "ffmpeg_engine.h"
#include "framing_preview.h"
#include "link_label.h"
#include "palette.h"
#include "theme.h"
#include "toggle_switch.h"
#include "wrap_label.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// Enter and Return press the focused button, as Space already does: a person on the keyboard
// expects either to work.
class EnterClicks : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                if (button->isEnabled()) {
                    button->animateClick();
                }
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void describe(QWidget* widget, const QString& object_name, const QString& name,
              const QString& description) {
    widget->setObjectName(object_name);
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

QFrame* make_frame(const QString& name, const char* kind, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setProperty(kind, true);
    return frame;
}

WrapLabel* make_wrap_label(int wrap, const char* tone, int font_size, bool bold, QWidget* parent) {
    auto* label = new WrapLabel(wrap, parent);
    label->setFont(ui_font(font_size, bold));
    label->setProperty("tone", QString::fromLatin1(tone));
    return label;
}

QPushButton* make_button(const QString& text, const char* role, int font_size, bool bold,
                         QWidget* parent, QObject* enter_clicks, bool radio = false) {
    auto* button = radio ? new RadioChoice(text, parent) : new QPushButton(text, parent);
    button->setProperty("role", QString::fromLatin1(role));
    button->setFont(ui_font(font_size, bold));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(enter_clicks);
    return button;
}

// A row in a column, with horizontal margin h and vertical margins top/bottom.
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

}  // namespace

void MainWindowUi::setup_ui(QMainWindow* window, int wrap, int footer_wrap) {
    install_accessibility();
    auto* enter_clicks = new EnterClicks(window);
    window->setObjectName(u"steadix_main"_s);
    auto* central = new QWidget(window);
    central->setObjectName(u"central"_s);
    style_root(central);
    window->setCentralWidget(central);
    auto* column = column_in(central, 0, 0, 0);

    // Header: name, version and byline on the left; "GRATIS" and the web label on the right.
    auto* header = make_frame(u"header"_s, "area", central);
    column->addWidget(header);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(8, 6, 8, 0);
    header_row->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(0);
    auto* name = make_label(u"Steadix"_s, "accent", 15, true, header);
    name->setObjectName(u"name_label"_s);
    title_row->addWidget(name, 0, Qt::AlignBottom);
    auto* version =
        make_label(u" v"_s + QString::fromUtf16(settings::APP_VERSION), "accent", 9, true, header);
    version->setObjectName(u"version_label"_s);
    title_row->addWidget(version, 0, Qt::AlignBottom);
    title_row->addStretch(1);
    left->addLayout(title_row);
    byline = new LinkLabel(u"By Korvane \u00B7 YouTube Live"_s, header);
    describe(byline, u"byline"_s, u"Korvane di YouTube Live"_s,
             u"Membuka halaman pembuat di peramban"_s);
    byline->setFont(ui_font(9, true));
    byline->setProperty("tone", u"sky"_s);
    left->addWidget(byline, 0, Qt::AlignLeft);
    header_row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(make_label(u"GRATIS"_s, "white", 10, true, header), 0, Qt::AlignRight);
    web_label = new LinkLabel(QString::fromUtf16(settings::WEB_LABEL), header);
    describe(web_label, u"web_label"_s, u"Situs web pembuat"_s,
             u"Membuka situs web pembuat di peramban"_s);
    web_label->setFont(ui_font(8, true));
    web_label->setProperty("tone", u"accent"_s);
    right->addWidget(web_label, 0, Qt::AlignRight);
    right->addStretch(1);
    header_row->addLayout(right, 0);

    // Body: the video panel and the CBR target panel.
    auto* body = make_frame(u"body"_s, "area", central);
    column->addWidget(body);
    auto* body_column = column_in(body, 8, 4, 0);

    auto* video_panel = make_frame(u"video_panel"_s, "panel", body);
    body_column->addWidget(video_panel);
    body_column->addSpacing(4);
    auto* video = column_in(video_panel, 1, 1, 1);
    file_label = make_wrap_label(wrap, "text", 11, true, video_panel);
    describe(file_label, u"file_label"_s, u"Video sumber"_s, u"Nama file video yang dipilih"_s);
    auto* file_row = padded_row(video, 8, 4, 0);
    file_row->addWidget(file_label, 0, Qt::AlignLeft | Qt::AlignTop);
    file_row->addStretch(1);
    meta_label = make_label(QString(), "dim", 9, false, video_panel);
    describe(meta_label, u"meta_label"_s, u"Keadaan"_s, u"Keadaan video dan preset"_s);
    padded_row(video, 8, 0, 2)->addWidget(meta_label, 0, Qt::AlignLeft);
    auto* buttons = padded_row(video, 8, 0, 4);
    pick_btn = make_button(u"Pilih Video"_s, "accent", 11, true, video_panel, enter_clicks);
    describe(pick_btn, u"pick_btn"_s, u"Pilih Video"_s, u"Memilih video sumber yang dikonversi"_s);
    pick_btn->setFixedHeight(26);
    buttons->addWidget(pick_btn, 1);
    buttons->addSpacing(5);
    clear_btn = make_button(u"Hapus"_s, "plain", 10, false, video_panel, enter_clicks);
    describe(clear_btn, u"clear_btn"_s, u"Hapus"_s, u"Melupakan video yang dipilih"_s);
    clear_btn->setFixedSize(60, 26);
    buttons->addWidget(clear_btn, 0);
    info_label = make_label(QString(), "dim", 9, false, video_panel);
    describe(info_label, u"info_label"_s, u"Info video"_s,
             u"Ukuran, bit rate, codec dan durasi video sumber"_s);
    auto* info_row = padded_row(video, 8, 0, 4);
    info_row->addWidget(info_label, 0, Qt::AlignLeft);
    info_row->addStretch(1);
    size_label = make_label(QString(), "dim", 9, false, video_panel);
    describe(size_label, u"size_label"_s, u"Perkiraan ukuran hasil"_s,
             u"Ukuran file hasil: bit rate video dan audio dikali durasi"_s);
    info_row->addWidget(size_label, 0, Qt::AlignRight);
    queue_list = new QTreeWidget(video_panel);
    describe(queue_list, u"queue_list"_s, u"Daftar video"_s,
             u"Video yang dikonversi berurutan: nama, durasi dan preset, keadaan. Delete "
             u"menghapus video yang dipilih dari daftar"_s);
    queue_list->setColumnCount(3);
    queue_list->setHeaderHidden(true);
    queue_list->setRootIsDecorated(false);
    queue_list->setUniformRowHeights(true);
    queue_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    queue_list->setTextElideMode(Qt::ElideMiddle);
    queue_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    queue_list->setFont(ui_font(8));
    queue_list->setFixedHeight(QUEUE_LIST_HEIGHT);
    queue_list->header()->setStretchLastSection(false);
    queue_list->header()->setSectionResizeMode(QUEUE_NAME, QHeaderView::Stretch);
    queue_list->header()->setSectionResizeMode(QUEUE_DETAIL, QHeaderView::Fixed);
    queue_list->header()->setSectionResizeMode(QUEUE_STATE, QHeaderView::Fixed);
    queue_list->header()->resizeSection(QUEUE_DETAIL, 136);
    queue_list->header()->resizeSection(QUEUE_STATE, 96);
    auto* list_row = padded_row(video, 8, 0, 5);
    list_row->addWidget(queue_list, 1);
    queue_list->hide();  // one video needs no list

    auto* settings_panel = make_frame(u"settings_panel"_s, "panel", body);
    body_column->addWidget(settings_panel);
    auto* settings_column = column_in(settings_panel, 1, 1, 1);
    auto* head = padded_row(settings_column, 8, 4, 0);
    head->addWidget(make_label(u"Target CBR"_s, "accent", 10, true, settings_panel));
    head->addStretch(1);
    preset_label =
        make_label(QString::fromUtf16(PRESETS[0].label), "dim", 9, false, settings_panel);
    describe(preset_label, u"preset_label"_s, u"Preset"_s, u"Preset yang dipilih"_s);
    head->addWidget(preset_label);
    auto* presets = padded_row(settings_column, 8, 2, 2);
    preset_group = new QButtonGroup(window);
    preset_group->setExclusive(true);
    for (int i = 0; i < static_cast<int>(PRESETS.size()); ++i) {
        const Preset& preset = PRESETS[static_cast<std::size_t>(i)];
        const QString key = QString::fromUtf16(preset.key);
        auto* button = make_button(preset_caption(preset), "choice", 10, true, settings_panel,
                                   enter_clicks, true);
        describe(button, u"btn_"_s + key, u"Preset "_s + key,
                 u"Output "_s + QString::fromUtf16(preset.label));
        button->setCheckable(true);
        button->setFixedHeight(26);
        preset_group->addButton(button, i);
        if (i > 0) {
            presets->addSpacing(5);
        }
        presets->addWidget(button, 1);
    }
    btn_720 = qobject_cast<QPushButton*>(preset_group->button(0));
    btn_1080 = qobject_cast<QPushButton*>(preset_group->button(1));
    auto* kf_row = padded_row(settings_column, 8, 0, 5);
    kf_row->addWidget(make_label(u"KF"_s, "accent", 10, true, settings_panel));
    kf_row->addSpacing(4);
    kf_group = new QButtonGroup(window);
    kf_group->setExclusive(true);
    for (const int key : {1, 2, 3, 4}) {
        const QString text = key == 2 ? u"2\u2605"_s : u"%1s"_s.arg(key);
        auto* button = make_button(text, "choice", 9, false, settings_panel, enter_clicks, true);
        describe(button, u"kf_%1"_s.arg(key), u"Keyframe %1 detik"_s.arg(key),
                 u"Jarak keyframe %1 detik"_s.arg(key));
        button->setCheckable(true);
        button->setProperty("dim", true);
        button->setFixedSize(40, 22);
        kf_group->addButton(button, key);
        kf_row->addWidget(button);
        kf_row->addSpacing(3);
        kf_buttons[key] = button;
    }
    kf_row->addStretch(1);

    // Footer: name, folder, audio and export, the progress panel, the done line, the verdict,
    // the tip row.
    footer = make_frame(u"footer"_s, "area", central);
    column->addWidget(footer);
    auto* foot = column_in(footer, 8, 4, 6);

    auto* name_row = padded_row(foot, 0, 0, 3);
    auto* name_caption = make_label(u"Nama"_s, "accent", 9, true, footer);
    name_caption->setFixedWidth(48);
    name_row->addWidget(name_caption);
    name_entry = new QLineEdit(footer);
    describe(name_entry, u"name_entry"_s, u"Nama file output"_s,
             u"Nama file hasil tanpa .mp4; Enter memulai export"_s);
    name_entry->setPlaceholderText(u"nama file"_s);
    name_entry->setFont(ui_font(10));
    name_entry->setFixedHeight(24);
    name_caption->setBuddy(name_entry);
    name_row->addWidget(name_entry, 1);
    name_row->addSpacing(4);
    name_row->addWidget(make_label(u".mp4"_s, "dim", 9, false, footer));

    auto* folder_row = padded_row(foot, 0, 0, 4);
    auto* folder_caption = make_label(u"Folder*"_s, "accent", 9, true, footer);
    folder_caption->setFixedWidth(48);
    folder_row->addWidget(folder_caption, 0, Qt::AlignLeft | Qt::AlignVCenter);
    out_dir_label = make_wrap_label(std::max(140, wrap - 120), "dim", 9, false, footer);
    describe(out_dir_label, u"out_dir_label"_s, u"Folder output"_s,
             u"Folder tempat file hasil disimpan"_s);
    folder_row->addWidget(out_dir_label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    folder_row->addStretch(1);
    folder_row->addSpacing(4);
    browse_btn = make_button(u"Browse"_s, "outline", 10, true, footer, enter_clicks);
    describe(browse_btn, u"browse_btn"_s, u"Browse"_s, u"Memilih folder output"_s);
    browse_btn->setFixedSize(70, 24);
    folder_row->addWidget(browse_btn, 0, Qt::AlignVCenter);

    auto* action_row = padded_row(foot, 0, 0, 0);
    audio_switch = new ToggleSwitch(u"Audio AAC 160k"_s, footer);
    describe(audio_switch, u"audio_switch"_s, u"Audio AAC 160k"_s,
             u"Menyimpan audio pertama sumber sebagai AAC 160 kbps"_s);
    audio_switch->setFont(ui_font(9));
    audio_switch->set_colours(colour(ACCENT), colour(ON_ACCENT), colour(THEME_SWITCH_OFF),
                              colour(THEME_SWITCH_KNOB_OFF), colour(TEXT));
    audio_switch->installEventFilter(enter_clicks);
    action_row->addWidget(audio_switch, 0, Qt::AlignVCenter);
    action_row->addStretch(1);
    export_btn = make_button(u"EXPORT"_s, "accent", 11, true, footer, enter_clicks);
    describe(export_btn, u"export_btn"_s, u"Export"_s,
             u"Mengonversi video ke file CBR siap stream"_s);
    export_btn->setFixedSize(100, 28);
    export_btn->setEnabled(false);
    action_row->addWidget(export_btn);

    foot->addSpacing(6);
    progress_frame = make_frame(u"progress_frame"_s, "panel", footer);
    foot->addWidget(progress_frame);
    auto* progress_column = column_in(progress_frame, 1, 1, 1);
    auto* status_row = padded_row(progress_column, 6, 4, 1);
    status_label = make_label(QString(), "text", 9, false, progress_frame);
    describe(status_label, u"status_label"_s, u"Status"_s, u"Status konversi"_s);
    status_row->addWidget(status_label);
    status_row->addStretch(1);
    pct_label = make_label(QString(), "percent", 10, true, progress_frame);
    describe(pct_label, u"pct_label"_s, u"Persentase"_s, u"Kemajuan, kecepatan dan sisa waktu"_s);
    status_row->addWidget(pct_label);
    progress = new QProgressBar(progress_frame);
    describe(progress, u"progress"_s, u"Kemajuan"_s, u"Kemajuan konversi"_s);
    progress->setRange(0, PROGRESS_STEPS);
    progress->setValue(0);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    padded_row(progress_column, 6, 0, 2)->addWidget(progress);
    cancel_btn = make_button(u"Batalkan"_s, "danger", 9, false, progress_frame, enter_clicks);
    describe(cancel_btn, u"cancel_btn"_s, u"Batalkan"_s, u"Menghentikan konversi"_s);
    cancel_btn->setFixedSize(80, 22);
    padded_row(progress_column, 6, 0, 4)->addWidget(cancel_btn, 0, Qt::AlignLeft);

    // The saved path can be long; it wraps across the footer's width, as does the verdict.
    done_label = make_wrap_label(footer_wrap, "accent", 8, false, footer);
    describe(done_label, u"done_label"_s, u"File tersimpan"_s,
             u"Lokasi file yang tersimpan; Enter membuka foldernya"_s);
    done_label->set_clickable(true);
    auto* done_row = padded_row(foot, 0, 2, 0);
    done_row->addWidget(done_label, 0, Qt::AlignLeft);
    done_row->addStretch(1);
    // As large as the status line: it is the answer the user exported for.
    verdict_label = make_wrap_label(footer_wrap, "accent", 9, true, footer);
    describe(verdict_label, u"verdict_label"_s, u"Hasil pemeriksaan stream"_s,
             u"Hasil pemeriksaan file: bit rate, keyframe, frame rate dan indeks"_s);
    auto* verdict_row = padded_row(foot, 0, 0, 0);
    verdict_row->addWidget(verdict_label, 0, Qt::AlignLeft);
    verdict_row->addStretch(1);
    verdict_label->hide();  // shown once a finished file has been checked

    auto* tip_row = padded_row(foot, 0, 4, 0);
    tip_row->addWidget(make_label(u"Gunakan Aplikasi ini Dengan Bijak"_s, "dim", 9, false, footer),
                       0, Qt::AlignVCenter);
    tip_row->addStretch(1);
    sawer_btn = make_button(u"Sawer"_s, "accent", 10, true, footer, enter_clicks);
    describe(sawer_btn, u"sawer_btn"_s, u"Sawer"_s, u"Membuka kode QR untuk memberi tip"_s);
    sawer_btn->setFixedSize(70, 24);
    tip_row->addWidget(sawer_btn);

    // The band under the tip row: how the picture will sit in the frame, once a video is read.
    foot->addSpacing(6);
    framing_preview = new FramingPreview(footer);
    // Always in the layout, empty until there is a picture, so nothing above it ever moves.
    foot->addWidget(framing_preview, 0, Qt::AlignLeft);

    column->addStretch(1);
}

}  // namespace steadix
