// The window's pure arithmetic and text rules: position, rate text, info line, output names.
#include <gtest/gtest.h>

#include <QDateTime>

#include "geometry.h"
#include "steadix_app.h"

using namespace steadix;

TEST(WindowPosition, CentresThePhysicalSizeAndNeverGoesNegative) {
    struct Case {
        QSize screen;
        double factor;
        QSize physical;
        QPoint position;
    };
    const Case cases[] = {
        {{1920, 1080}, 1.0, {420, 520}, {750, 280}}, {{1920, 1080}, 1.5, {630, 780}, {645, 150}},
        {{1366, 768}, 1.5, {630, 780}, {368, 0}},    {{400, 300}, 1.0, {420, 520}, {0, 0}},
        {{1921, 1081}, 1.0, {420, 520}, {750, 280}},  // odd free space rounds down
    };
    for (const Case& c : cases) {
        EXPECT_EQ(physical_size(QSize(420, 520), c.factor), c.physical) << c.factor;
        EXPECT_EQ(window_position(c.screen, c.factor), c.position)
            << c.screen.width() << "x" << c.screen.height() << " at " << c.factor;
    }
}

TEST(WindowPosition, PhysicalSizeRoundsHalvesToEven) {
    EXPECT_EQ(physical_size(QSize(367, 431), 1.5), QSize(550, 646));  // 550.5 and 646.5
    EXPECT_EQ(physical_size(QSize(421, 523), 1.5), QSize(632, 784));  // 631.5 and 784.5
    EXPECT_EQ(physical_size(QSize(420, 520), 1.25), QSize(525, 650));
}

TEST(RateText, MegabitsKilobitsAndNone) {
    const std::pair<qint64, QString> cases[] = {
        {2500000, QStringLiteral("2.5 Mbps")},   {1000000, QStringLiteral("1.0 Mbps")},
        {999999, QStringLiteral("1000 kbps")},   {1500, QStringLiteral("2 kbps")},
        {500, QStringLiteral("0 kbps")},         {2500, QStringLiteral("2 kbps")},
        {0, QStringLiteral("\u2014")},           {4500000, QStringLiteral("4.5 Mbps")},
        {12345678, QStringLiteral("12.3 Mbps")},
    };
    for (const auto& [rate, text] : cases) {
        EXPECT_EQ(rate_text(rate), text) << rate;
    }
}

TEST(InfoLine, ShowsSizeRateCodecAudioAndDuration) {
    Probe p;
    p.width = 1920;
    p.height = 1080;
    p.video_bitrate = 4500000;
    p.video_codec = QStringLiteral("h264");
    p.has_audio = true;
    p.duration = 95.04;
    EXPECT_EQ(
        info_line(p),
        QStringLiteral("1920\u00D71080  \u00B7  4.5 Mbps  \u00B7  h264 + audio  \u00B7  95.0s"));

    // No codec name, no stream rate: the container's rate and an em dash stand in.
    Probe q;
    q.format_bitrate = 800000;
    q.duration = 3.0;
    EXPECT_EQ(info_line(q),
              QStringLiteral("0\u00D70  \u00B7  800 kbps  \u00B7  \u2014  \u00B7  3.0s"));
}

TEST(SuggestedName, KeepsLettersAndNumbersOfEveryScript) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("clip.mp4"), QStringLiteral("clip")},
        {QStringLiteral("my clip (final).mov"), QStringLiteral("my clip _final_")},
        {QStringLiteral("###.mp4"), QStringLiteral("___")},
        {QStringLiteral("   .mp4"), QStringLiteral("video")},
        {QStringLiteral("     "), QStringLiteral("video")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},  // a leading dot is no extension
        {QStringLiteral("trailing."), QStringLiteral("trailing.")},
        {QStringLiteral("a.b.c.mkv"), QStringLiteral("a.b.c")},
        {QStringLiteral("東京タワー².mp4"), QStringLiteral("東京タワー²")},
        {QStringLiteral("Ünïcödé–½.mp4"), QStringLiteral("Ünïcödé_½")},
        {QStringLiteral("tab\there.mp4"), QStringLiteral("tab_here")},
        {QStringLiteral("e\u0301.mp4"), QStringLiteral("e_")},  // combining mark replaced
        {QStringLiteral("smile\U0001F600.mp4"), QStringLiteral("smile_")},  // one character
        {QStringLiteral("  padded  .mp4"), QStringLiteral("padded")},
        {QString(60, u'x') + QStringLiteral(".mp4"), QString(50, u'x')},
        {QString(49, u'x') + QStringLiteral("  yy.mp4"), QString(49, u'x')},  // cut, then trimmed
    };
    for (const auto& [file, base] : cases) {
        EXPECT_EQ(suggested_name_base(file), base) << file.toStdString();
    }
}

TEST(SuggestedName, StampIsLocalTimeZeroPadded) {
    EXPECT_EQ(output_stamp(QDateTime(QDate(2025, 1, 31), QTime(9, 45, 0))),
              QStringLiteral("20250131_094500"));
    EXPECT_EQ(output_stamp(QDateTime(QDate(2026, 12, 5), QTime(23, 5, 7))),
              QStringLiteral("20261205_230507"));
}

TEST(OutputName, CleaningTable) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("clip.mp4"), QStringLiteral("clip")},
        {QStringLiteral("clip.MP4.mp4"), QStringLiteral("clip")},
        {QStringLiteral("clip.Mp4"), QStringLiteral("clip.Mp4")},
        {QStringLiteral("clip.mp4.MP4"), QStringLiteral("clip.mp4")},  // one of each form only
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c")},
        {QStringLiteral("w\\x*y?z\"<>|"), QStringLiteral("w_x_y_z____")},
        {QStringLiteral("  spaced name  "), QStringLiteral("spaced name")},
        {QStringLiteral("name .mp4"), QStringLiteral("name")},
        {QStringLiteral(".mp4"), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("東京 タワー"), QStringLiteral("東京 タワー")},
        {QStringLiteral("Привет.mp4"), QStringLiteral("Привет")},
    };
    for (const auto& [typed, cleaned] : cases) {
        EXPECT_EQ(clean_output_name(typed), cleaned) << typed.toStdString();
    }
}
