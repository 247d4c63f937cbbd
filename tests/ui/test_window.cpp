// The real main window on the offscreen platform, driven through its handlers and real clicks,
// with the real ffmpeg/ffprobe on generated clips and scripted choosers and boxes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <cmath>
#include <functional>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which they build on.
#include <tlhelp32.h>
#include <winternl.h>

#include <vector>
#endif

#include "bitrate_dialog.h"
#include "dialogs.h"
#include "framing_preview.h"
#include "output_file.h"
#include "palette.h"
#include "qris_popup.h"
#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "test_media.h"
#include "toggle_switch.h"
#include "wrap_label.h"

using namespace steadix;
using steadix::test::ScriptedDialogs;

namespace {

const QDateTime FIXED_TIME(QDate(2025, 1, 31), QTime(9, 45, 0));

bool wait_until(const std::function<bool()>& done, int timeout_ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// Shows the window and lets its layout settle: every layout request is handled, also those the
// handling posts (a label that wraps asks for one more round), without waiting for a clock.
void settle(QWidget& window) {
    if (!window.isVisible()) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QLayout* layout = window.layout()) {
            layout->activate();
        }
        QCoreApplication::sendPostedEvents();
    }
}

// Whether any process on this machine still has `needle` in its command line.
#ifdef Q_OS_WIN
// No /proc there: each command line is read from the process's own parameter block (Toolhelp
// gives only program names; Wine lacks the newer query for it). The program passes paths with
// backslashes.
bool process_with_argument_exists(const QString& needle) {
    using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (query == nullptr || snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot list the processes";
        return false;
    }
    const QString wanted = QDir::toNativeSeparators(needle);
    bool found = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (process == nullptr) {
            continue;
        }
        PROCESS_BASIC_INFORMATION basic{};
        PEB peb{};
        RTL_USER_PROCESS_PARAMETERS parameters{};
        if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) >= 0 &&
            ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
            ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters,
                              nullptr)) {
            std::vector<wchar_t> line(parameters.CommandLine.Length / sizeof(wchar_t));
            if (ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                                  line.size() * sizeof(wchar_t), nullptr)) {
                found = QString::fromWCharArray(line.data(), static_cast<qsizetype>(line.size()))
                            .contains(wanted, Qt::CaseInsensitive);
            }
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}
#else
bool process_with_argument_exists(const QString& needle) {
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle.toUtf8())) {
            return true;
        }
    }
    return false;
}
#endif

QJsonObject ffprobe_json(const QString& path) {
    const auto result = steadix::test::run_program(
        steadix::test::real_ffprobe(),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
         QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
         path});
    return QJsonDocument::fromJson(result.output).object();
}

class WindowTest : public ::testing::Test {
  protected:
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QTemporaryDir temp;

    std::unique_ptr<SteadixApp> make_app(
        std::optional<QString> ffmpeg = steadix::test::real_ffmpeg(),
        std::optional<QString> ffprobe = steadix::test::real_ffprobe()) {
        AppDeps deps;
        deps.dialogs = dialogs;
        deps.clock = [] { return FIXED_TIME; };
        deps.update_checker = [] { return std::optional<UpdateInfo>(); };
        deps.make_engine = [ffmpeg, ffprobe] { return FfmpegEngine(ffmpeg, ffprobe); };
        deps.settings_file = settings_file;
        deps.free_space = free_space;
        deps.cores = cores;
        return std::make_unique<SteadixApp>(deps);
    }
    // One encode at a time, so a list's files end in the order they start on any machine.
    int cores = 1;
    // Where this test's windows remember their folders.
    QString settings_file = temp.filePath(QStringLiteral("config/Steadix.ini"));
    std::function<std::optional<qint64>(const QString&)> free_space;

    // Chooses `path` through the file chooser, as "Pilih Video" does, and lets the pump bring
    // back what ffprobe found.
    void choose_video(SteadixApp& app, const QString& path) {
        dialogs->files.push_back(path);
        app._pick_video();
        EXPECT_TRUE(wait_until([&] { return !app.probing; })) << "the probe never came back";
    }
    void choose_folder(SteadixApp& app, const QString& path) {
        dialogs->folders.push_back(path);
        app._pick_out_dir();
    }

    static QString clip_1080() {
        return steadix::test::make_clip(
            QStringLiteral("src_1080.mp4"),
            {.width = 1920, .height = 1080, .seconds = 1.0, .fps = 25, .audio = true});
    }
    static QString clip_720_silent() {
        return steadix::test::make_clip(
            QStringLiteral("src_720.mp4"),
            {.width = 1280, .height = 720, .seconds = 1.0, .fps = 25, .audio = false});
    }
    // The window's widgets, found as screen readers and tests find them: by object name.
    template <typename Widget = QWidget>
    static Widget* find(const SteadixApp& app, const char* name) {
        auto* widget = app.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no widget named " << name;
        return widget;
    }
    static QPushButton* button(const SteadixApp& app, const char* name) {
        return find<QPushButton>(app, name);
    }
    static QLineEdit* name_entry(const SteadixApp& app) {
        return find<QLineEdit>(app, "name_entry");
    }
    static QPushButton* kf_button(const SteadixApp& app, int key) {
        return find<QPushButton>(app, QStringLiteral("kf_%1").arg(key).toLatin1().constData());
    }
    // The colour a widget's text is painted in, as the style sheet left it.
    static QColor text_colour(QWidget* widget) {
        widget->ensurePolished();
        return widget->palette().color(widget->foregroundRole());
    }
    // Selected is the checked state of an exclusive group; the text colours come from the sheet.
    static bool looks_selected(QPushButton* b) {
        return b->isChecked() && fill_of(b) == QColor(colour(ACCENT));
    }
    static bool looks_unselected(QPushButton* b, const char16_t* text) {
        return !b->isChecked() && fill_of(b) == QColor(colour(PANEL)) &&
               text_colour(b) == QColor(colour(text));
    }
    // What the button shows at the left of its middle, inside its border.
    static QColor fill_of(QPushButton* b) {
        return b->grab().toImage().pixelColor(4, b->height() / 2);
    }
};

}  // namespace

TEST_F(WindowTest, StartsWithTitleFixedSizeAndInitialLook) {
    auto app = make_app();
    app->show();
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Steadix  v1.0.0"));
    EXPECT_EQ(app->size(), QSize(420, 520));
    EXPECT_EQ(app->minimumSize(), QSize(420, 520));
    EXPECT_EQ(app->maximumSize(), QSize(420, 520));
    EXPECT_TRUE(dialogs->shown.empty()) << "no box when FFmpeg is found";

    EXPECT_EQ(app->file_var.get(), QStringLiteral("Belum ada video"));
    EXPECT_EQ(find<WrapLabel>(*app, "file_label")->text(), QStringLiteral("Belum ada video"));
    EXPECT_EQ(app->meta_var.get(), QStringLiteral("Pilih video VBR \u2192 CBR"));
    EXPECT_EQ(app->info_var.get(), QString());
    EXPECT_EQ(app->out_name_var.get(), QString());
    EXPECT_EQ(app->out_dir_var.get(), QStringLiteral("Belum dipilih"));
    EXPECT_TRUE(app->audio_var.get());
    EXPECT_TRUE(find<ToggleSwitch>(*app, "audio_switch")->isChecked());
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Siap"));
    EXPECT_EQ(app->pct_var.get(), QString());
    EXPECT_EQ(app->done_var.get(), QString());
    EXPECT_EQ(app->preset, QStringLiteral("720"));
    EXPECT_EQ(app->keyframe_sec, 2);
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->_wrap, 372);
    EXPECT_EQ(app->last_folder, QDir(QDir::homePath()).filePath(QStringLiteral("Videos")));
    EXPECT_FALSE(app->out_dir.has_value());

    EXPECT_FALSE(button(*app, "export_btn")->isEnabled());
    EXPECT_FALSE(button(*app, "cancel_btn")->isEnabled());
    EXPECT_TRUE(button(*app, "browse_btn")->isEnabled());
    EXPECT_TRUE(name_entry(*app)->isEnabled());
    EXPECT_EQ(name_entry(*app)->placeholderText(), QStringLiteral("nama file"));
    EXPECT_EQ(app->progress_value(), 0.0);
    EXPECT_EQ(find<QLabel>(*app, "preset_label")->text(),
              QStringLiteral("720 \u00B7 2500 \u00B7 30fps"));
    EXPECT_EQ(button(*app, "btn_720")->text(), QStringLiteral("720 \u00B7 2500 \u00B7 30"));
    EXPECT_EQ(button(*app, "btn_1080")->text(), QStringLiteral("1080 \u00B7 6500 \u00B7 30"));
    EXPECT_TRUE(button(*app, "btn_1080")->isEnabled());
    EXPECT_TRUE(looks_selected(button(*app, "btn_720")));
    EXPECT_TRUE(looks_unselected(button(*app, "btn_1080"), TEXT_DIM));
    const std::map<int, QString> kf_texts{{1, QStringLiteral("1s")},
                                          {2, QStringLiteral("2\u2605")},
                                          {3, QStringLiteral("3s")},
                                          {4, QStringLiteral("4s")}};
    for (const auto& [key, text] : kf_texts) {
        QPushButton* kf = kf_button(*app, key);
        EXPECT_EQ(kf->text(), text);
        EXPECT_EQ(key == 2 ? looks_selected(kf) : looks_unselected(kf, TEXT_DIM), true) << key;
    }
}

TEST_F(WindowTest, EveryWidgetFitsInsideTheFixedWindow) {
    auto app = make_app();
    settle(*app);
    const QRect window_rect(QPoint(0, 0), app->size());
    for (QWidget* widget : app->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow()) {
            continue;
        }
        const QRect rect(widget->mapTo(app.get(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window_rect.contains(rect))
            << widget->objectName().toStdString() << " at " << rect.x() << "," << rect.y() << " "
            << rect.width() << "x" << rect.height();
    }
    // The footer's last row ends above the window's bottom edge.
    const QRect sawer(button(*app, "sawer_btn")->mapTo(app.get(), QPoint(0, 0)),
                      button(*app, "sawer_btn")->size());
    EXPECT_LT(sawer.bottom(), 520);
}

TEST_F(WindowTest, MissingFfmpegIsReportedBeforeTheWindowIsUsed) {
    auto app = make_app(std::nullopt, std::nullopt);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    const auto& box = dialogs->shown[0];
    EXPECT_EQ(box.kind, QStringLiteral("error"));
    EXPECT_EQ(box.title, QStringLiteral("Steadix"));
    const QString folder =
        QDir::toNativeSeparators(QDir(app_dir()).filePath(QStringLiteral("ffmpeg/bin")));
    EXPECT_EQ(box.text, QStringLiteral("FFmpeg/ffprobe tidak ditemukan.\n\nLetakkan ffmpeg di "
                                       "folder:\n%1\n\nAtau salin dari: D:\\Aplikasi Velmora "
                                       "Win\\ffmpeg")
                            .arg(folder));

    // The window still works; choosing a video says FFmpeg is not ready.
    app->show();
    choose_video(*app, QStringLiteral("/nonexistent/video.mp4"));
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].text, QStringLiteral("FFmpeg belum siap."));
    EXPECT_EQ(app->file_var.get(), QStringLiteral("Belum ada video"));
    EXPECT_EQ(dialogs->chooser_titles.value(0), QStringLiteral("Pilih Video"));
    EXPECT_EQ(dialogs->chooser_filters.value(0),
              QStringLiteral("Video (*.mp4 *.mkv *.mov *.avi *.webm *.m4v *.ts *.flv *.mts "
                             "*.m2ts *.mpg *.mpeg *.wmv *.3gp *.mxf *.vob *.dv);;"
                             "Semua file (*.*)"));
}

TEST_F(WindowTest, A1080SourceSelectsTheBigPresetAndProposesAName) {
    auto app = make_app();
    const QString clip = clip_1080();
    ASSERT_FALSE(clip.isEmpty());
    choose_video(*app, clip);
    ASSERT_TRUE(dialogs->shown.empty()) << dialogs->shown[0].text.toStdString();

    EXPECT_EQ(app->file_var.get(), QStringLiteral("src_1080.mp4"));
    EXPECT_EQ(app->preset, QStringLiteral("1080"));
    EXPECT_TRUE(app->info_var.get().startsWith(QStringLiteral("1920\u00D71080  \u00B7  ")));
    EXPECT_TRUE(
        app->info_var.get().contains(QStringLiteral("  \u00B7  h264 + audio  \u00B7  1.0s")))
        << app->info_var.get().toStdString();
    EXPECT_EQ(app->meta_var.get(), QStringLiteral("Siap \u00B7 1080 \u00B7 6500 \u00B7 30fps"));
    EXPECT_EQ(app->out_name_var.get(), QStringLiteral("src_1080_CBR_1080_20250131_094500"));
    EXPECT_EQ(name_entry(*app)->text(), app->out_name_var.get());
    EXPECT_TRUE(app->audio_var.get());
    EXPECT_TRUE(looks_selected(button(*app, "btn_1080")));
    EXPECT_TRUE(looks_unselected(button(*app, "btn_720"), TEXT));
    EXPECT_EQ(find<QLabel>(*app, "preset_label")->text(),
              QStringLiteral("1080 \u00B7 6500 \u00B7 30fps"));
    EXPECT_FALSE(button(*app, "export_btn")->isEnabled()) << "no folder yet";

    // Changing the preset re-proposes a name the user left alone, so the file is not named for
    // the other preset, and the meta line follows.
    app->_set_preset(QStringLiteral("720"));
    EXPECT_EQ(find<QLabel>(*app, "preset_label")->text(),
              QStringLiteral("720 \u00B7 2500 \u00B7 30fps"));
    EXPECT_EQ(app->out_name_var.get(), QStringLiteral("src_1080_CBR_720_20250131_094500"));
    EXPECT_EQ(name_entry(*app)->text(), app->out_name_var.get());
    EXPECT_EQ(app->meta_var.get(), QStringLiteral("Siap \u00B7 720 \u00B7 2500 \u00B7 30fps"));
    // A name the user typed is never rewritten.
    name_entry(*app)->setText(QStringLiteral("punyaku"));
    QTest::mouseClick(button(*app, "btn_1080"), Qt::LeftButton);
    EXPECT_EQ(app->preset, QStringLiteral("1080"));
    EXPECT_EQ(app->out_name_var.get(), QStringLiteral("punyaku"));
    EXPECT_EQ(app->meta_var.get(), QStringLiteral("Siap \u00B7 720 \u00B7 2500 \u00B7 30fps"));

    choose_folder(*app, temp.path());
    EXPECT_TRUE(button(*app, "export_btn")->isEnabled());
    EXPECT_EQ(app->out_dir_var.get(), QDir::toNativeSeparators(temp.path()));
    EXPECT_EQ(text_colour(find<WrapLabel>(*app, "out_dir_label")), QColor(colour(TEXT)));
    EXPECT_EQ(app->last_folder, temp.path());
}

