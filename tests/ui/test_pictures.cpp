// The pictures around an export: the framing preview before it (with a frame the real ffmpeg
// made) and the bit-rate plot after it, drawn by the real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <string>

#include "bitrate_dialog.h"
#include "framing_preview.h"
#include "palette.h"
#include "test_media.h"
#include "wrap_label.h"

using namespace Qt::StringLiterals;

namespace steadix {
namespace {

// Gives gtest a std::string, so messages print readably and results compare directly against
// string literals.
std::string text(const QString& s) {
    return s.toStdString();
}

// ---- The framing preview --------------------------------------------------------------------

FfmpegEngine real_engine() {
    // Builds a new engine on each call from the ffmpeg and ffprobe that the test helpers locate.
    // The framing test therefore needs both tools to be available.
    return FfmpegEngine(test::real_ffmpeg(), test::real_ffprobe());
}

int luma(QRgb c) {
    // Integer weights of 2/8 red, 5/8 green and 1/8 blue. A neutral grey keeps its value: for 0xC0
    // = 192, (384 + 960 + 192) / 8 = 192. That sits well above the 150 threshold, while the black
    // bars stay below 8.
    return (qRed(c) * 2 + qGreen(c) * 5 + qBlue(c)) / 8;
}

// What the widget shows, at one device pixel per logical pixel.
QImage shown(QWidget& widget) {
    // Grabbing paints the widget into a pixmap. Converting it to ARGB32 makes pixel() return
    // straight values, so pixels and whole images compare the same way in every test.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(FramingPreview, ShowsTheExportsFrameWithItsBarsAndTheOutputSize) {
    test::ClipSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.seconds = 1.0;
    spec.audio = false;
    // A uniform 0xC0 grey source, so any pixel inside the picture has luma 192 and the only dark
    // pixels are the bars.
    spec.picture = u"color=c=0xC0C0C0:size=640x480:rate=25:duration=1"_s;
    const auto probe = real_engine().probe(test::make_clip(u"framing_four_three.mp4"_s, spec));
    ASSERT_TRUE(probe.has_value()) << text(probe.error().text);
    // The frame is rendered for a 1280x720 output, the 16:9 shape the preview then has to frame.
    const auto frame = render_preview(real_engine(), *probe, 1280, 720);
    ASSERT_TRUE(frame.has_value()) << text(frame.error());
    const QImage picture = preview_image(*frame);
    // The image is 16:9 while the source is 4:3, so the side bars come from the rendered frame
    // itself and are not added by the widget.
    ASSERT_EQ(picture.size(), QSize(320, 180));

    FramingPreview preview;
    EXPECT_EQ(preview.size(), QSize(FramingPreview::WIDTH, FramingPreview::HEIGHT));
    preview.show_picture(picture, 1280, 720);
    EXPECT_EQ(preview.state(), FramingPreview::State::Picture);
    EXPECT_EQ(text(preview.caption()), "Hasil 1280\u00D7720");
    const QRect place = preview.picture_rect();
    // A 16:9 output fills the whole widget from its origin.
    EXPECT_EQ(place, QRect(0, 0, 160, 90));
    // 4:3 in 16:9: a bar of an eighth of the width on either side, 20 of 160 pixels.
    const QImage image = shown(preview);
    // Rows near the top, middle and bottom of the 90-pixel height.
    for (const int y : {5, 45, 85}) {
        SCOPED_TRACE(y);
        // The bars span x 0–19 and 140–159. Offsets of 10 land inside a bar (10 and 149), and
        // offsets of 22 land just inside the picture (22 and 137).
        EXPECT_LT(luma(image.pixel(place.left() + 10, y)), 8);
        EXPECT_GT(luma(image.pixel(place.left() + 22, y)), 150);
        EXPECT_GT(luma(image.pixel(place.center().x(), y)), 150);
        EXPECT_GT(luma(image.pixel(place.right() - 22, y)), 150);
        EXPECT_LT(luma(image.pixel(place.right() - 10, y)), 8);
    }
    // The other preset frames the same shape and says its own size.
    preview.show_picture(picture, 1920, 1080);
    // 1920x1080 is also 16:9, so only the caption may change while the rectangle stays the same.
    EXPECT_EQ(text(preview.caption()), "Hasil 1920\u00D71080");
    EXPECT_EQ(preview.picture_rect(), place);
}

TEST(FramingPreview, APlaceholderOfTheRightShapeThenNothing) {
    FramingPreview preview;
    // A capture of the untouched widget, used later to prove that clear() paints exactly what a
    // fresh widget paints.
    const QImage empty = shown(preview);
    struct Case {
        int w, h;
        QRect place;
    };
    // Portrait 1080x1920 at a height of 90 is 90 * 1080 / 1920 = 50.6, truncated to 50 pixels wide
    // and centred at (160 - 50) / 2 = 55.
    for (const Case c : {Case{1280, 720, {0, 0, 160, 90}}, Case{1080, 1920, {55, 0, 50, 90}}}) {
        SCOPED_TRACE(c.w);
        preview.show_pending(c.w, c.h);
        EXPECT_EQ(preview.state(), FramingPreview::State::Pending);
        EXPECT_EQ(preview.picture_rect(), c.place);
        const QImage image = shown(preview);
        // The placeholder is a flat PANEL fill; its centre pixel is compared as ARGB.
        EXPECT_EQ(image.pixel(c.place.center()), QColor(colour(PANEL)).rgba());
        // Screen readers get the same caption text that framing_caption gives for that size.
        EXPECT_TRUE(preview.accessibleDescription().startsWith(framing_caption(c.w, c.h)));
    }
    preview.clear();
    EXPECT_EQ(preview.state(), FramingPreview::State::Empty);
    EXPECT_TRUE(preview.caption().isEmpty());
    EXPECT_EQ(shown(preview), empty) << "nothing is painted once cleared";
    // A frame that is not whole shows nothing rather than garbage.
    preview.show_picture(preview_image(PreviewFrame{320, 180, QByteArray(10, '\0')}), 1280, 720);
    EXPECT_EQ(preview.state(), FramingPreview::State::Empty);
}

// ---- The bit-rate plot ----------------------------------------------------------------------

// Four seconds of 720p: on target, except a 4500 kbps third second.
StreamReport known_report() {
    // 120 packets at 30/1 fps make 4 s. The average is (3 × 2500 + 4500) / 4 = 3000. The third
    // RateSeries value, 2.0, is what the plot and summary report as the worst second's start.
    StreamReport r;
    r.has_video = true;
    r.video_packets = 120;
    r.frame_rate = u"30/1"_s;
    r.video_duration_s = 4.0;
    r.video_end_s = 4.0;
    r.avg_video_kbps = 3000.0;
    r.rate = SharedRateSeries(RateSeries{0.0, {2500.0, 2500.0, 4500.0, 2500.0}, 2.0});
    r.min_window_kbps = 2500.0;
    r.max_window_kbps = 4500.0;
    r.keyframe_times = {0.0, 2.0};
    r.first_frame_is_keyframe = true;
    return r;
}

// 2500 is the target bit rate that the plot's line, its band and the texts use.
const StreamExpectations EXPECT_720{1280, 720, 30, 2500, 2.0, true};

TEST(BitratePlotPoints, FromAKnownReport) {
    const BitratePlotPoints p = bitrate_plot_points(known_report(), EXPECT_720);
    // The highest value is 4500: with room above it, 0–6000 in steps of 2000.
    EXPECT_DOUBLE_EQ(p.top_kbps, 6000.0);
    EXPECT_DOUBLE_EQ(p.duration_s, 4.0);
    // Each point sits at the middle of its second: (i + 0.5) / 4 on x and kbps / 6000 on y.
    const std::vector<QPointF> kbps{{0.125, 2500.0 / 6000},
                                    {0.375, 2500.0 / 6000},
                                    {0.625, 4500.0 / 6000},
                                    {0.875, 2500.0 / 6000}};
    ASSERT_EQ(p.kbps.size(), kbps.size());
    for (std::size_t i = 0; i < kbps.size(); ++i) {
        EXPECT_NEAR(p.kbps[i].x(), kbps[i].x(), 1e-9) << i;
        EXPECT_NEAR(p.kbps[i].y(), kbps[i].y(), 1e-9) << i;
    }
    EXPECT_NEAR(p.target_y, 2500.0 / 6000, 1e-9);
    // The verdict's band for 4 s: 2375 to 2625 plus one second of buffer over 4 s (625).
    EXPECT_NEAR(p.band_low_y, 2375.0 / 6000, 1e-9);
    EXPECT_NEAR(p.band_high_y, 3250.0 / 6000, 1e-9);
    // Keyframe x is time over duration: 2.0 / 4 = 0.5.
    EXPECT_EQ(p.keyframe_x, (std::vector<double>{0.0, 0.5}));
    ASSERT_TRUE(p.worst.has_value());
    // The worst mark spans the third second, 2 / 4 to 3 / 4, at height 4500 / 6000.
    EXPECT_DOUBLE_EQ(p.worst->x0, 0.5);
    EXPECT_DOUBLE_EQ(p.worst->x1, 0.75);
    EXPECT_DOUBLE_EQ(p.worst->y, 0.75);
    EXPECT_DOUBLE_EQ(p.worst->start_s, 2.0);
    QStringList y_labels;
    for (const PlotTick& t : p.y_ticks) {
        y_labels << t.label;
    }
    EXPECT_EQ(text(y_labels.join(u' ')), "0 2000 4000 6000");
    QStringList x_labels;
    for (const PlotTick& t : p.x_ticks) {
        x_labels << t.label;
    }
    EXPECT_EQ(text(x_labels.join(u'|')), "0 s|1 s|2 s|3 s|4 s");
}

// x is measured from the series' start, not from zero. A keyframe at presentation time t lands at
// (t - start) / seconds, and the n-th second's point lands at (n + 0.5) / seconds.
TEST(BitratePlotPoints, TimesCountFromTheFirstPacketAndTheAxisReadsAsTime) {
    struct Case {
        const char* name;
        double seconds;
        double start_s;
        std::vector<double> keyframes;  // presentation times
        std::string x_labels;
        double last_x;  // of the last point
    };
    const Case cases[] = {
        // B-frames: decoding starts two frames before the first picture.
        {"starts before zero", 4.0, -2.0 / 30, {0.0, 2.0}, "0 s|1 s|2 s|3 s|4 s", 3.5 / 4},
        {"a half second at the end", 10.5, 0.0, {0.0}, "0 s|5 s|10 s", 10.25 / 10.5},
        {"an hour",
         3600.0,
         0.0,
         {0.0, 1800.0},
         "0:00:00|0:15:00|0:30:00|0:45:00|1:00:00",
         3599.5 / 3600},
        {"ten minutes", 600.0, 0.0, {0.0}, "0:00|2:00|4:00|6:00|8:00|10:00", 599.5 / 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReport r;
        r.video_duration_s = c.seconds;
        r.rate = SharedRateSeries(RateSeries{
            c.start_s, std::vector<double>(static_cast<std::size_t>(std::ceil(c.seconds)), 2500.0),
            std::nullopt});
        r.keyframe_times = c.keyframes;
        const BitratePlotPoints p = bitrate_plot_points(r, EXPECT_720);
        QStringList labels;
        for (const PlotTick& t : p.x_ticks) {
            labels << t.label;
        }
        EXPECT_EQ(text(labels.join(u'|')), c.x_labels);
        ASSERT_FALSE(p.kbps.empty());
        EXPECT_NEAR(p.kbps.back().x(), c.last_x, 1e-9);
        ASSERT_EQ(p.keyframe_x.size(), c.keyframes.size());
        EXPECT_NEAR(p.keyframe_x.back(), (c.keyframes.back() - c.start_s) / c.seconds, 1e-9);
        EXPECT_FALSE(p.worst.has_value()) << "no window in this report";
    }
    // A default report has nothing to plot.
    EXPECT_TRUE(bitrate_plot_points(StreamReport{}, EXPECT_720).empty());
}

TEST(BitratePlotPoints, NiceSteps) {
    struct Case {
        double value;
        double step;
    };
    // Each expected step is the smallest of 1, 2, 2.5 or 5 times a power of ten that is not below
    // the value. For example, 1260 gives 2000 and 2100 gives 2500, while zero gives 1.
    for (const Case c : {Case{0.8, 1.0}, Case{1260, 2000}, Case{500, 500}, Case{2100, 2500},
                         Case{3, 5}, Case{6, 10}, Case{0, 1}}) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(nice_step(c.value), c.step);
    }
}

TEST(BitratePlotText, TheSummaryAndTheFigures) {
    EXPECT_EQ(text(bitrate_summary(known_report(), EXPECT_720)),
              "Bitrate video per detik selama 4.0 detik. Rata-rata 3000 kbps, target 2500 kbps, "
              "diterima 2375\u20133250 kbps. Detik terburuk mulai 2.0 s: 4500 kbps. Keyframe "
              "tiap 2.0 s.");
    // The peak limit of 3750 is one and a half times the 2500 target.
    EXPECT_EQ(text(bitrate_figures(known_report(), EXPECT_720).join(u'\n')),
              "Rata-rata 3000 kbps \u00B7 target 2500 kbps (diterima 2375\u20133250)\n"
              "Per detik 2500\u20134500 kbps \u00B7 batas puncak 3750 kbps\n"
              "Keyframe tiap 2.0 s \u00B7 30 fps");
    StreamReport uneven = known_report();
    uneven.keyframe_times = {0.0, 1.0, 3.0};
    // Dropping the worst-second value removes that sentence from the summary.
    uneven.rate = SharedRateSeries(RateSeries{0.0, uneven.rate->kbps, std::nullopt});
    // Gaps of 1.0 and 2.0 s between keyframes are reported as a range instead of a single
    // interval.
    EXPECT_EQ(text(bitrate_summary(uneven, EXPECT_720)),
              "Bitrate video per detik selama 4.0 detik. Rata-rata 3000 kbps, target 2500 kbps, "
              "diterima 2375\u20133250 kbps. Jarak keyframe 1.0\u20132.0 s.");
    uneven.keyframe_times.clear();
    EXPECT_TRUE(bitrate_summary(uneven, EXPECT_720).endsWith(u"Tidak ada keyframe."_s));
}

// ---- The dialog -----------------------------------------------------------------------------

int count_near(const QImage& image, const QColor& want, int tolerance) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance &&
                std::abs(c.green() - want.green()) <= tolerance &&
                std::abs(c.blue() - want.blue()) <= tolerance) {
                ++n;
            }
        }
    }
    return n;
}

class BitrateDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Only a path: no video file is created. The dialog derives the PNG name from it, and the
        // directory stays empty apart from what a save writes.
        video_ = dir_.filePath(u"rekaman.MP4"_s);
    }

    // Each dialog is shown, exposed and made active, so key clicks and focusWidget() work on the
    // offscreen platform.
    std::unique_ptr<BitrateDialog> open(const QString& video) {
        auto dialog = std::make_unique<BitrateDialog>(
            known_report(), EXPECT_720, u"\u26A0 Puncak bitrate 4500 kbps dalam 1 s"_s, video);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QApplication::setActiveWindow(dialog.get());
        return dialog;
    }

    QTemporaryDir dir_;
    QString video_;
};

TEST_F(BitrateDialogTest, DescribesItselfInWords) {
    const auto dialog = open(video_);
    EXPECT_EQ(text(dialog->windowTitle()), "Bitrate per detik");
    const QString summary = bitrate_summary(known_report(), EXPECT_720);
    EXPECT_EQ(dialog->accessibleDescription(), summary);
    EXPECT_EQ(dialog->plot()->accessibleDescription(), summary);
    const auto* figures = dialog->findChild<QLabel*>(u"bitrate_figures"_s);
    ASSERT_NE(figures, nullptr);
    EXPECT_EQ(figures->text(), bitrate_figures(known_report(), EXPECT_720).join(u'\n'));
    EXPECT_EQ(text(dialog->save_button()->text()), "Simpan gambar");
    EXPECT_EQ(text(dialog->close_button()->text()), "Tutup");
}