TEST_F(WindowTest, ASmallerSourceRefusesThe1080Preset) {
    auto app = make_app();
    // Chosen before any video: accepted.
    app->_set_preset(QStringLiteral("1080"));
    EXPECT_EQ(app->preset, QStringLiteral("1080"));

    const QString clip = clip_720_silent();
    ASSERT_FALSE(clip.isEmpty());
    choose_video(*app, clip);
    EXPECT_EQ(app->preset, QStringLiteral("720"));
    EXPECT_FALSE(button(*app, "btn_1080")->isEnabled());
    EXPECT_EQ(button(*app, "btn_1080")->text(), QStringLiteral("1080 \u00B7 sumber 720"));
    // Unselected and dimmed; disabled text is the theme's disabled grey.
    EXPECT_FALSE(button(*app, "btn_1080")->isChecked());
    EXPECT_EQ(fill_of(button(*app, "btn_1080")), QColor(colour(PANEL)));
    EXPECT_TRUE(button(*app, "btn_1080")->property("dim").toBool());
    EXPECT_FALSE(app->audio_var.get()) << "a silent source turns the audio switch off";
    EXPECT_FALSE(find<ToggleSwitch>(*app, "audio_switch")->isChecked());
    EXPECT_FALSE(app->info_var.get().contains(QStringLiteral("audio")));

    app->_set_preset(QStringLiteral("1080"));
    EXPECT_EQ(app->preset, QStringLiteral("720"));
    QTest::mouseClick(button(*app, "btn_1080"), Qt::LeftButton);
    EXPECT_EQ(app->preset, QStringLiteral("720"));

    // Clearing brings back the idle texts and the enabled 1080 button; folder and keyframe stay.
    choose_folder(*app, temp.path());
    app->_set_keyframe(4);
    app->_clear_video();
    EXPECT_FALSE(app->probe.has_value());
    EXPECT_EQ(app->file_var.get(), QStringLiteral("Belum ada video"));
    EXPECT_EQ(app->meta_var.get(), QStringLiteral("Pilih video VBR \u2192 CBR"));
    EXPECT_EQ(app->info_var.get(), QString());
    EXPECT_EQ(app->out_name_var.get(), QString());
    EXPECT_TRUE(button(*app, "btn_1080")->isEnabled());
    EXPECT_EQ(button(*app, "btn_1080")->text(), QStringLiteral("1080 \u00B7 6500 \u00B7 30"));
    EXPECT_FALSE(button(*app, "export_btn")->isEnabled());
    EXPECT_EQ(app->out_dir, std::optional<QString>(temp.path()));
    EXPECT_EQ(app->keyframe_sec, 4);
    EXPECT_FALSE(app->audio_var.get());
}

TEST_F(WindowTest, KeyframeButtonsFollowTheChoice) {
    auto app = make_app();
    app->show();
    QTest::mouseClick(kf_button(*app, 3), Qt::LeftButton);
    EXPECT_EQ(app->keyframe_sec, 3);
    for (const int key : {1, 2, 3, 4}) {
        QPushButton* kf = kf_button(*app, key);
        EXPECT_EQ(key == 3 ? looks_selected(kf) : looks_unselected(kf, TEXT_DIM), true) << key;
    }
}

TEST_F(WindowTest, AFailedProbeKeepsThePreviousVideo) {
    auto app = make_app();
    const QString clip = clip_1080();
    choose_video(*app, clip);
    const QString name_before = app->out_name_var.get();
    const QString info_before = app->info_var.get();

    const QString garbage = temp.filePath(QStringLiteral("not_a_video.mp4"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a video");
    file.close();
    choose_video(*app, garbage);

    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Steadix"));
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral("Gagal baca video:\n")));
    EXPECT_GT(dialogs->shown[0].text.size(), QStringLiteral("Gagal baca video:\n").size());
    // ffprobe's own (English) words are one click away, not in the text.
    EXPECT_TRUE(dialogs->shown[0].details.contains(QStringLiteral("Pesan ffprobe:\n")))
        << dialogs->shown[0].details.toStdString();
    EXPECT_TRUE(dialogs->shown[0].details.contains(QStringLiteral("Invalid data")))
        << dialogs->shown[0].details.toStdString();
    EXPECT_FALSE(dialogs->shown[0].text.contains(QStringLiteral("Invalid data")))
        << dialogs->shown[0].text.toStdString();
    EXPECT_EQ(app->file_var.get(), QStringLiteral("src_1080.mp4"));
    EXPECT_EQ(app->probe->path, clip);
    EXPECT_EQ(app->out_name_var.get(), name_before);
    EXPECT_EQ(app->info_var.get(), info_before);
    EXPECT_EQ(app->preset, QStringLiteral("1080"));

    // A cancelled chooser changes nothing either.
    app->_pick_video();
    EXPECT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(app->file_var.get(), QStringLiteral("src_1080.mp4"));
}

TEST_F(WindowTest, WhileBusyTheClickHandlersDoNothing) {
    auto app = make_app();
    choose_video(*app, clip_1080());
    choose_folder(*app, temp.path());
    app->_set_busy_ui(true);
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Mengonversi\u2026"));
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("0%"));
    EXPECT_TRUE(button(*app, "cancel_btn")->isEnabled());
    EXPECT_FALSE(button(*app, "browse_btn")->isEnabled());
    EXPECT_FALSE(name_entry(*app)->isEnabled());
    EXPECT_FALSE(button(*app, "export_btn")->isEnabled());

    const qsizetype choosers = dialogs->chooser_titles.size();
    dialogs->files.push_back(clip_720_silent());
    app->_pick_video();
    app->_pick_out_dir();
    app->_clear_video();
    app->_set_preset(QStringLiteral("720"));
    app->_set_keyframe(1);
    EXPECT_EQ(dialogs->chooser_titles.size(), choosers) << "no chooser opened while busy";
    EXPECT_EQ(app->file_var.get(), QStringLiteral("src_1080.mp4"));
    EXPECT_EQ(app->preset, QStringLiteral("1080"));
    EXPECT_EQ(app->keyframe_sec, 2);
    EXPECT_TRUE(app->probe.has_value());

    // EXPORT while busy only warns.
    app->_open_export();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("Pilih video dan folder output dulu."));

    app->_set_busy_ui(false);
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Siap"));
    EXPECT_EQ(app->pct_var.get(), QString());
    EXPECT_FALSE(button(*app, "cancel_btn")->isEnabled());
    EXPECT_TRUE(button(*app, "export_btn")->isEnabled());
}

TEST_F(WindowTest, ExportWithoutVideoOrFolderWarns) {
    auto app = make_app();
    app->_open_export();
    choose_video(*app, clip_1080());
    app->_open_export();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    for (const auto& box : dialogs->shown) {
        EXPECT_EQ(box.kind, QStringLiteral("warning"));
        EXPECT_EQ(box.title, QStringLiteral("Steadix"));
        EXPECT_EQ(box.text, QStringLiteral("Pilih video dan folder output dulu."));
    }
    EXPECT_FALSE(app->busy);
}

TEST_F(WindowTest, OutputFolderChooserStartsAtTheLastFolderOrHome) {
    auto app = make_app();
    app->last_folder = temp.filePath(QStringLiteral("missing"));
    app->_pick_out_dir();  // cancelled
    EXPECT_EQ(dialogs->chooser_titles.value(0), QStringLiteral("Pilih folder output"));
    EXPECT_EQ(dialogs->chooser_start_dirs.value(0), QDir::homePath());
    EXPECT_FALSE(app->out_dir.has_value());
    EXPECT_EQ(app->out_dir_var.get(), QStringLiteral("Belum dipilih"));

    app->last_folder = temp.path();
    app->_pick_out_dir();
    EXPECT_EQ(dialogs->chooser_start_dirs.value(1), temp.path());

    const QString chosen = temp.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    choose_folder(*app, chosen);
    app->_pick_out_dir();
    EXPECT_EQ(dialogs->chooser_start_dirs.value(3), chosen) << "out_dir wins once chosen";
}

TEST_F(WindowTest, ProgressMessagesTruncateThePercentage) {
    auto app = make_app();
    app->_set_busy_ui(true);
    app->ui_queue->post(ProgressMsg{0.29, QStringLiteral("Mengonversi\u2026")});
    app->_poll_queue();
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("28%"));
    EXPECT_NEAR(app->progress_value(), 0.29, 0.001);

    app->ui_queue->post(ProgressMsg{1.7, QStringLiteral("x")});
    app->_poll_queue();
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("100%"));
    EXPECT_EQ(app->progress_value(), 1.0);
    EXPECT_EQ(app->status_var.get(), QStringLiteral("x"));
}

TEST_F(WindowTest, PumpHandlesEveryQueuedMessageInOrderAndHoldsForABox) {
    auto app = make_app();
    app->_set_busy_ui(true);
    std::vector<QString> status_when_box_opened;
    dialogs->on_box = [&](const ScriptedDialogs::Shown&) {
        status_when_box_opened.push_back(app->status_var.get());
        // Arrives while the box is open: handled after it is closed, in the same order.
        app->ui_queue->post(ProgressMsg{0.5, QStringLiteral("later")});
    };
    app->ui_queue->post(ProgressMsg{0.2, QStringLiteral("first")});
    app->ui_queue->post(DoneMsg{QStringLiteral("/out/x.mp4")});
    app->_poll_queue();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(status_when_box_opened, std::vector<QString>{QStringLiteral("Selesai")});
    EXPECT_EQ(app->status_var.get(), QStringLiteral("later"));
    EXPECT_TRUE(app->ui_queue->empty());
}

TEST_F(WindowTest, APumpTickHandlesABoundedNumberAndTheBacklogFollowsAtOnce) {
    auto app = make_app();
    app->_set_busy_ui(true);
    for (int i = 1; i <= 1000; ++i) {
        app->ui_queue->post(ProgressMsg{i / 1000.0 * 0.99, QStringLiteral("Mengonversi\u2026")});
    }
    app->_poll_queue();
    EXPECT_FALSE(app->ui_queue->empty()) << "one tick drained a thousand messages";
    // The rest follows without the usual pause, in order.
    ASSERT_TRUE(wait_until([&] { return app->ui_queue->empty(); }, 2000));
    EXPECT_EQ(app->pct_var.get().left(3), QStringLiteral("99%"));
}

TEST_F(WindowTest, TheDoneBoxSaysWhenTheNameWasTakenOrTheFileIsUnchecked) {
    auto app = make_app();
    const QString wanted = QStringLiteral("/keluar/sama.mp4");
    const QString got = QStringLiteral("/keluar/sama (2).mp4");
    struct Case {
        const char* name;
        DoneMsg message;
        QString kind;
        QString box;
        QString done_line;
        QString verdict;
    };
    const QString taken = QStringLiteral(
        "\n\nNama sama.mp4 sudah dipakai file lain selama export, jadi hasil disimpan sebagai "
        "sama (2).mp4.");
    const Case cases[] = {
        {"the name was taken meanwhile", DoneMsg{got, wanted}, QStringLiteral("information"),
         QStringLiteral("File tersimpan:\n") + got + taken,
         QStringLiteral("\u2713 Tersimpan: ") + got, QString()},
        {"the check could not finish",
         DoneMsg{wanted, QString(), std::nullopt, std::nullopt,
                 CheckError{CheckError::Kind::TimedOut,
                            QStringLiteral("ffprobe lebih dari 120 detik")}},
         QStringLiteral("warning"),
         QStringLiteral("Tersimpan, tetapi belum bisa diperiksa: ffprobe lebih dari 120 "
                        "detik\n\nFile tersimpan:\n") +
             wanted,
         QStringLiteral("\u26A0 Tersimpan, tetapi belum bisa diperiksa: ") + wanted,
         QStringLiteral("\u26A0 Gagal memeriksa file: ffprobe lebih dari 120 detik")},
    };
    // The verdict is said in the box, under the file: the line when ready, else every problem.
    StreamVerdict ready{true, {}, QStringLiteral("\u2713 Siap stream \u00B7 CBR 2497 kbps")};
    StreamVerdict off{
        false,
        {{StreamProblem::BitRate, QStringLiteral("Bitrate rata-rata 2000 kbps, target 2500 kbps")},
         {StreamProblem::Keyframes, QStringLiteral("Tidak ada KF")}},
        QStringLiteral("\u26A0 Bitrate rata-rata 2000 kbps, target 2500 kbps \u00B7 "
                       "Tidak ada KF")};
    DoneMsg ready_done{wanted};
    ready_done.verdict = ready;
    DoneMsg off_done{wanted};
    off_done.verdict = off;
    const Case verdict_cases[] = {
        {"a ready verdict", ready_done, QStringLiteral("information"),
         QStringLiteral("File tersimpan:\n") + wanted + QStringLiteral("\n\n") + ready.text,
         QStringLiteral("\u2713 Tersimpan: ") + wanted, ready.text},
        {"a verdict that is not ready", off_done, QStringLiteral("warning"),
         QStringLiteral("File tersimpan:\n") + wanted +
             QStringLiteral("\n\n\u26A0 Bitrate rata-rata 2000 kbps, target 2500 kbps\n\u26A0 "
                            "Tidak ada KF"),
         QStringLiteral("\u2713 Tersimpan: ") + wanted, off.text},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(verdict_cases), std::end(verdict_cases));
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        dialogs->shown.clear();
        dialogs->shown_in_folder.clear();
        dialogs->open_folder = {true};  // "Buka folder"
        app->_set_busy_ui(true);
        app->ui_queue->post(c.message);
        app->_poll_queue();
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, c.kind);
        EXPECT_EQ(dialogs->shown[0].text, c.box);
        EXPECT_TRUE(dialogs->shown[0].done_box) << "no Buka folder";
        EXPECT_EQ(dialogs->shown_in_folder, QStringList{c.message.path});
        if (c.message.verdict) {
            EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Export Selesai"));
        }
        EXPECT_EQ(app->done_var.get(), c.done_line);
        EXPECT_EQ(app->verdict_var.get(), c.verdict);
        EXPECT_EQ(app->status_var.get(), QStringLiteral("Selesai"));
    }
}

TEST_F(WindowTest, ExportEndToEndProducesAStreamReadyFile) {
    auto app = make_app();
    app->show();
    const QString clip = steadix::test::make_clip(
        QStringLiteral("e2e_src.mp4"),
        {.width = 640, .height = 360, .seconds = 3.0, .fps = 24, .audio = true});
    ASSERT_FALSE(clip.isEmpty());
    choose_video(*app, clip);
    const QString out_folder = temp.filePath(QStringLiteral("made/by/export"));  // created
    choose_folder(*app, out_folder);
    name_entry(*app)->clear();
    QTest::keyClicks(name_entry(*app), QStringLiteral("hasil/akhir.mp4"));
    QTest::mouseClick(button(*app, "export_btn"), Qt::LeftButton);
    EXPECT_TRUE(app->busy);
    EXPECT_FALSE(button(*app, "export_btn")->isEnabled());
    EXPECT_TRUE(button(*app, "cancel_btn")->isEnabled());

    ASSERT_TRUE(wait_until([&] { return !app->busy; })) << "export never ended";
    const QString expected =
        QDir::toNativeSeparators(QDir(out_folder).filePath(QStringLiteral("hasil_akhir.mp4")));
    ASSERT_EQ(dialogs->shown.size(), 1u) << dialogs->shown[0].text.toStdString();
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("information"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Export Selesai"));
    // The verdict is said once, under the file, in the box with "Buka folder".
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("File tersimpan:\n") + expected +
                                          QStringLiteral("\n\n") + app->verdict_var.get());
    EXPECT_TRUE(app->verdict_var.get().startsWith(QStringLiteral("\u2713 Siap stream")))
        << app->verdict_var.get().toStdString();
    EXPECT_TRUE(dialogs->shown[0].done_box);
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Selesai"));
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("100%"));
    EXPECT_EQ(app->progress_value(), 1.0);
    EXPECT_EQ(app->done_var.get(), QStringLiteral("\u2713 Tersimpan: ") + expected);
    EXPECT_EQ(name_entry(*app)->text(), QStringLiteral("hasil/akhir.mp4"))
        << "entry keeps the typed text";
    EXPECT_TRUE(button(*app, "export_btn")->isEnabled());
    EXPECT_FALSE(button(*app, "cancel_btn")->isEnabled());

    const QJsonObject info = ffprobe_json(expected);
    const QJsonArray streams = info[QStringLiteral("streams")].toArray();
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject video = streams[0].toObject();
    const QJsonObject audio = streams[1].toObject();
    EXPECT_EQ(video[QStringLiteral("codec_name")].toString(), QStringLiteral("h264"));
    EXPECT_EQ(video[QStringLiteral("width")].toInt(), 1280);
    EXPECT_EQ(video[QStringLiteral("height")].toInt(), 720);
    EXPECT_EQ(video[QStringLiteral("avg_frame_rate")].toString(), QStringLiteral("30/1"));
    EXPECT_EQ(audio[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
    EXPECT_EQ(audio[QStringLiteral("channels")].toInt(), 2);
    EXPECT_EQ(audio[QStringLiteral("sample_rate")].toString(), QStringLiteral("44100"));

    // A second export to the same name asks first; "no" starts nothing and keeps the file.
    QFile(expected).resize(10);
    dialogs->answers.push_back(false);
    QTest::mouseClick(button(*app, "export_btn"), Qt::LeftButton);
    EXPECT_FALSE(app->busy);
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].kind, QStringLiteral("question"));
    EXPECT_EQ(dialogs->shown[1].title, QStringLiteral("Steadix"));
    EXPECT_EQ(dialogs->shown[1].text,
              QStringLiteral("File sudah ada:\n%1\nTimpa file ini?").arg(expected));
    EXPECT_EQ(dialogs->defaults.back(), Dialogs::Default::No) << "Enter must not replace the file";
    EXPECT_EQ(QFileInfo(expected).size(), 10);

    // "Yes" replaces it, and only once the new file is whole.
    dialogs->answers.push_back(true);
    QTest::mouseClick(button(*app, "export_btn"), Qt::LeftButton);
    EXPECT_TRUE(app->busy);
    EXPECT_EQ(QFileInfo(expected).size(), 10) << "replaced before the encode ended";
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_EQ(dialogs->shown.size(), 4u);
    EXPECT_EQ(dialogs->shown[3].title, QStringLiteral("Export Selesai"));
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Selesai"));
    EXPECT_GT(QFileInfo(expected).size(), 10000);
    EXPECT_EQ(QDir(out_folder).entryList(QDir::Files),
              QStringList{QStringLiteral("hasil_akhir.mp4")})
        << "no temporary file left";
}

TEST_F(WindowTest, AnEmptyNameUsesTheSuggestionAndShowsIt) {
    auto app = make_app();
    const QString clip = steadix::test::make_clip(
        QStringLiteral("short.mp4"), {.width = 320, .height = 240, .seconds = 1.0, .audio = false});
    choose_video(*app, clip);
    choose_folder(*app, temp.path());
    name_entry(*app)->setText(QStringLiteral("  .mp4 "));
    app->_open_export();
    EXPECT_EQ(app->out_name_var.get(), QStringLiteral("short_CBR_720_20250131_094500"));
    EXPECT_EQ(name_entry(*app)->text(), app->out_name_var.get());
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Selesai"));
    EXPECT_TRUE(
        QFileInfo::exists(temp.filePath(QStringLiteral("short_CBR_720_20250131_094500.mp4"))));
}

TEST_F(WindowTest, CancelStopsTheEncodeAndLeavesNoProcess) {
    auto app = make_app();
    const QString clip = steadix::test::make_clip(
        QStringLiteral("long_src.mp4"),
        {.width = 1920, .height = 1080, .seconds = 40.0, .fps = 30, .audio = true});
    ASSERT_FALSE(clip.isEmpty());
    choose_video(*app, clip);
    choose_folder(*app, temp.path());
    name_entry(*app)->setText(QStringLiteral("to_cancel"));
    app->_open_export();
    ASSERT_TRUE(app->busy);
    ASSERT_TRUE(wait_until([&] {
        return app->status_var.get() == QStringLiteral("Mengonversi\u2026") &&
               app->progress_value() > 0.011;
    })) << "no progress arrived";
    // ffmpeg writes a temporary sibling of the final name.
    const QString out_path = temp.filePath(QStringLiteral("to_cancel.part-"));
    EXPECT_TRUE(process_with_argument_exists(out_path));

    QTest::mouseClick(button(*app, "cancel_btn"), Qt::LeftButton);
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Membatalkan\u2026"));
    EXPECT_TRUE(app->busy) << "only the worker's answer ends the busy state";

    ASSERT_TRUE(wait_until([&] { return !app->busy; }, 20000));
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Dibatalkan"));
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("0%"));
    EXPECT_EQ(app->progress_value(), 0.0);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_FALSE(process_with_argument_exists(out_path)) << "ffmpeg still running";
    EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("to_cancel*")}, QDir::Files),
              QStringList())
        << "the cancelled encode left a file";
    EXPECT_TRUE(button(*app, "export_btn")->isEnabled());
    EXPECT_FALSE(button(*app, "cancel_btn")->isEnabled());

    // The outcome text survives going idle until the next conversion starts.
    app->_set_busy_ui(false);
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Dibatalkan"));
}

TEST_F(WindowTest, AFailedEncodeReportsAndTheNextExportWorks) {
    auto app = make_app();
    // Probe a copy, then take it away: ffmpeg then fails to open its input.
    const QString source = temp.filePath(QStringLiteral("vanishing.mp4"));
    ASSERT_TRUE(QFile::copy(
        steadix::test::make_clip(QStringLiteral("vanish_src.mp4"), {.seconds = 1.0, .audio = true}),
        source));
    choose_video(*app, source);
    choose_folder(*app, temp.filePath(QStringLiteral("out")));
    ASSERT_TRUE(QFile::rename(source, source + QStringLiteral(".away")));
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Steadix"));
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral("FFmpeg gagal (code ")))
        << dialogs->shown[0].text.toStdString();
    // FFmpeg's own (English) words and the command are one click away, not in the text.
    const QString& details = dialogs->shown[0].details;
    EXPECT_TRUE(details.startsWith(QStringLiteral("Pesan FFmpeg:\n"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("No such file or directory")))
        << details.toStdString();
    EXPECT_FALSE(dialogs->shown[0].text.contains(QStringLiteral("No such file")));
    // The command as the system writes paths.
    EXPECT_TRUE(details.contains(QStringLiteral("\n\nPerintah yang dijalankan:\n") +
                                 QDir::toNativeSeparators(steadix::test::real_ffmpeg())))
        << details.toStdString();
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Gagal konversi"));
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Steadix  v1.0.0"));
    EXPECT_EQ(app->pct_var.get(), QString());
    EXPECT_EQ(app->progress_value(), 0.0);
    EXPECT_TRUE(button(*app, "export_btn")->isEnabled());

    ASSERT_TRUE(QFile::rename(source + QStringLiteral(".away"), source));
    app->_open_export();
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Mengonversi\u2026"));
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Selesai"));
}

// The pipeline's refusals (tested with it) are shown as they come, and nothing starts.
TEST_F(WindowTest, ARefusedExportIsShownAndTheWindowStaysReady) {
    auto app = make_app();
    const QString source = temp.filePath(QStringLiteral("precious.mp4"));
    ASSERT_TRUE(QFile::copy(clip_720_silent(), source));
    const qint64 size_before = QFileInfo(source).size();
    choose_video(*app, source);
    choose_folder(*app, temp.path());
    name_entry(*app)->setText(QStringLiteral("precious.mp4"));
    app->_open_export();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Steadix"));
    EXPECT_EQ(
        dialogs->shown[0].text,
        QStringLiteral("File output sama dengan file sumber.\nGanti nama atau folder output."));
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Siap"));
    EXPECT_EQ(QFileInfo(source).size(), size_before);
}

TEST_F(WindowTest, UpdatePromptOpensTheDownloadOnYes) {
    struct Case {
        UpdateInfo info;
        bool answer;
        QString text;
        std::vector<QUrl> opened;
    };
    const Case cases[] = {
        {{QStringLiteral("1.1.0"), 2, QStringLiteral("https://dl.korvane.example/s.exe"),
          QStringLiteral("Lebih cepat\nLebih stabil")},
         true,
         QStringLiteral("Update tersedia: v1.1.0\n\nLebih cepat\nLebih stabil\n\nBuka halaman "
                        "unduhan sekarang?"),
         {QUrl(QStringLiteral("https://dl.korvane.example/s.exe"))}},
        {{QStringLiteral("1.1.0"), 2, QStringLiteral("https://dl.korvane.example/s.exe"),
          QString()},
         false,
         QStringLiteral("Update tersedia: v1.1.0\n\nPerbaikan & peningkatan.\n\nBuka halaman "
                        "unduhan sekarang?"),
         {}},
        {{QString(), 3, QString(), QString()},
         true,
         QStringLiteral("Update tersedia: v\n\nPerbaikan & peningkatan.\n\nBuka halaman unduhan "
                        "sekarang?"),
         {}},
    };
    for (const Case& c : cases) {
        dialogs->shown.clear();
        dialogs->opened.clear();
        dialogs->answers = {c.answer};
        auto app = make_app();
        app->ui_queue->post(c.info);
        app->_poll_queue();
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("question"));
        EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Update Steadix"));
        EXPECT_EQ(dialogs->shown[0].text, c.text);
        EXPECT_EQ(dialogs->opened, c.opened);
    }
}

TEST_F(WindowTest, TheUpdateCheckRunsShortlyAfterStartUp) {
    AppDeps deps;
    deps.dialogs = dialogs;
    deps.make_engine = [] {
        return FfmpegEngine(steadix::test::real_ffmpeg(), steadix::test::real_ffprobe());
    };
    std::atomic<int> calls{0};
    deps.update_checker = [&calls] {
        ++calls;
        return std::optional<UpdateInfo>(
            UpdateInfo{QStringLiteral("9.9.9"), 99, QString(), QString()});
    };
    SteadixApp app(deps);
    ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }, 5000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Update Steadix"));
}

TEST_F(WindowTest, HeaderLinksOpenTheMakersPages) {
    auto app = make_app();
    app->show();
    auto* byline = app->findChild<QLabel*>(QStringLiteral("byline"));
    auto* web = app->findChild<QLabel*>(QStringLiteral("web_label"));
    ASSERT_NE(byline, nullptr);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(byline->text(), QStringLiteral("By Korvane \u00B7 YouTube Live"));
    EXPECT_EQ(byline->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(web->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(byline, Qt::LeftButton);
    QTest::mouseClick(web, Qt::LeftButton);
    QTest::mouseClick(web, Qt::RightButton);  // only a left click opens
    ASSERT_EQ(dialogs->opened.size(), 2u);
    EXPECT_EQ(dialogs->opened[0], QUrl(FB_URL()));
    EXPECT_EQ(dialogs->opened[1], QUrl(WEB_URL()));
}

TEST_F(WindowTest, TheTipDialogOpensOnceAndThePumpKeepsRunningBehindIt) {
    auto app = make_app();
    app->show();
    QTest::mouseClick(button(*app, "sawer_btn"), Qt::LeftButton);
    EXPECT_TRUE(app->_sawer_open);
    auto popups = app->findChildren<QrisPopup*>();
    ASSERT_EQ(popups.size(), 1);
    QPointer<QrisPopup> popup = popups[0];
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowModality(), Qt::ApplicationModal);

    app->_open_sawer();  // a second click while it is open does nothing
    EXPECT_EQ(app->findChildren<QrisPopup*>().size(), 1);

    // A running conversion's messages are still handled, its box included.
    app->_set_busy_ui(true);
    app->ui_queue->post(ProgressMsg{0.42, QStringLiteral("Mengonversi\u2026")});
    ASSERT_TRUE(wait_until([&] { return app->pct_var.get() == QStringLiteral("42%"); }, 5000));
    app->ui_queue->post(DoneMsg{QStringLiteral("/out/x.mp4")});
    ASSERT_TRUE(wait_until([&] { return !dialogs->shown.empty(); }, 5000));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Export Selesai"));
    EXPECT_FALSE(popup.isNull());

    popup->close();
    ASSERT_TRUE(wait_until([&] { return popup.isNull(); }, 5000));
    EXPECT_FALSE(app->_sawer_open);
    app->_open_sawer();
    EXPECT_TRUE(app->_sawer_open);
    EXPECT_EQ(app->findChildren<QrisPopup*>().size(), 1);
}

TEST_F(WindowTest, LongNamesWrapWithinTheirWidthsAndGrowDownwards) {
    auto app = make_app();
    settle(*app);
    const int one_line = find<WrapLabel>(*app, "file_label")->height();
    const int panel_before = find<WrapLabel>(*app, "file_label")->parentWidget()->height();
    app->file_var.set(
        QStringLiteral("Rekaman_siaran_langsung_hari_sabtu_malam_bagian_pertama_"
                       "sampai_selesai_tanpa_jeda.mp4"));
    app->out_dir_var.set(
        QStringLiteral("/home/pengguna/Video/Siaran/2025/Januari/Minggu-ke-empat/"
                       "Hasil_Konversi_CBR"));
    settle(*app);
    EXPECT_LE(find<WrapLabel>(*app, "file_label")->width(), 372);
    EXPECT_GE(find<WrapLabel>(*app, "file_label")->height(), 2 * one_line - 2)
        << "the file name did not wrap";
    EXPECT_GT(find<WrapLabel>(*app, "file_label")->parentWidget()->height(), panel_before);
    EXPECT_LE(find<WrapLabel>(*app, "out_dir_label")->width(), 252);
    EXPECT_GT(find<WrapLabel>(*app, "out_dir_label")->height(),
              find<WrapLabel>(*app, "out_dir_label")->fontMetrics().height());
    // Still inside the window.
    const QRect sawer(button(*app, "sawer_btn")->mapTo(app.get(), QPoint(0, 0)),
                      button(*app, "sawer_btn")->size());
    EXPECT_LT(sawer.bottom(), 520);
}

// ---- Safe output and honest failures ----------------------------------------------------------

TEST_F(WindowTest, ASourceWithoutVideoIsRefusedAndThePreviousVideoStays) {
    auto app = make_app();
    const QString clip = clip_1080();
    choose_video(*app, clip);
    const QString meta_before = app->meta_var.get();
    choose_video(*app, steadix::test::make_clip(QStringLiteral("only_sound.m4a"),
                                                {.seconds = 1.0, .video = false}));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("Gagal baca video:\nFile ini tidak berisi video."));
    EXPECT_EQ(app->probe->path, clip);
    EXPECT_EQ(app->file_var.get(), QStringLiteral("src_1080.mp4"));
    EXPECT_EQ(app->meta_var.get(), meta_before);
}