// A fresh dialog is opened for each key, because Escape and Return close it.
TEST_F(BitrateDialogTest, TheKeyboardClosesItAndSavesThePicture) {
    {
        // Escape closes it.
        const auto dialog = open(video_);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
    }
    {
        // Enter presses the default button, "Tutup".
        const auto dialog = open(video_);
        EXPECT_TRUE(dialog->close_button()->isDefault());
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    // Tab reaches "Simpan gambar" and Space presses it; the dialog stays open.
    const auto dialog = open(video_);
    QSignalSpy saved(dialog.get(), &BitrateDialog::saved);
    // At most four Tab presses. The first goes to the dialog itself if nothing has focus yet.
    for (int i = 0; i < 4 && QApplication::focusWidget() != dialog->save_button(); ++i) {
        QTest::keyClick(
            QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : dialog.get(),
            Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), dialog->save_button());
    QTest::keyClick(dialog->save_button(), Qt::Key_Space);
    ASSERT_EQ(saved.count(), 1);
    // The upper-case .MP4 is replaced like .mp4.
    const QString png = dir_.filePath(u"rekaman.bitrate.png"_s);
    EXPECT_EQ(saved.at(0).at(0).toString(), png);
    EXPECT_TRUE(dialog->isVisible());
    const auto* status = dialog->findChild<QLabel*>(u"bitrate_status"_s);
    ASSERT_NE(status, nullptr);
    // The status names only the file, not its folder.
    EXPECT_EQ(text(status->text()), "Tersimpan: rekaman.bitrate.png");
}

TEST_F(BitrateDialogTest, TheSavedPictureHoldsThePlot) {
    const auto dialog = open(video_);
    ASSERT_TRUE(dialog->save_picture());
    const QString png = dir_.filePath(u"rekaman.bitrate.png"_s);
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    // Twice the plot's size, sharp enough to read in a support request.
    EXPECT_EQ(image.size(), dialog->plot()->size() * 2);
    // The rate's line, the target's line, the worst second's mark and the band are drawn.
    EXPECT_GT(count_near(image, QColor(colour(SKY)), 24), 200);
    EXPECT_GT(count_near(image, QColor(colour(ACCENT)), 24), 200);
    EXPECT_GT(count_near(image, QColor(colour(DANGER)), 24), 20);
    // Most of it is the dark background.
    EXPECT_GT(count_near(image, QColor(colour(BG)), 2), image.width() * image.height() / 3);
    // Saving again replaces it whole, leaving no temporary file behind.
    ASSERT_TRUE(dialog->save_picture());
    // Exactly one file is left, because the video itself was never written.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(BitrateDialogTest, AFailedSaveIsReportedForTheErrorBoxWithWhatItMeans) {
    // The name taken by a folder, and the video's folder gone: the system's words come last.
    const QString taken = dir_.filePath(u"diambil.mp4"_s);
    // A directory now occupies the PNG's path, so writing the picture there has to fail.
    ASSERT_TRUE(QDir().mkpath(bitrate_png_path(taken)));
    struct Case {
        QString video;
        QString hint;
    };
    const Case cases[] = {
        {dir_.filePath(u"hilang/rekaman.mp4"_s), u"Folder video itu hilang atau dipindahkan."_s},
        {taken,
         u"Nama diambil.bitrate.png sudah dipakai sebuah folder: pindahkan atau ganti "
         u"nama folder itu."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.video));
        const auto dialog = open(c.video);
        QSignalSpy failed(dialog.get(), &BitrateDialog::save_failed);
        EXPECT_FALSE(dialog->save_picture());
        ASSERT_EQ(failed.count(), 1);
        const QString message = failed.at(0).at(0).toString();
        // The message is the heading, the native path, the hint, then a blank line. The system's
        // reason follows after that.
        const QString head = u"Gambar tidak dapat disimpan:\n"_s +
                             QDir::toNativeSeparators(bitrate_png_path(c.video)) + u'\n' + c.hint +
                             u"\n\n"_s;
        EXPECT_TRUE(message.startsWith(head)) << text(message);
        EXPECT_GT(message.size(), head.size()) << "the system's reason follows";
    }
    // A failed save does not create the missing folder.
    EXPECT_FALSE(QFile::exists(dir_.filePath(u"hilang"_s)));
    // The folder that blocked the save is left in place.
    EXPECT_TRUE(QFileInfo(bitrate_png_path(taken)).isDir());
}