#ifdef Q_OS_UNIX
TEST_F(WindowTest, ASourceThatNeverAnswersLeavesTheWindowUsable) {
    AppDeps deps;
    deps.dialogs = dialogs;
    deps.clock = [] { return FIXED_TIME; };
    deps.update_checker = [] { return std::optional<UpdateInfo>(); };
    deps.make_engine = [] {
        return FfmpegEngine(steadix::test::real_ffmpeg(), steadix::test::real_ffprobe());
    };
    deps.probe_timeout_ms = 2000;
    auto app = std::make_unique<SteadixApp>(deps);
    app->show();
    int ticks = 0;
    app->on_tick = [&] { ++ticks; };
    choose_folder(*app, temp.path());
    const QString fifo = temp.filePath(QStringLiteral("rekaman.mp4"));
    ASSERT_EQ(steadix::test::run_program(QStringLiteral("mkfifo"), {fifo}).exit_code, 0);

    dialogs->files.push_back(fifo);
    app->_pick_video();
    EXPECT_TRUE(app->probing);
    EXPECT_EQ(app->meta_var.get(), QStringLiteral("Membaca video\u2026"));
    EXPECT_FALSE(button(*app, "export_btn")->isEnabled());
    // Clicks on the video controls wait for the answer; the pump keeps ticking meanwhile.
    EXPECT_TRUE(wait_until([&] { return ticks >= 3; }, 10000))
        << "the pump stopped while the source was read";
    EXPECT_TRUE(app->probing);
    dialogs->files.push_back(clip_1080());
    app->_pick_video();
    app->_set_preset(QStringLiteral("1080"));
    EXPECT_EQ(dialogs->files.size(), 1u) << "no chooser while a source is read";
    EXPECT_EQ(app->preset, QStringLiteral("720"));

    ASSERT_TRUE(wait_until([&] { return !app->probing; }, 10000));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(
        QStringLiteral("Gagal baca video:\nFile tidak merespons dalam 2 detik")))
        << dialogs->shown[0].text.toStdString();
    EXPECT_EQ(app->meta_var.get(), QStringLiteral("Pilih video VBR \u2192 CBR"));
    EXPECT_FALSE(app->probe.has_value());

    // Batalkan ends the read: ffprobe goes, no box comes (the time-out's would), and the window
    // is as it was.
    dialogs->files.clear();  // the answer no chooser took
    for (const bool by_closing : {false, true}) {
        SCOPED_TRACE(by_closing ? "closing" : "Batalkan");
        dialogs->files.push_back(fifo);
        app->_pick_video();
        ASSERT_TRUE(app->probing);
        ASSERT_TRUE(wait_until([&] { return process_with_argument_exists(fifo); }, 10000));
        if (by_closing) {
            // Closing still works at once, and ends the read with the window.
            EXPECT_TRUE(app->close());
        } else {
            ASSERT_TRUE(button(*app, "cancel_btn")->isEnabled());
            QTest::mouseClick(button(*app, "cancel_btn"), Qt::LeftButton);
        }
        ASSERT_TRUE(wait_until([&] { return !app->probing; }, 10000));
        EXPECT_EQ(dialogs->shown.size(), 1u) << dialogs->shown.back().text.toStdString();
        EXPECT_FALSE(process_with_argument_exists(fifo)) << "ffprobe outlived the read";
        EXPECT_EQ(app->meta_var.get(), QStringLiteral("Pilih video VBR \u2192 CBR"));
        EXPECT_FALSE(button(*app, "cancel_btn")->isEnabled());
    }
}
#endif

TEST_F(WindowTest, ClosingDuringAConversionAsksThenStopsFfmpegAndCleansUp) {
    auto app = make_app();
    app->show();
    const QString clip = steadix::test::make_clip(
        QStringLiteral("long_src.mp4"),
        {.width = 1920, .height = 1080, .seconds = 40.0, .fps = 30, .audio = true});
    choose_video(*app, clip);
    choose_folder(*app, temp.path());
    name_entry(*app)->setText(QStringLiteral("ditutup"));
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return app->progress_value() > 0.011; })) << "no progress";
    const QString temp_prefix = temp.filePath(QStringLiteral("ditutup.part-"));
    ASSERT_TRUE(process_with_argument_exists(temp_prefix));

    dialogs->answers = {false};
    EXPECT_FALSE(app->close()) << "\"no\" keeps the conversion going";
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("question"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Steadix"));
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("Konversi masih berjalan. Batalkan dan tutup?"));
    EXPECT_TRUE(app->busy);
    EXPECT_TRUE(process_with_argument_exists(temp_prefix));

    dialogs->answers = {true};
    // The window closes once the worker has tidied up, answering meanwhile.
    EXPECT_FALSE(app->close());
    EXPECT_TRUE(app->closing());
    EXPECT_EQ(dialogs->defaults.back(), Dialogs::Default::No) << "Enter must not stop the export";
    ASSERT_TRUE(wait_until([&] { return !app->isVisible(); }, 15000)) << "the window never closed";
    EXPECT_FALSE(process_with_argument_exists(temp_prefix)) << "ffmpeg outlived the window";
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList())
        << "the temporary file was left behind";
}

#ifdef Q_OS_UNIX
// An ffprobe that takes its time over the finished file, as it does over hours of output on a
// slow disk: the real ffprobe for reading the source, a sleeping stand-in for the check.
QString slowed_ffprobe(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("ffprobe-slowed"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\n"
                       "case \"$*\" in *compact=*) echo $$ > \"$0.pid\"; exec sleep 600;; esac\n"
                       "exec '%1' \"$@\"\n")
            .arg(steadix::test::real_ffprobe())
            .toUtf8());
    script.close();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST_F(WindowTest, CancelAndCloseReachASlowedCheckAndLeaveNoTemporaryFile) {
    struct Case {
        const char* name;
        bool close;  // else "Batalkan"
    };
    for (const Case& c : {Case{"Batalkan", false}, Case{"closing with Ya", true}}) {
        SCOPED_TRACE(c.name);
        dialogs->shown.clear();
        QTemporaryDir out;
        auto app = make_app(steadix::test::real_ffmpeg(), slowed_ffprobe(temp));
        app->show();
        choose_video(*app, clip_720_silent());
        choose_folder(*app, out.path());
        name_entry(*app)->setText(QStringLiteral("diperiksa"));
        app->_open_export();
        const QString temp_prefix = out.filePath(QStringLiteral("diperiksa.part-"));
        // ffmpeg has finished and the check is reading the file.
        ASSERT_TRUE(wait_until([&] {
            return app->progress_value() > 0.011 && !process_with_argument_exists(temp_prefix);
        })) << "the encode never ended";
        QFile pid_file(temp.filePath(QStringLiteral("ffprobe-slowed.pid")));
        ASSERT_TRUE(wait_until([&] { return pid_file.size() > 0; }, 20000))
            << "the slowed ffprobe never started";
        ASSERT_TRUE(app->busy) << "the check did not wait for the slowed ffprobe";
        ASSERT_TRUE(pid_file.open(QIODevice::ReadOnly));
        const QString checker =
            QStringLiteral("/proc/") + QString::fromLatin1(pid_file.readAll().trimmed());
        pid_file.close();
        pid_file.remove();
        ASSERT_TRUE(QFileInfo::exists(checker));

        QElapsedTimer since;
        since.start();
        if (c.close) {
            dialogs->answers = {true};
            // The close is refused for now and finished from the event loop, so the window
            // keeps answering while the worker winds down.
            EXPECT_FALSE(app->close());
            EXPECT_TRUE(app->isVisible()) << "the close waited inside the close event";
            ASSERT_TRUE(wait_until([&] { return !app->isVisible(); }, 15000));
        } else {
            app->_cancel();
            ASSERT_TRUE(wait_until([&] { return !app->busy; }, 15000));
            EXPECT_EQ(app->status_var.get(), QStringLiteral("Dibatalkan"));
        }
        EXPECT_LT(since.elapsed(), 5000) << "the check ran on after the cancel";
        EXPECT_TRUE(wait_until([&] { return !QFileInfo::exists(checker); }, 2000))
            << "the slowed ffprobe outlived the cancel";
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList())
            << "the temporary file was left behind";
    }
}
#endif

namespace {

// The 30 % of a ten-second clip that a cut copy holds: saved, with a warning.
void write_cut_clip(const QString& to) {
    const QString whole = steadix::test::make_clip(
        QStringLiteral("whole_faststart.mp4"),
        {.seconds = 10.0,
         .extra_output_args = {QStringLiteral("-movflags"), QStringLiteral("+faststart")}});
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile out(to);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() * 3 / 10));
}

}  // namespace

TEST_F(WindowTest, ACutSourceIsSavedButNotReportedAsAPlainSuccess) {
    auto app = make_app();
    const QString cut = temp.filePath(QStringLiteral("terpotong.mp4"));
    write_cut_clip(cut);

    choose_video(*app, cut);
    EXPECT_TRUE(app->info_var.get().endsWith(QStringLiteral("10.0s")))
        << "the index still says 10 s";
    choose_folder(*app, temp.filePath(QStringLiteral("out")));
    name_entry(*app)->setText(QStringLiteral("hasil"));
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    const QString saved = QDir::toNativeSeparators(temp.filePath(QStringLiteral("out/hasil.mp4")));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("warning"));
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral(
        "Video sumber tampaknya rusak atau terpotong: hanya bagian yang terbaca yang "
        "dikonversi.\nDurasi sumber 10.0 detik, hasil ")))
        << dialogs->shown[0].text.toStdString();
    EXPECT_TRUE(dialogs->shown[0].text.endsWith(QStringLiteral("File tersimpan:\n") + saved));
    EXPECT_EQ(app->done_var.get(), QStringLiteral("\u26A0 Tersimpan sebagian: ") + saved);
    EXPECT_TRUE(QFileInfo::exists(saved)) << "what was readable is kept";
}

TEST_F(WindowTest, ExportChecksFfmpegAgain) {
    // The engine points at links that the test then removes, as a user deleting FFmpeg would.
#ifdef Q_OS_WIN
    // Copies there: QFile::link makes a .lnk shortcut, which no process can be started from.
    const QString ffmpeg = temp.filePath(QStringLiteral("ffmpeg.exe"));
    const QString ffprobe = temp.filePath(QStringLiteral("ffprobe.exe"));
    ASSERT_TRUE(QFile::copy(steadix::test::real_ffmpeg(), ffmpeg));
    ASSERT_TRUE(QFile::copy(steadix::test::real_ffprobe(), ffprobe));
#else
    const QString ffmpeg = temp.filePath(QStringLiteral("ffmpeg"));
    const QString ffprobe = temp.filePath(QStringLiteral("ffprobe"));
    ASSERT_TRUE(QFile::link(steadix::test::real_ffmpeg(), ffmpeg));
    ASSERT_TRUE(QFile::link(steadix::test::real_ffprobe(), ffprobe));
#endif
    auto app = make_app(ffmpeg, ffprobe);
    choose_video(*app, clip_720_silent());
    choose_folder(*app, temp.filePath(QStringLiteral("out")));
    // The framing preview runs this ffmpeg; Windows deletes no program that still runs.
    auto* preview = app->findChild<FramingPreview*>(QStringLiteral("framing_preview"));
    ASSERT_TRUE(wait_until([&] { return preview->state() != FramingPreview::State::Pending; }));
    ASSERT_TRUE(QFile::remove(ffmpeg));
    app->_open_export();
    EXPECT_FALSE(app->busy);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("FFmpeg belum siap."));
}

TEST_F(WindowTest, TheUpdatePromptShowsTheCatalogueAsCappedPlainText) {
    auto app = make_app();
    QStringList lines;
    for (int i = 0; i < 100000; ++i) {
        lines << QStringLiteral("<b>baris %1</b>").arg(i);
    }
    app->ui_queue->post(UpdateInfo{QStringLiteral("<font color=red>9</font><img src=/etc/x.png>"),
                                   9, QString(), lines.join(u'\n')});
    app->_poll_queue();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    const QString text = dialogs->shown[0].text;
    EXPECT_LE(text.count(u'\n'), 26);
    EXPECT_LE(text.size(), 1700);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Update tersedia: v<font color=red>9</font>")))
        << "markup is shown as written";
}

TEST_F(WindowTest, RealBoxesShowPlainTextWithIndonesianButtons) {
    QtDialogs boxes;
    struct Seen {
        Qt::TextFormat format = Qt::AutoText;
        QStringList buttons;
        QString text;
        QString default_button;
    };
    Seen seen;
    // Answers the box that is about to open: records it, then presses its last button.
    const auto answer_next_box = [&seen] {
        QTimer::singleShot(100, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.format = box->textFormat();
            seen.text = box->text();
            seen.buttons.clear();
            for (QAbstractButton* button : box->buttons()) {
                seen.buttons << button->text();
            }
            seen.default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
            box->buttons().last()->click();
        });
    };
    const QString html = QStringLiteral("<a href='x'>klik</a> <img src='/etc/x.png'>");
    answer_next_box();
    const bool yes = boxes.ask_yes_no(nullptr, QStringLiteral("Update Steadix"), html);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text, html);
    EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("&Ya"), QStringLiteral("&Tidak")}))
        << "both answers have a key";
    EXPECT_EQ(seen.default_button, QStringLiteral("&Tidak"));
    EXPECT_FALSE(yes) << "the last button is \"Tidak\"";

    answer_next_box();
    boxes.ask_yes_no(nullptr, QStringLiteral("Update Steadix"), html, Dialogs::Default::Yes);
    EXPECT_EQ(seen.default_button, QStringLiteral("&Ya"));

    answer_next_box();
    boxes.error(nullptr, QStringLiteral("Steadix"), html);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
}

// ---- Looks, keyboard and screen readers -------------------------------------------------------

TEST_F(WindowTest, HoverFollowsTheButtonsCurrentLook) {
    auto app = make_app();
    app->show();
    choose_video(*app, clip_1080());  // selects 1080, so 720 is the unselected one
    struct Case {
        const char* name;
        const char16_t* hover_fill;
    };
    // The pointer really moves onto the button, so the style sees it as hovered.
    const auto hovered_fill = [](QPushButton* b) {
        QTest::mouseMove(b, b->rect().center());
        EXPECT_TRUE(wait_until([b] { return b->underMouse(); }, 2000));
        return fill_of(b);
    };
    for (const Case& c : {Case{"btn_1080", ACCENT_HOVER}, Case{"btn_720", PANEL_HOVER}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hovered_fill(button(*app, c.name)), QColor(colour(c.hover_fill)));
    }
    // The same button after the choice flips.
    app->_set_preset(QStringLiteral("720"));
    EXPECT_EQ(hovered_fill(button(*app, "btn_720")), QColor(colour(ACCENT_HOVER)));
}

TEST_F(WindowTest, ADisabledExportLooksDisabled) {
    auto app = make_app();
    app->show();
    QPushButton* export_button = button(*app, "export_btn");
    ASSERT_FALSE(export_button->isEnabled());
    EXPECT_EQ(fill_of(export_button), QColor(colour(PANEL)));
    choose_video(*app, clip_720_silent());
    choose_folder(*app, temp.path());
    ASSERT_TRUE(export_button->isEnabled());
    EXPECT_EQ(fill_of(export_button), QColor(colour(ACCENT)));
}

TEST_F(WindowTest, EveryControlHasANameForScreenReaders) {
    auto app = make_app();
    QList<QWidget*> controls;
    for (QAbstractButton* b : app->findChildren<QAbstractButton*>()) {
        controls << b;
    }
    controls << name_entry(*app) << find<QWidget>(*app, "byline")
             << find<QWidget>(*app, "web_label");
    ASSERT_GE(controls.size(), 16);
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->objectName().isEmpty());
        EXPECT_FALSE(control->accessibleName().isEmpty());
        EXPECT_FALSE(control->accessibleDescription().isEmpty());
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << "not reachable with Tab";
    }
}