TEST(BitratePngPath, BesideTheVideo) {
    struct Case {
        const char* video;
        const char* png;
    };
    // Only an .mp4 extension, in any letter case, is replaced. Other extensions are kept and the
    // suffix is appended, and inner dots stay.
    for (const Case c :
         {Case{"/v/hasil.mp4", "/v/hasil.bitrate.png"},
          Case{"/v/hasil.MP4", "/v/hasil.bitrate.png"}, Case{"/v/a.b.mp4", "/v/a.b.bitrate.png"},
          Case{"/v/hasil.mkv", "/v/hasil.mkv.bitrate.png"}}) {
        EXPECT_EQ(text(bitrate_png_path(QString::fromUtf8(c.video))), c.png);
    }
}

// The saved path and the verdict are labels that open something: by a left click, or by
// Return, Enter or Space once Tab has reached them.
TEST(ClickableLabel, AClickOrAKeyActsOnALabel) {
    QWidget window;
    auto* line = new WrapLabel(300, &window);
    line->setText(u"\u2713 Siap stream"_s);
    auto* other = new QPushButton(u"x"_s, &window);
    int opened = 0;
    QObject::connect(line, &WrapLabel::clicked, [&] { ++opened; });
    EXPECT_EQ(line->focusPolicy(), Qt::NoFocus) << "a plain label is not a stop for Tab";
    line->set_clickable(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QTest::mouseClick(line, Qt::LeftButton);
    // Left clicks count; the right click below does not.
    EXPECT_EQ(opened, 1);
    QTest::mouseClick(line, Qt::RightButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(line->focusPolicy(), Qt::StrongFocus);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(line, key);
    }
    // Return, Enter and Space each count once: 1 + 3 = 4.
    EXPECT_EQ(opened, 4);
    QTest::keyClick(line, Qt::Key_A);
    QTest::keyClick(other, Qt::Key_Return);
    // Other keys, and Return sent to another widget, open nothing.
    EXPECT_EQ(opened, 4);
    line->set_clickable(false);
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_EQ(opened, 4) << "no longer a link";
}

}  // namespace
}  // namespace steadix