TEST_F(WindowTest, AWholeExportWithTheKeyboardOnly) {
    auto app = make_app();
    app->show();
    QApplication::setActiveWindow(app.get());
    const QString clip = steadix::test::make_clip(QStringLiteral("keys.mp4"),
                                                  {.width = 320, .height = 240, .seconds = 1.0});
    dialogs->files.push_back(clip);
    dialogs->folders.push_back(temp.path());

    // Enter on the focused button, as Space already did.
    EXPECT_TRUE(button(*app, "pick_btn")->hasFocus()) << "the keyboard starts at Pilih Video";
    QTest::keyClick(button(*app, "pick_btn"), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return app->probe.has_value(); }, 20000));
    QTest::keyClick(kf_button(*app, 4), Qt::Key_Enter);
    ASSERT_TRUE(wait_until([&] { return app->keyframe_sec == 4; }, 2000));
    QTest::keyClick(find<ToggleSwitch>(*app, "audio_switch"), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !app->audio_var.get(); }, 2000));
    QTest::keyClick(button(*app, "browse_btn"), Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return app->out_dir.has_value(); }, 2000));
    // Enter in the name entry exports.
    name_entry(*app)->setText(QStringLiteral("dari_keyboard"));
    QTest::keyClick(name_entry(*app), Qt::Key_Return);
    EXPECT_TRUE(app->busy);
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Selesai"));
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("dari_keyboard.mp4"))));

    // The links are reachable and answer Enter too.
    QTest::keyClick(find<QWidget>(*app, "byline"), Qt::Key_Return);
    ASSERT_EQ(dialogs->opened.size(), 1u);
    EXPECT_EQ(dialogs->opened[0], QUrl(FB_URL()));
}

TEST_F(WindowTest, TheFocusedControlShowsARing) {
    auto app = make_app();
    app->show();
    QApplication::setActiveWindow(app.get());
    choose_video(*app, clip_720_silent());
    choose_folder(*app, temp.path());
    // Each control drawn without and with the keyboard's focus: the difference is the ring.
    for (const char* name : {"export_btn", "browse_btn", "kf_1", "kf_2", "audio_switch"}) {
        SCOPED_TRACE(name);
        QWidget* control = find<QWidget>(*app, name);
        button(*app, "clear_btn")->setFocus();
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const QImage focused = control->grab().toImage();
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                changed += plain.pixel(x, y) != focused.pixel(x, y) ? 1 : 0;
            }
        }
        // A ring round the control, not a speck: at least one full edge's worth of pixels.
        EXPECT_GE(changed, plain.width()) << name;
    }
}

TEST_F(WindowTest, ShortNamesStayOnOneLineAndLongOnesWrapInside) {
    auto app = make_app();
    app->show();
    auto* label = find<WrapLabel>(*app, "file_label");
    app->file_var.set(QStringLiteral("x"));
    settle(*app);
    const int one_line = label->height();
    for (const char* name : {"mute.mkv", "clip.mkv", "stream.mkv", "game.mov", "live.flv",
                             "capture.mkv", "Rekaman Live Sabtu.mp4", "WWWWWWWW.mp4"}) {
        app->file_var.set(QString::fromUtf8(name));
        settle(*app);
        EXPECT_EQ(label->height(), one_line) << name << " broke onto a second line";
    }
    for (const char* name :
         {"Rekaman_siaran_langsung_hari_sabtu_malam_bagian_pertama_sampai_selesai.mp4",
          "sebuah nama file yang sangat panjang sekali dengan banyak kata di dalamnya.mkv"}) {
        app->file_var.set(QString::fromUtf8(name));
        // The wrap settles through posted layout requests, which a loaded machine runs late.
        EXPECT_TRUE(wait_until([&] { return label->height() >= 2 * one_line - 2; }, 2000))
            << name << ": " << label->height() << " px high, one line is " << one_line;
        EXPECT_LE(label->width(), 372) << name;
    }
}

// ---- Dropping, speed and the verdict ----------------------------------------------------------

TEST_F(WindowTest, ADroppedVideoIsOpenedAsIfChosen) {
    auto app = make_app();
    app->show();
    const QString clip = clip_720_silent();
    const QString other = clip_1080();
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(app.get(), &enter);
        QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(app.get(), &dropped);
        EXPECT_TRUE(wait_until([&] { return !app->probing; }));
        return enter.isAccepted();
    };

    EXPECT_TRUE(drop({QUrl::fromLocalFile(clip)}));
    ASSERT_TRUE(app->probe.has_value());
    EXPECT_EQ(app->probe->path, clip);
    EXPECT_EQ(app->file_var.get(), QStringLiteral("src_720.mp4"));

    // Another single file takes its place, as choosing one does.
    drop({QUrl::fromLocalFile(other)});
    EXPECT_EQ(app->probe->path, other);
    EXPECT_EQ(app->rows.size(), 1u);
    EXPECT_TRUE(dialogs->shown.empty());

    // A folder without videos: said, and nothing changes.
    QTemporaryDir empty;
    drop({QUrl::fromLocalFile(empty.path())});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("warning"));
    EXPECT_TRUE(
        dialogs->shown[0].text.startsWith(QStringLiteral("Folder ini tidak berisi file video:\n")));
    EXPECT_EQ(app->probe->path, other);

    // A bad file gives the same box as choosing it.
    const QString garbage = temp.filePath(QStringLiteral("rusak.mp4"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    drop({QUrl::fromLocalFile(garbage)});
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_TRUE(dialogs->shown[1].text.startsWith(QStringLiteral("Gagal baca video:\n")));

    // While busy a drop is refused.
    app->_set_busy_ui(true);
    EXPECT_FALSE(drop({QUrl::fromLocalFile(clip)}));
    EXPECT_EQ(app->probe->path, other);
    app->_set_busy_ui(false);
}

TEST_F(WindowTest, SpeedAndTimeLeftFollowThePercentage) {
    QDateTime now = FIXED_TIME;
    AppDeps deps;
    deps.dialogs = dialogs;
    deps.clock = [&now] { return now; };
    deps.update_checker = [] { return std::optional<UpdateInfo>(); };
    deps.make_engine = [] {
        return FfmpegEngine(steadix::test::real_ffmpeg(), steadix::test::real_ffprobe());
    };
    auto app = std::make_unique<SteadixApp>(deps);
    const QString clip = steadix::test::make_clip(
        QStringLiteral("speed_src.mp4"),
        {.width = 1920, .height = 1080, .seconds = 40.0, .fps = 30, .audio = true});
    choose_video(*app, clip);
    choose_folder(*app, temp.path());
    app->_open_export();
    ASSERT_TRUE(app->busy);
    // The window takes its clock from the seam: one second in, too early to tell.
    now = FIXED_TIME.addSecs(1);
    app->ui_queue->post(ProgressMsg{0.05, QStringLiteral("Mengonversi\u2026")});
    app->_poll_queue();
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("5%"));
    // Ten seconds in at 20 s of 40: twice real time, ten seconds left.
    now = FIXED_TIME.addSecs(10);
    app->ui_queue->post(ProgressMsg{0.5, QStringLiteral("Mengonversi\u2026")});
    app->_poll_queue();
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("50% \u00B7 2.0\u00D7 \u00B7 sisa 0:10"));
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Mengonversi\u2026")) << "status unchanged";
    app->_cancel();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_EQ(app->pct_var.get(), QStringLiteral("0%"));
}

TEST_F(WindowTest, AFinishedFileShowsItsStreamReadyVerdict) {
    auto app = make_app();
    const QString clip = steadix::test::make_clip(
        QStringLiteral("verdict_src.mp4"),
        {.width = 640, .height = 360, .seconds = 6.0, .fps = 24, .audio = true});
    choose_video(*app, clip);
    choose_folder(*app, temp.path());
    EXPECT_FALSE(find<WrapLabel>(*app, "verdict_label")->isVisibleTo(app.get()));
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Export Selesai"));
    EXPECT_TRUE(app->verdict_var.get().startsWith(QStringLiteral("\u2713 Siap stream \u00B7 CBR ")))
        << app->verdict_var.get().toStdString();
    EXPECT_TRUE(app->verdict_var.get().endsWith(QStringLiteral(" \u00B7 KF 2 s \u00B7 30 fps")))
        << app->verdict_var.get().toStdString();
    EXPECT_TRUE(find<WrapLabel>(*app, "verdict_label")->isVisibleTo(app.get()));
    // A new video clears it.
    choose_video(*app, clip);
    EXPECT_EQ(app->verdict_var.get(), QString());
}

// ---- A list of videos -------------------------------------------------------------------------

namespace {

// The list's rows as shown: name, length and preset, state.
QStringList list_texts(const SteadixApp& app) {
    QStringList texts;
    auto* list = app.findChild<QTreeWidget*>(QStringLiteral("queue_list"));
    for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        texts << item->text(0) + QStringLiteral(" | ") + item->text(1) + QStringLiteral(" | ") +
                     item->text(2);
    }
    return texts;
}

// Long enough for the rate control to settle within the verdict's tolerance, so a file that
// is fine reads "✓ Siap stream" on any machine.
QString settled_clip() {
    return steadix::test::make_clip(QStringLiteral("queue_6s.mp4"),
                                    {.width = 1280, .height = 720, .seconds = 6.0, .fps = 30});
}

// A 1080 source long enough that its output's average rate is a settled one: over one second
// x264's rate varies from run to run by more than the band allows.
QString settled_1080_clip() {
    return steadix::test::make_clip(QStringLiteral("queue_1080_4s.mp4"),
                                    {.width = 1920, .height = 1080, .seconds = 4.0, .fps = 30});
}

QString copy_clip(const QString& clip, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    EXPECT_TRUE(QFile::copy(clip, to)) << to.toStdString();
    return to;
}

}  // namespace

TEST_F(WindowTest, SeveralVideosMakeAListThatFitsAndOneVideoLooksAsEver) {
    auto app = make_app();
    app->show();
    QTemporaryDir folder;
    const QString a = copy_clip(clip_720_silent(), folder.filePath(QStringLiteral("a.mp4")));
    const QString b = copy_clip(clip_1080(), folder.filePath(QStringLiteral("b.MKV")));
    copy_clip(clip_720_silent(), folder.filePath(QStringLiteral("sub/c.mp4")));
    QFile note(folder.filePath(QStringLiteral("catatan.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();

    // A folder gives its videos, not its sub-folders' nor other files.
    dialogs->picks.push_back({folder.path()});
    app->_pick_video();
    ASSERT_TRUE(wait_until([&] { return !app->probing; }));
    EXPECT_TRUE(dialogs->shown.empty());
    ASSERT_EQ(app->rows.size(), 2u);
    EXPECT_EQ(app->file_var.get(), QStringLiteral("2 video dalam daftar"));
    EXPECT_EQ(list_texts(*app),
              (QStringList{QStringLiteral("a.mp4 | 1.0s \u00B7 720 (sumber kecil) | menunggu"),
                           QStringLiteral("b.MKV | 1.0s \u00B7 1080 | menunggu")}));
    EXPECT_EQ(app->preset, QStringLiteral("1080")) << "1080 wherever a source is big enough";
    EXPECT_TRUE(button(*app, "btn_1080")->isEnabled());
    EXPECT_FALSE(name_entry(*app)->isEnabled());
    EXPECT_EQ(name_entry(*app)->text(), QStringLiteral("nama otomatis"));
    EXPECT_TRUE(find(*app, "queue_list")->isVisible());

    // The preset applies to the rows that allow it.
    app->_set_preset(QStringLiteral("720"));
    EXPECT_TRUE(list_texts(*app)[1].contains(QStringLiteral("1.0s \u00B7 720 |")));
    app->_set_preset(QStringLiteral("1080"));

    // Selecting a row shows its info line.
    auto* list = find<QTreeWidget>(*app, "queue_list");
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_TRUE(app->info_var.get().startsWith(QStringLiteral("1920\u00D71080"))) << "b's line";

    // Everything still fits in the fixed window, the list included.
    settle(*app);
    const QRect window_rect(QPoint(0, 0), app->size());
    for (QWidget* widget : app->findChildren<QWidget*>()) {
        if (widget->isVisible() && !widget->isWindow()) {
            const QRect rect(widget->mapTo(app.get(), QPoint(0, 0)), widget->size());
            EXPECT_TRUE(window_rect.contains(rect)) << widget->objectName().toStdString();
        }
    }

    // The same source again, by another path to it, is refused.
    dialogs->picks.push_back({QDir(folder.path()).filePath(QStringLiteral("sub/../a.mp4"))});
    app->_pick_video();
    ASSERT_TRUE(wait_until([&] { return !app->probing; }));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("Sudah ada di daftar:\na.mp4"));
    EXPECT_EQ(app->rows.size(), 2u);

    // Delete takes the selected row out; one left is the single-video look again.
    list->setCurrentItem(list->topLevelItem(1));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(app->rows.size(), 1u);
    EXPECT_EQ(app->file_var.get(), QStringLiteral("a.mp4"));
    EXPECT_FALSE(find(*app, "queue_list")->isVisible());
    EXPECT_TRUE(name_entry(*app)->isEnabled());
    EXPECT_EQ(name_entry(*app)->text(), QStringLiteral("a_CBR_720_20250131_094500"));
    EXPECT_EQ(app->preset, QStringLiteral("720"));
    EXPECT_FALSE(button(*app, "btn_1080")->isEnabled());
}

namespace {

// Drops `urls` on the window as a file manager does, and lets the pump bring back what was
// listed and read.
void drop_on(SteadixApp& app, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&app, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&app, &dropped);
    EXPECT_TRUE(wait_until([&] { return !app.probing; }));
}

}  // namespace

#ifndef Q_OS_WIN
// Names of bytes and folders locked to their owner are POSIX matters.
TEST_F(WindowTest, ANameThatIsNotUtf8IsSaidNotLeftOut) {
    auto app = make_app();
    app->show();
    QTemporaryDir folder;
    const steadix::test::RemovedTree removed(folder.path());
    copy_clip(clip_720_silent(), folder.filePath(QStringLiteral("a.mp4")));
    copy_clip(clip_720_silent(), folder.filePath(QStringLiteral("b.mp4")));
    steadix::test::write_file_named(folder.path(), "caf\xe9.mp4", "bukan video");
    const QString said = QStringLiteral(
        "Nama file ini bukan UTF-8 yang sah, jadi tidak bisa dibuka: caf\\xE9.mp4 \u2014 "
        "ganti namanya.");

    // A dropped folder lists the others and names it in the box.
    drop_on(*app, {QUrl::fromLocalFile(folder.path())});
    EXPECT_EQ(list_texts(*app),
              (QStringList{QStringLiteral("a.mp4 | 1.0s \u00B7 720 | menunggu"),
                           QStringLiteral("b.mp4 | 1.0s \u00B7 720 | menunggu")}));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].text, said);

    // Dropped by itself (its address carries the byte): the same words, not ffprobe's failure.
    drop_on(*app,
            {QUrl::fromEncoded(QUrl::fromLocalFile(folder.path()).toEncoded() + "/caf%E9.mp4")});
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[1].text, said);
    EXPECT_EQ(app->rows.size(), 2u);
}

TEST_F(WindowTest, AFolderThatCannotBeReadIsSaidWithTheReason) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads any folder";
    }
    auto app = make_app();
    app->show();
    const QString clip = clip_720_silent();
    choose_video(*app, clip);
    const QString locked = temp.filePath(QStringLiteral("kunci"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    drop_on(*app, {QUrl::fromLocalFile(locked)});
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("Folder ini tidak bisa dibaca: %1 (tidak ada izin untuk membukanya)")
                  .arg(locked));
    EXPECT_EQ(app->probe->path, clip) << "the video shown stays";
}
#endif

// The folder of last night: its sources converted before stay converted, and the result put
// beside them (renamed, as users do) is known by its tag and left out, said once.
TEST_F(WindowTest, AFolderListedAgainConvertsNothingAndLeavesItsResultsOut) {
    auto app = make_app();
    app->show();
    QTemporaryDir sources;
    copy_clip(clip_720_silent(), sources.filePath(QStringLiteral("a.mp4")));
    copy_clip(clip_720_silent(), sources.filePath(QStringLiteral("b.mp4")));
    drop_on(*app, {QUrl::fromLocalFile(sources.path())});
    ASSERT_EQ(app->rows.size(), 2u);
    EXPECT_TRUE(dialogs->shown.empty());
    const QDir out(temp.filePath(QStringLiteral("keluar")));
    choose_folder(*app, out.path());
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    const QStringList made = out.entryList(QDir::Files);
    ASSERT_EQ(made.size(), 2) << made.join(u' ').toStdString();
    copy_clip(out.filePath(made[0]), sources.filePath(QStringLiteral("acara-kemarin.mp4")));
    dialogs->shown.clear();

    drop_on(*app, {QUrl::fromLocalFile(sources.path())});
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("1 hasil Steadix dilewati"));
    ASSERT_EQ(app->rows.size(), 2u);
    dialogs->shown.clear();
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_EQ(out.entryList(QDir::Files), made);
    const QStringList rows = list_texts(*app);
    ASSERT_EQ(rows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(rows[i].endsWith(QStringLiteral("| \u2713 sudah dikonversi \u2192 ") + made[i]))
            << rows[i].toStdString();
    }
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_TRUE(dialogs->shown[0].text.contains(QStringLiteral("2 sudah dikonversi")))
        << dialogs->shown[0].text.toStdString();
}

// A name longer than its column is cut in the middle on screen; hovering over any column of the
// row, or asking a screen reader, gives the source's whole path, and the result's once there.
TEST_F(WindowTest, ALongNameCutInTheListIsWholeInItsTooltipAndForScreenReaders) {
    auto app = make_app();
    app->show();
    QTemporaryDir sources;
    const QString long_name = QStringLiteral(
        "rekaman_pernikahan_kakak_di_gedung_serbaguna_kabupaten_bagian_pertama_kamera_dua.mp4");
    const QString cut = copy_clip(clip_720_silent(), sources.filePath(long_name));
    const QString other = copy_clip(clip_720_silent(), sources.filePath(QStringLiteral("b.mp4")));
    dialogs->picks.push_back({cut, other});
    app->_pick_video();
    ASSERT_TRUE(wait_until([&] { return !app->probing; }));
    ASSERT_EQ(app->rows.size(), 2u);
    settle(*app);
    auto* list = find<QTreeWidget>(*app, "queue_list");
    QTreeWidgetItem* item = list->topLevelItem(0);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->text(0), long_name);
    ASSERT_GT(QFontMetrics(item->font(0)).horizontalAdvance(long_name), list->columnWidth(0))
        << "the name fits: nothing is cut";

    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->tableInterface(), nullptr);
    const auto cell = [&](int column) { return tree->tableInterface()->cellAt(0, column); };
    const QString source = QDir::toNativeSeparators(cut);
    ASSERT_NE(cell(0), nullptr);
    EXPECT_EQ(cell(0)->text(QAccessible::Name), long_name);
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(item->toolTip(column).startsWith(source + u'\n'))
            << item->toolTip(column).toStdString();
        ASSERT_NE(cell(column), nullptr);
        EXPECT_EQ(cell(column)->text(QAccessible::Description), item->toolTip(column));
    }

    // Converted: the result's whole path joins them.
    choose_folder(*app, temp.filePath(QStringLiteral("keluar")));
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    const QString result = QDir::toNativeSeparators(app->rows.front().output);
    EXPECT_TRUE(QFileInfo(result).isAbsolute()) << result.toStdString();
    ASSERT_TRUE(QFileInfo::exists(result));
    item = list->topLevelItem(0);
    ASSERT_NE(item, nullptr);
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(item->toolTip(column),
                  source + QStringLiteral("\n\u2713 Siap stream\n\u2192 ") + result);
        ASSERT_NE(cell(column), nullptr);
        EXPECT_EQ(cell(column)->text(QAccessible::Description), item->toolTip(column));
    }
    EXPECT_EQ(cell(0)->text(QAccessible::Name), long_name);
}

TEST_F(WindowTest, AListRunsInTurnPastABrokenFileAndSumsUp) {
    auto app = make_app();
    QTemporaryDir sources;
    const QString six_seconds = settled_clip();
    const QString a = copy_clip(six_seconds, sources.filePath(QStringLiteral("a.mp4")));
    const QString gone = copy_clip(six_seconds, sources.filePath(QStringLiteral("b.mp4")));
    const QString c = copy_clip(settled_1080_clip(), sources.filePath(QStringLiteral("c.mp4")));
    const QString junk = sources.filePath(QStringLiteral("rusak.mp4"));
    steadix::test::write_junk(junk);
    dialogs->picks.push_back({a, junk, gone, c});
    app->_pick_video();
    ASSERT_TRUE(wait_until([&] { return !app->probing; }));
    // What cannot be read is said once; the rest is listed.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(
        dialogs->shown[0].text.startsWith(QStringLiteral("Gagal baca video:\nrusak.mp4:\n")))
        << dialogs->shown[0].text.toStdString();
    ASSERT_EQ(app->rows.size(), 3u);
    dialogs->shown.clear();

    // The middle source disappears before its turn, as a file moved away would.
    ASSERT_TRUE(QFile::remove(gone));
    choose_folder(*app, temp.filePath(QStringLiteral("keluar")));
    QStringList statuses;
    app->on_tick = [&] {
        if (!statuses.contains(app->status_var.get())) {
            statuses << app->status_var.get();
        }
    };
    app->_open_export();
    ASSERT_TRUE(app->busy);
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Mengonversi\u2026 \u00B7 file 1 dari 3")))
        << statuses.join(u',').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Mengonversi\u2026 \u00B7 file 3 dari 3")))
        << statuses.join(u',').toStdString();

    const QStringList rows = list_texts(*app);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("| \u2713 Siap stream"))) << rows[0].toStdString();
    // The failed row says why in the user's words; ffmpeg's status is in the box.
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral("| \u2717 File sumber hilang atau dipindahkan.")))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral("| \u2713 Siap stream"))) << rows[2].toStdString();

    // The two good files are there and whole: 720 and 1080 as their sources allow.
    const QDir out(temp.filePath(QStringLiteral("keluar")));
    EXPECT_EQ(out.entryList(QDir::Files),
              (QStringList{QStringLiteral("a_CBR_720_20250131_094500.mp4"),
                           QStringLiteral("c_CBR_1080_20250131_094500.mp4")}));
    EXPECT_EQ(ffprobe_json(out.filePath(QStringLiteral("c_CBR_1080_20250131_094500.mp4")))
                  .value(QStringLiteral("streams"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("height"))
                  .toInt(),
              1080);

    // One box sums it up: each source's result, or the failure's reason; ffmpeg's status and
    // words are behind "detail".
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Export Selesai"));
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(
        QStringLiteral("2 selesai, 0 dengan peringatan, 1 gagal\n\n"
                       "\u2717 b.mp4: File sumber hilang atau dipindahkan.\n"
                       "\u2713 a.mp4 \u2192 a_CBR_720_20250131_094500.mp4\n"
                       "\u2713 c.mp4 \u2192 c_CBR_1080_20250131_094500.mp4\n\n2 file, total ")))
        << dialogs->shown[0].text.toStdString();
    EXPECT_TRUE(dialogs->shown[0].details.startsWith(QStringLiteral("b.mp4:\nFFmpeg gagal (code ")))
        << dialogs->shown[0].details.toStdString();
    EXPECT_EQ(app->done_var.get(),
              QStringLiteral("\u26A0 2 selesai, 0 dengan peringatan, 1 gagal"));
    EXPECT_EQ(app->status_var.get(), QStringLiteral("Selesai"));

    // EXPORT again, the source back: only the failed row runs; the finished files stay as they
    // are, and no second copy of them is made.
    copy_clip(six_seconds, gone);
    const auto before =
        steadix::file_identity(out.filePath(QStringLiteral("a_CBR_720_20250131_094500.mp4")));
    dialogs->shown.clear();
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_EQ(out.entryList(QDir::Files),
              (QStringList{QStringLiteral("a_CBR_720_20250131_094500.mp4"),
                           QStringLiteral("b_CBR_720_20250131_094500.mp4"),
                           QStringLiteral("c_CBR_1080_20250131_094500.mp4")}));
    EXPECT_EQ(steadix::file_identity(out.filePath(QStringLiteral("a_CBR_720_20250131_094500.mp4"))),
              before);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(
        QStringLiteral("1 selesai, 0 dengan peringatan, 0 gagal\n")))
        << dialogs->shown[0].text.toStdString();
    for (const QString& row : list_texts(*app)) {
        EXPECT_TRUE(row.endsWith(QStringLiteral("| \u2713 Siap stream"))) << row.toStdString();
    }
}

TEST_F(WindowTest, BatalkanOrClosingStopsTheListAndKeepsWhatIsFinished) {
    QTemporaryDir sources;
    const QString longer = steadix::test::make_clip(
        QStringLiteral("queue_long.mp4"),
        {.width = 1280, .height = 720, .seconds = 30.0, .fps = 30, .audio = false});
    const QString a = copy_clip(settled_clip(), sources.filePath(QStringLiteral("a.mp4")));
    const QString b = copy_clip(longer, sources.filePath(QStringLiteral("b.mp4")));
    const QString c = copy_clip(clip_720_silent(), sources.filePath(QStringLiteral("c.mp4")));
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closing with Ya" : "Batalkan");
        dialogs->shown.clear();
        QTemporaryDir out;
        auto app = make_app();
        int ticks = 0;
        app->on_tick = [&] { ++ticks; };
        app->show();
        dialogs->picks.push_back({a, b, c});
        app->_pick_video();
        ASSERT_TRUE(wait_until([&] { return !app->probing; }));
        ASSERT_EQ(app->rows.size(), 3u);
        choose_folder(*app, out.path());
        app->_open_export();
        const QString b_temp = out.filePath(QStringLiteral("b_CBR_720_20250131_094500.part-"));
        // The second file's encode starts while the first is read back: stopped after the first
        // has ended.
        ASSERT_TRUE(wait_until([&] {
            return process_with_argument_exists(b_temp) &&
                   list_texts(*app)[0].endsWith(QStringLiteral("| \u2713 Siap stream"));
        })) << "the second file never started";
        EXPECT_TRUE(list_texts(*app)[1].startsWith(QStringLiteral("\u25B6 b.mp4")));
        if (close) {
            dialogs->answers = {true};
            EXPECT_FALSE(app->close());
            ASSERT_TRUE(wait_until([&] { return !app->isVisible(); }, 15000));
        } else {
            app->_cancel();
            ASSERT_TRUE(wait_until([&] { return !app->busy; }));
            EXPECT_EQ(app->status_var.get(), QStringLiteral("Dibatalkan"));
            EXPECT_TRUE(dialogs->shown.empty()) << "a cancel needs no box";
            const QStringList rows = list_texts(*app);
            EXPECT_TRUE(rows[0].endsWith(QStringLiteral("| \u2713 Siap stream")));
            EXPECT_TRUE(rows[1].endsWith(QStringLiteral("| dibatalkan")));
            EXPECT_TRUE(rows[2].endsWith(QStringLiteral("| menunggu")));
        }
        EXPECT_TRUE(wait_until([&] { return !process_with_argument_exists(b_temp); }, 2000));
        // The pump has had its turns since: a next file it was going to start would be running.
        const int seen = ticks;
        EXPECT_TRUE(wait_until([&] { return ticks >= seen + 3; }, 10000));
        EXPECT_FALSE(process_with_argument_exists(out.filePath(QStringLiteral("c_CBR"))))
            << "the file after the stopped one started";
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("a_CBR_720_20250131_094500.mp4")})
            << "a finished file stays, no temporary file does";
    }
}

TEST_F(WindowTest, AListAsksOnceAboutTakenNamesAndNeverGivesOneNameTwice) {
    auto app = make_app();
    QTemporaryDir sources;
    // Two sources of one name in two folders propose the same name.
    const QString a = copy_clip(settled_clip(), sources.filePath(QStringLiteral("x/sama.mp4")));
    const QString b = copy_clip(settled_clip(), sources.filePath(QStringLiteral("y/sama.mp4")));
    const QString c = copy_clip(settled_clip(), sources.filePath(QStringLiteral("lain.mp4")));
    dialogs->picks.push_back({a, b, c});
    app->_pick_video();
    ASSERT_TRUE(wait_until([&] { return !app->probing; }));
    ASSERT_EQ(app->rows.size(), 3u)
        << (dialogs->shown.empty() ? std::string("no box")
                                   : dialogs->shown.back().text.toStdString());
    choose_folder(*app, temp.path());
    const QString first = temp.filePath(QStringLiteral("sama_CBR_720_20250131_094500.mp4"));
    const QString second = temp.filePath(QStringLiteral("sama_CBR_720_20250131_094500 (2).mp4"));
    const QString third = temp.filePath(QStringLiteral("lain_CBR_720_20250131_094500.mp4"));
    for (const QString& path : {first, third}) {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }

    // "Tidak": the files with taken names are skipped and left alone.
    dialogs->answers = {false};
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_GE(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("question"));
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("2 file sudah ada di folder output. Timpa semua?"));
    EXPECT_EQ(dialogs->defaults.back(), Dialogs::Default::No);
    ASSERT_EQ(dialogs->shown.size(), 2u) << "one question, one summary";
    EXPECT_TRUE(dialogs->shown[1].text.startsWith(
        QStringLiteral("1 selesai, 0 dengan peringatan, 0 gagal, 2 dilewati")))
        << dialogs->shown[1].text.toStdString();
    EXPECT_EQ(QFileInfo(first).size(), 7);
    EXPECT_EQ(QFileInfo(third).size(), 7);
    EXPECT_GT(QFileInfo(second).size(), 1000) << "the second of one name got its own";
    EXPECT_TRUE(list_texts(*app)[0].endsWith(QStringLiteral("| dilewati")));

    // Again, "Ya": the skipped rows run, with one question for their taken names, which are
    // replaced; the finished one stays as it is.
    const auto made = steadix::file_identity(second);
    dialogs->shown.clear();
    dialogs->answers = {true};
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("2 file sudah ada di folder output. Timpa semua?"));
    EXPECT_EQ(dialogs->shown[1].kind, QStringLiteral("information"));
    EXPECT_GT(QFileInfo(first).size(), 1000);
    EXPECT_GT(QFileInfo(third).size(), 1000);
    EXPECT_EQ(steadix::file_identity(second), made) << "a finished file was made again";
    EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files).size(), 3);
}

// ---- After EXPORT ------------------------------------------------------------------------------

TEST_F(WindowTest, TheFoldersAreRememberedAcrossStarts) {
    const QString out = temp.filePath(QStringLiteral("hasil"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString videos = temp.filePath(QStringLiteral("rekaman"));
    const QString clip = copy_clip(clip_720_silent(), videos + QStringLiteral("/a.mp4"));
    {
        auto first = make_app();
        EXPECT_EQ(first->out_dir_var.get(), QStringLiteral("Belum dipilih"));
        choose_video(*first, clip);
        choose_folder(*first, out);
    }
    {
        // The next start shows the folder as chosen: EXPORT needs no Browse.
        auto second = make_app();
        EXPECT_EQ(second->out_dir_var.get(), QDir::toNativeSeparators(out));
        EXPECT_EQ(second->out_dir, std::optional<QString>(out));
        dialogs->chooser_start_dirs.clear();
        choose_video(*second, clip);
        EXPECT_EQ(dialogs->chooser_start_dirs.value(0), QFileInfo(clip).absolutePath())
            << "the chooser opens in the last video's folder";
        EXPECT_TRUE(button(*second, "export_btn")->isEnabled());
    }
    // A folder that is gone is not chosen; a file that cannot be read means nothing remembered.
    ASSERT_TRUE(QDir(out).removeRecursively());
    EXPECT_EQ(make_app()->out_dir_var.get(), QStringLiteral("Belum dipilih"));
    {
        QFile junk(settings_file);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        junk.write("\xff\xfe[[[\x00\x01 not an ini file", 24);
    }
    auto third = make_app();
    EXPECT_EQ(third->out_dir_var.get(), QStringLiteral("Belum dipilih"));
    EXPECT_TRUE(dialogs->shown.empty()) << "never an error for a bad settings file";
    third.reset();
    // A runaway file (here 8 MB of settings that would name the folder) is not read at all,
    // and the next choice replaces it with the window's own few lines.
    ASSERT_TRUE(QDir().mkpath(out));
    {
        QFile big(settings_file);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        big.write("[folders]\noutput=" + QFile::encodeName(out) + "\n[junk]\n");
        for (int i = 0; i < 100000; ++i) {
            big.write("k" + QByteArray::number(i) + "=" + QByteArray(72, 'x') + "\n");
        }
    }
    auto fourth = make_app();
    EXPECT_EQ(fourth->out_dir_var.get(), QStringLiteral("Belum dipilih"));
    choose_folder(*fourth, out);
    EXPECT_LT(QFileInfo(settings_file).size(), 1024);
    EXPECT_EQ(make_app()->out_dir, std::optional<QString>(out));
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(WindowTest, TheTitleAndTheLauncherFollowTheExportAndTheFocusLandsOnTheResult) {
    auto app = make_app();
    app->show();
    std::vector<double> outside;
    QStringList titles;
    app->on_outside_progress = [&](double fraction) {
        outside.push_back(fraction);
        titles << app->windowTitle();
    };
    choose_video(*app, settled_clip());
    choose_folder(*app, temp.path());
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    ASSERT_GE(outside.size(), 2u);
    EXPECT_EQ(titles.front(), QStringLiteral("0% \u00B7 Steadix"));
    for (qsizetype i = 0; i + 1 < titles.size(); ++i) {
        EXPECT_TRUE(titles[i].endsWith(QStringLiteral("% \u00B7 Steadix")))
            << titles[i].toStdString();
        EXPECT_GE(outside[static_cast<std::size_t>(i)], 0.0);
    }
    EXPECT_EQ(outside.back(), -1.0) << "cleared at the end";
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Steadix  v1.0.0"));
    // After the box, the keyboard is on the saved path's link, not on the tip button.
    EXPECT_EQ(QApplication::focusWidget(), find<WrapLabel>(*app, "done_label"));
    dialogs->shown_in_folder.clear();
    QTest::keyClick(find<WrapLabel>(*app, "done_label"), Qt::Key_Return);
    EXPECT_EQ(dialogs->shown_in_folder, QStringList{app->done_var.get().mid(13)});
}

TEST_F(WindowTest, TheExpectedSizeIsShownAndTooLittleFreeSpaceIsAskedAbout) {
    std::vector<QString> asked_for;
    free_space = [&](const QString& folder) -> std::optional<qint64> {
        asked_for.push_back(folder);
        return 1000;  // bytes: far too little
    };
    auto app = make_app();
    const QString clip = settled_clip();  // 6 s, 720p, no sound
    choose_video(*app, clip);
    // (2500 kbps video) × 6 s = 1.9 MB.
    EXPECT_EQ(app->size_var.get(), QStringLiteral("\u2248 2 MB"));
    choose_folder(*app, temp.path());
    dialogs->answers = {false};
    app->_open_export();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("question"));
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("Ruang disk mungkin tidak cukup: perlu \u2248 2 MB, tersedia 1 MB. "
                             "Tetap lanjut?"));
    EXPECT_FALSE(app->busy) << "\"Tidak\" starts nothing";
    EXPECT_EQ(asked_for, std::vector<QString>{temp.path()});
    // "Ya" goes on.
    dialogs->answers = {true};
    app->_open_export();
    EXPECT_TRUE(app->busy);
    app->_cancel();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
}

// What a screen reader reads: names that say what a thing is, the current text as its
// description, links and radio choices that can be pressed.
TEST_F(WindowTest, ScreenReadersGetTheChangingTextsAndTheRightRoles) {
    auto app = make_app();
    app->show();
    const auto iface = [&](const char* name) {
        QAccessibleInterface* found = QAccessible::queryAccessibleInterface(find(*app, name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    const auto description = [&](const char* name) {
        return iface(name)->text(QAccessible::Description);
    };
    const QString clip = settled_clip();
    choose_video(*app, clip);
    choose_folder(*app, temp.path());
    EXPECT_EQ(iface("file_label")->text(QAccessible::Name), QStringLiteral("Video sumber"));
    EXPECT_EQ(description("file_label"), QFileInfo(clip).fileName());
    EXPECT_EQ(description("info_label"), app->info_var.get());
    EXPECT_EQ(description("size_label"), app->size_var.get());
    EXPECT_EQ(description("status_label"), QStringLiteral("Siap"));
    EXPECT_EQ(description("out_dir_label"), QDir::toNativeSeparators(temp.path()));

    for (const char* link : {"byline", "web_label"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(iface(link)->role(), QAccessible::Link);
        ASSERT_NE(iface(link)->actionInterface(), nullptr);
    }
    dialogs->opened.clear();
    iface("byline")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(dialogs->opened.size(), 1u) << "pressing the link opens its page";

    EXPECT_EQ(iface("btn_720")->role(), QAccessible::RadioButton);
    EXPECT_TRUE(iface("btn_720")->state().checked);
    EXPECT_EQ(iface("kf_2")->role(), QAccessible::RadioButton);
    EXPECT_TRUE(iface("kf_2")->state().checked);
    EXPECT_FALSE(iface("kf_3")->state().checked);
    // A 720 source: the disabled 1080 says why.
    EXPECT_TRUE(iface("btn_1080")->state().disabled);
    EXPECT_TRUE(description("btn_1080").contains(QStringLiteral("lebih kecil dari 1080p")))
        << description("btn_1080").toStdString();

    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_EQ(iface("done_label")->role(), QAccessible::Link);
    EXPECT_EQ(description("done_label"), app->done_var.get());
    EXPECT_EQ(description("verdict_label"), app->verdict_var.get());
    EXPECT_EQ(description("pct_label"), QStringLiteral("100%"));
    // The verdict's name says what it is, never that the file is ready.
    const QString verdict_name = iface("verdict_label")->text(QAccessible::Name);
    EXPECT_FALSE(verdict_name.contains(QStringLiteral("Siap"))) << verdict_name.toStdString();

    // The tip dialog's picture has a name.
    app->_open_sawer();
    auto* picture =
        QApplication::activeModalWidget() != nullptr
            ? QApplication::activeModalWidget()->findChild<QLabel*>(QStringLiteral("qris_image"))
            : app->findChild<QLabel*>(QStringLiteral("qris_image"));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->accessibleName().isEmpty());
}

// WCAG's relative luminance and contrast ratio.
double luminance(QColor c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The focus ring on a yellow button, measured on what is drawn: across its middle row, from
// the panel outside into the yellow, the ring's pixels stand out at 3:1 or more against the
// pixels on both sides of them, from the first frame on.
TEST_F(WindowTest, TheFocusRingOnAYellowButtonStandsOutAtThreeToOne) {
    auto app = make_app();
    app->show();
    QPushButton* pick = button(*app, "pick_btn");
    ASSERT_TRUE(wait_until([&] { return pick->hasFocus(); }, 5000)) << "the keyboard starts there";
    const auto row_of = [&](QWidget* widget) {
        const QImage image = app->grab().toImage();
        const QPoint origin = widget->mapTo(app.get(), QPoint(0, widget->height() / 2));
        std::vector<QColor> row;
        for (int x = origin.x() - 4; x < origin.x() + 12; ++x) {
            row.push_back(image.pixelColor(x, origin.y()));
        }
        return row;
    };
    const std::vector<QColor> focused = row_of(pick);
    // The ring: the lightest pixel near the edge; it must contrast with the first pixel outside
    // and the first pixel inside that is not ring.
    std::size_t ring = 0;
    for (std::size_t i = 0; i < focused.size(); ++i) {
        if (luminance(focused[i]) > luminance(focused[ring])) {
            ring = i;
        }
        if (i > 8) {
            break;
        }
    }
    ASSERT_GT(ring, 0u);
    const QColor outside = focused[0];
    std::size_t inside = ring;
    while (inside < focused.size() && contrast(focused[inside], focused[ring]) < 1.5) {
        ++inside;
    }
    ASSERT_LT(inside, focused.size());
    EXPECT_GE(contrast(focused[ring], outside), 3.0)
        << focused[ring].name().toStdString() << " on " << outside.name().toStdString();
    EXPECT_GE(contrast(focused[ring], focused[inside]), 3.0)
        << focused[ring].name().toStdString() << " beside " << focused[inside].name().toStdString();
    // Without the focus, there is no ring: the edge goes straight from the panel to yellow.
    button(*app, "clear_btn")->setFocus();
    QApplication::processEvents();
    const std::vector<QColor> unfocused = row_of(pick);
    EXPECT_LT(contrast(unfocused[ring], QColor(colour(ACCENT))), 1.5)
        << unfocused[ring].name().toStdString();
}

TEST_F(WindowTest, ControlsThatDoNothingWhileBusyAreDisabled) {
    auto app = make_app();
    choose_video(*app, settled_clip());
    choose_folder(*app, temp.path());
    app->_open_export();
    ASSERT_TRUE(app->busy);
    for (const char* name : {"pick_btn", "clear_btn", "btn_720", "btn_1080", "kf_1", "kf_2",
                             "browse_btn", "export_btn"}) {
        EXPECT_FALSE(button(*app, name)->isEnabled()) << name;
    }
    EXPECT_FALSE(find<ToggleSwitch>(*app, "audio_switch")->isEnabled());
    EXPECT_TRUE(button(*app, "cancel_btn")->isEnabled());
    app->_cancel();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    for (const char* name : {"pick_btn", "clear_btn", "btn_720", "kf_1", "browse_btn"}) {
        EXPECT_TRUE(button(*app, name)->isEnabled()) << name;
    }
}

// The system's own boxes: "Buka folder" beside OK, the icon by the verdict, and the tools' words
// behind an Indonesian "Tampilkan detail…".
TEST(QtDialogsBoxes, TheDoneBoxAndTheDetailsButtonSpeakIndonesian) {
    QtDialogs boxes;
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QString details;
    };
    Seen seen;
    const auto look_then_press = [&seen](const QString& press) {
        QTimer::singleShot(50, [&seen, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = {box->icon(), {}, box->detailedText()};
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                seen.buttons << b->text();
                if (b->text() == press) {
                    chosen = b;
                }
            }
            ASSERT_NE(chosen, nullptr) << press.toStdString();
            chosen->click();
        });
    };
    look_then_press(QStringLiteral("&Buka folder"));
    EXPECT_TRUE(boxes.export_done(nullptr, QStringLiteral("Export Selesai"),
                                  QStringLiteral("File tersimpan:\n/x.mp4"), true));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("OK")));

    look_then_press(QStringLiteral("OK"));
    EXPECT_FALSE(boxes.export_done(nullptr, QStringLiteral("Export Selesai"),
                                   QStringLiteral("File tersimpan:\n/x.mp4\n\n\u26A0 Tidak ada KF"),
                                   false));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);

    look_then_press(QStringLiteral("OK"));
    boxes.error(nullptr, QStringLiteral("Steadix"), QStringLiteral("FFmpeg gagal (code 1)"),
                QStringLiteral("Pesan FFmpeg:\nConversion failed!"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.details, QStringLiteral("Pesan FFmpeg:\nConversion failed!"));
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("Tampilkan detail\u2026")))
        << seen.buttons.join(u'|').toStdString();
}

// ---- Pictures: the framing before, the bit rate after ----------------------------------------

// Where a picture has bars: the mean brightness of a column near each side and in the middle.
struct Columns {
    int left = 0;
    int middle = 0;
    int right = 0;
};
Columns brightness_across(const QImage& image, int inset) {
    const auto column = [&](int x) {
        int sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            sum += qGray(image.pixel(x, y));
        }
        return sum / std::max(1, image.height());
    };
    return {column(inset), column(image.width() / 2), column(image.width() - 1 - inset)};
}

TEST_F(WindowTest, TheFramingPreviewShowsTheBarsAfterTheInfoLineAndFollowsThePreset) {
    auto app = make_app();
    app->show();
    auto* preview = app->findChild<FramingPreview*>(QStringLiteral("framing_preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->state(), FramingPreview::State::Empty) << "no picture without a video";
    // A portrait phone clip: a narrow strip between wide black bars.
    const QString portrait = steadix::test::make_clip(
        QStringLiteral("portrait_preview.mp4"),
        {.width = 360, .height = 640, .seconds = 2.0, .fps = 25, .audio = false});
    dialogs->files.push_back(portrait);
    app->_pick_video();
    bool info_first = false;
    ASSERT_TRUE(wait_until([&] {
        if (!app->info_var.get().isEmpty() && preview->state() != FramingPreview::State::Picture) {
            info_first = true;  // the info line is up while the picture is still being made
        }
        return preview->state() == FramingPreview::State::Picture;
    })) << "no picture came";
    EXPECT_TRUE(info_first);
    EXPECT_EQ(preview->caption(), QStringLiteral("Hasil 1280\u00D7720"));
    const QImage shown = preview->grab(preview->picture_rect()).toImage();
    const Columns across = brightness_across(shown, 4);
    EXPECT_LT(across.left, 20) << "a bar on the left";
    EXPECT_LT(across.right, 20) << "a bar on the right";
    EXPECT_GT(across.middle, 40) << "the picture in the middle";

    // 720 and 1080 frame the same shape; the caption says the size.
    const QString wide = steadix::test::make_clip(
        QStringLiteral("wide_preview.mp4"),
        {.width = 1920, .height = 1080, .seconds = 1.0, .fps = 25, .audio = false});
    choose_video(*app, wide);
    ASSERT_TRUE(wait_until([&] { return preview->state() == FramingPreview::State::Picture; }));
    EXPECT_EQ(preview->caption(), QStringLiteral("Hasil 1920\u00D71080"));
    app->_set_preset(QStringLiteral("720"));
    EXPECT_EQ(preview->caption(), QStringLiteral("Hasil 1280\u00D7720"));
    EXPECT_EQ(preview->state(), FramingPreview::State::Picture) << "no second ffmpeg for a preset";
    // It goes with the video.
    app->_clear_video();
    EXPECT_EQ(preview->state(), FramingPreview::State::Empty);
}

// The preview changes the window only where it is: everything else is pixel for pixel as
// before it came.
TEST_F(WindowTest, ThePreviewChangesOnlyItsOwnPlace) {
    auto app = make_app();
    app->show();
    choose_video(*app, settled_clip());
    auto* preview = app->findChild<FramingPreview*>(QStringLiteral("framing_preview"));
    ASSERT_TRUE(wait_until([&] { return preview->state() == FramingPreview::State::Picture; }));
    QApplication::processEvents();
    const QImage with = app->grab().toImage();
    const QRect place(preview->mapTo(app.get(), QPoint(0, 0)), preview->size());
    // The window as it was before there was a picture.
    preview->clear();
    QApplication::processEvents();
    const QImage without = app->grab().toImage();
    ASSERT_EQ(with.size(), without.size());
    int outside = 0;
    int inside = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ++(place.contains(x, y) ? inside : outside);
            }
        }
    }
    EXPECT_EQ(outside, 0) << "pixels changed outside the preview";
    if (outside != 0) {
        with.save(temp.filePath(QStringLiteral("with.png")));
        without.save(temp.filePath(QStringLiteral("without.png")));
        temp.setAutoRemove(false);
        ADD_FAILURE() << "see " << temp.path().toStdString();
    }
    EXPECT_GT(inside, 1000) << "the preview drew nothing";
    EXPECT_LE(place.bottom(), app->height() - 1) << "the preview runs off the window";
}

// A source ffmpeg never gets a frame of (a FIFO nobody writes): the placeholder stays, the
// window keeps answering, and choosing another video stops that ffmpeg.
TEST_F(WindowTest, APreviewThatNeverComesNeitherFreezesNorOutlivesItsVideo) {
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "a FIFO needs a Unix file system";
#else
    auto app = make_app();
    app->show();
    int ticks = 0;
    app->on_tick = [&] { ++ticks; };
    const QString fifo = temp.filePath(QStringLiteral("tidak_menjawab.mp4"));
    ASSERT_EQ(steadix::test::run_program(QStringLiteral("mkfifo"), {fifo}).exit_code, 0);
    Probe stalled;
    stalled.path = fifo;
    stalled.has_video = true;
    stalled.width = 1280;
    stalled.height = 720;
    stalled.duration = 10.0;
    app->probe = stalled;
    app->_start_preview();
    auto* preview = app->findChild<FramingPreview*>(QStringLiteral("framing_preview"));
    EXPECT_EQ(preview->state(), FramingPreview::State::Pending);
    ASSERT_TRUE(wait_until([&] { return process_with_argument_exists(fifo); }, 10000));
    EXPECT_TRUE(wait_until([&] { return ticks >= 3; }, 10000))
        << "the pump stopped while the preview was made";
    EXPECT_EQ(preview->state(), FramingPreview::State::Pending);
    choose_video(*app, settled_clip());
    EXPECT_TRUE(wait_until([&] { return !process_with_argument_exists(fifo); }, 10000))
        << "the stalled preview's ffmpeg outlived its video";
    ASSERT_TRUE(wait_until([&] { return preview->state() == FramingPreview::State::Picture; }));
#endif
}

// The program ends (closing the window ends it at once) while the framing preview's ffmpeg
// still runs: that ffmpeg ends with it. On Windows every child is born into a job that closes
// with the program; a child started just as the program ended used to outlive it.
TEST_F(WindowTest, APreviewsFfmpegEndsWithTheProgram) {
    // A name of this test's own, so no other test's preview is mistaken for it.
    const QString video = temp.filePath(QStringLiteral("pratinjau_berakhir.mp4"));
    ASSERT_TRUE(QFile::copy(settled_clip(), video));
    const QString pid_file = temp.filePath(QStringLiteral("preview.pid"));
    const QString actions = temp.filePath(QStringLiteral("actions.txt"));
    {
        QFile file(actions);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("--pid-file\n" + QDir::toNativeSeparators(pid_file).toUtf8() + "\n--hang\n"));
    }
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STEADIX_FAKE_FFMPEG_ACTIONS"), QDir::toNativeSeparators(actions));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(STEADIX_PREVIEW_HOST),
               {steadix::test::fake_ffmpeg(), steadix::test::real_ffprobe(), video, pid_file});
    ASSERT_TRUE(host.waitForFinished(90000)) << "the host did not end";
    ASSERT_EQ(host.exitCode(), 0) << "the preview never started: " << host.readAll().toStdString();
    EXPECT_TRUE(wait_until([&] { return !process_with_argument_exists(video); }, 10000))
        << "the preview's ffmpeg outlived the program";
}

// After an export the verdict opens the bit rate second by second, from the keyboard too, and
// "Simpan gambar" puts the plot beside the video.
TEST_F(WindowTest, TheVerdictOpensTheBitRatePlotAndItsPictureIsSaved) {
    auto app = make_app();
    app->show();
    choose_video(*app, settled_clip());
    choose_folder(*app, temp.path());
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    auto* verdict = find<WrapLabel>(*app, "verdict_label");
    ASSERT_TRUE(verdict->isVisible());
    // The saved path and the verdict push the tip row down; the preview takes what is left of
    // the band and stays inside the window, under the tip row.
    QApplication::processEvents();
    auto* preview = app->findChild<FramingPreview*>(QStringLiteral("framing_preview"));
    const QRect place(preview->mapTo(app.get(), QPoint(0, 0)), preview->size());
    QPushButton* sawer = button(*app, "sawer_btn");
    EXPECT_GE(place.top(), sawer->mapTo(app.get(), QPoint(0, sawer->height())).y());
    EXPECT_LE(place.bottom(), app->height() - 1);
    EXPECT_GT(preview->picture_rect().height(), 20) << "a band is left for the picture";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(verdict)->role(), QAccessible::Link);
    verdict->setFocus(Qt::TabFocusReason);
    QTest::keyClick(verdict, Qt::Key_Return);
    auto* dialog = app->findChild<BitrateDialog*>(QStringLiteral("bitrate_dialog"));
    ASSERT_NE(dialog, nullptr) << "Enter on the verdict opened nothing";
    EXPECT_TRUE(dialog->isVisible());
    const QString picture = bitrate_png_path(app->done_var.get().mid(13));
    QFile::remove(picture);
    dialog->save_button()->click();
    EXPECT_TRUE(QFileInfo(picture).isFile()) << picture.toStdString();
    QImage saved(picture);
    EXPECT_GT(saved.width(), 300);
    QPointer<BitrateDialog> gone(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return gone.isNull(); }, 5000)) << "the dialog stays";
}

// Paths another start of the program hands over: the window comes to the front and adds them
// to what it lists, never in place of the video shown (Explorer starts the program once per
// file for several); those that come while it reads or converts wait, then come as one batch.
TEST_F(WindowTest, HandedPathsAreAddedAndWaitWhileTheWindowIsBusy) {
    auto app = make_app();
    app->show();
    QStringList paths;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4"}) {
        paths << copy_clip(clip_720_silent(), temp.filePath(QString::fromLatin1(name)));
    }
    const auto listed = [&] {
        QStringList sources;
        for (const QueueRow& row : app->rows) {
            sources << row.source.path;
        }
        return sources;
    };
    choose_video(*app, paths[0]);
    // Aside: minimized, the focus in another window.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    app->showMinimized();
    ASSERT_TRUE(wait_until([&] { return !app->isActiveWindow(); }));

    EXPECT_TRUE(app->_take_handed({paths[1]}));
    EXPECT_TRUE(wait_until([&] { return app->isActiveWindow() && !app->isMinimized(); }))
        << "the window stayed where it was";
    ASSERT_TRUE(wait_until([&] { return !app->probing && listed().size() == 2; }))
        << listed().join(u',').toStdString();
    EXPECT_EQ(listed(), paths.mid(0, 2));

    dialogs->picks.push_back({paths[2]});
    app->_pick_video();
    ASSERT_TRUE(app->probing);
    EXPECT_TRUE(app->_take_handed({paths[3]}));
    EXPECT_TRUE(app->_take_handed({paths[4]}));
    ASSERT_TRUE(wait_until([&] { return !app->probing && listed().size() == 5; }))
        << listed().join(u',').toStdString();
    EXPECT_EQ(listed(), paths.mid(0, 5));

    choose_folder(*app, temp.filePath(QStringLiteral("hasil")));
    app->_open_export();
    ASSERT_TRUE(app->busy);
    EXPECT_TRUE(app->_take_handed({paths[5]}));
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    EXPECT_TRUE(wait_until([&] { return listed().contains(paths[5]); }))
        << "handed over during the export, and lost";
}

// The start that handed paths over waits for the window's answer; a box they lead to (here:
// FFmpeg missing) comes after it, not before.
TEST_F(WindowTest, AHandOverIsAnsweredBeforeAnyBoxItLeadsTo) {
    auto app = make_app(std::nullopt, std::nullopt);
    app->show();
    const std::size_t boxes = dialogs->shown.size();
    bool answering = false;
    bool box_while_answering = false;
    dialogs->on_box = [&](const ScriptedDialogs::Shown&) {
        box_while_answering = box_while_answering || answering;
    };
    answering = true;
    EXPECT_TRUE(app->_take_handed({temp.filePath(QStringLiteral("a.mp4"))}));
    answering = false;
    ASSERT_TRUE(wait_until([&] { return dialogs->shown.size() > boxes; }));
    EXPECT_EQ(dialogs->shown.back().text, QStringLiteral("FFmpeg belum siap."));
    EXPECT_FALSE(box_while_answering);
}

namespace {

// steadix-cli on `args`, with the tools the window uses first on its PATH and no display.
struct CliOutput {
    int exit_code = -1;
    QString out;
    QString err;
};
CliOutput run_cli(const QStringList& args) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")}) {
        env.remove(name);
    }
    const QString tools = QFileInfo(steadix::test::real_ffmpeg()).absolutePath();
    env.insert(QStringLiteral("PATH"),
               tools + QDir::listSeparator() + env.value(QStringLiteral("PATH")));
    cli.setProcessEnvironment(env);
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(STEADIX_CLI), args);
    CliOutput output;
    if (!cli.waitForStarted() || !cli.waitForFinished(180000)) {
        ADD_FAILURE() << "steadix-cli did not run to its end";
        cli.kill();
        cli.waitForFinished();
        return output;
    }
    output.exit_code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    output.out = QString::fromUtf8(cli.readAllStandardOutput());
    output.err = QString::fromUtf8(cli.readAllStandardError());
    return output;
}

}  // namespace

// Both front ends drive one run: on the same sources they end each file the same way, in the
// same words, and each knows what the other converted.
TEST_F(WindowTest, TheWindowAndTheCliEndTheSameSourcesAlikeAndShareWhatWasDone) {
    // Two folders of the same three sources: a good one, a cut one, one converted before (by
    // the other front end).
    QTemporaryDir sources;
    const QString six_seconds = settled_clip();
    const QString folders[2] = {sources.filePath(QStringLiteral("jendela")),
                                sources.filePath(QStringLiteral("cli"))};
    const QString outs[2] = {temp.filePath(QStringLiteral("keluar_jendela")),
                             temp.filePath(QStringLiteral("keluar_cli"))};
    for (const QString& folder : folders) {
        copy_clip(six_seconds, folder + QStringLiteral("/a.mp4"));
        write_cut_clip(folder + QStringLiteral("/b.mp4"));
        copy_clip(six_seconds, folder + QStringLiteral("/c.mp4"));
    }
    // The window's c.mp4 converted by steadix-cli, the CLI's by the window.
    const CliOutput first =
        run_cli({QStringLiteral("-o"), outs[0], folders[0] + QStringLiteral("/c.mp4")});
    ASSERT_EQ(first.exit_code, 0) << first.err.toStdString();
    {
        auto single = make_app();
        choose_video(*single, folders[1] + QStringLiteral("/c.mp4"));
        choose_folder(*single, outs[1]);
        single->_open_export();
        ASSERT_TRUE(wait_until([&] { return !single->busy; }));
        ASSERT_TRUE(single->done_var.get().startsWith(QStringLiteral("\u2713")))
            << single->done_var.get().toStdString();
    }
    const QStringList c_results[2] = {QDir(outs[0]).entryList(QDir::Files),
                                      QDir(outs[1]).entryList(QDir::Files)};
    ASSERT_EQ(c_results[0].size(), 1);
    ASSERT_EQ(c_results[1].size(), 1);
    dialogs->shown.clear();

    // The window's folder in the window.
    auto app = make_app();
    drop_on(*app, {QUrl::fromLocalFile(folders[0])});
    ASSERT_EQ(app->rows.size(), 3u);
    choose_folder(*app, outs[0]);
    app->_open_export();
    ASSERT_TRUE(wait_until([&] { return !app->busy; }));
    const QStringList rows = list_texts(*app);
    ASSERT_EQ(rows.size(), 3);
    QStringList states;
    for (const QString& row : rows) {
        states << row.section(QStringLiteral(" | "), 2);
    }
    EXPECT_EQ(states[0], QStringLiteral("\u2713 Siap stream"));
    EXPECT_TRUE(states[1].startsWith(QStringLiteral("\u26A0 Tersimpan sebagian: hasil ")))
        << states[1].toStdString();
    EXPECT_EQ(states[2], QStringLiteral("\u2713 sudah dikonversi \u2192 ") + c_results[0][0]);
    const QString window_summary = app->done_var.get();

    // The CLI's folder in steadix-cli.
    const CliOutput cli = run_cli({QStringLiteral("-o"), outs[1], folders[1]});
    // A file done before counts as skipped: not converted this time.
    EXPECT_EQ(cli.exit_code, 1) << cli.err.toStdString();
    const QString said = cli.out + cli.err;
    EXPECT_TRUE(said.contains(QStringLiteral("[1/3] a.mp4: Selesai \u2192 ")))
        << said.toStdString();
    // The cut file's warning is the window's row, word for word.
    EXPECT_TRUE(said.contains(states[1])) << said.toStdString() << "\n" << states[1].toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("[3/3] c.mp4: dilewati: sudah dikonversi \u2192 ") +
                              QDir::toNativeSeparators(QDir(outs[1]).filePath(c_results[1][0]))))
        << said.toStdString();
    // One summary, in both.
    const QString summary = QStringLiteral("1 selesai, 1 dengan peringatan, 0 gagal");
    EXPECT_TRUE(window_summary.contains(summary)) << window_summary.toStdString();
    EXPECT_TRUE(said.contains(summary)) << said.toStdString();
    const qsizetype at = said.indexOf(summary);
    const QString cli_summary = said.mid(at, said.indexOf(u'\n', at) - at);
    EXPECT_TRUE(window_summary.endsWith(cli_summary))
        << window_summary.toStdString() << " / " << cli_summary.toStdString();
}
