// The window's texts, without a window.
#include <gtest/gtest.h>

#include <QDateTime>

#include "export_rules.h"

using namespace steadix;
using namespace Qt::StringLiterals;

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

TEST(UpdatePrompt, CatalogueTextIsCappedToWhatABoxCanShow) {
    EXPECT_EQ(update_prompt_text(u"1.1.0"_s, QString()),
              u"Update tersedia: v1.1.0\n\nPerbaikan & peningkatan.\n\nBuka halaman unduhan "
              u"sekarang?"_s);
    EXPECT_EQ(update_prompt_text(u"2"_s, u"a\nb"_s),
              u"Update tersedia: v2\n\na\nb\n\nBuka halaman unduhan sekarang?"_s);

    QStringList many;
    for (int i = 0; i < 100000; ++i) {
        many << u"perubahan %1"_s.arg(i);
    }
    const QString text = update_prompt_text(QString(500, u'9'), many.join(u'\n'));
    EXPECT_LE(text.count(u'\n'), MAX_CHANGELOG_LINES + 6);
    EXPECT_LE(text.size(), MAX_CHANGELOG_CHARS + MAX_VERSION_CHARS + 80);
    EXPECT_TRUE(text.contains(u"perubahan 19\u2026"_s)) << text.toStdString();
    EXPECT_TRUE(text.startsWith(u"Update tersedia: v"_s + QString(MAX_VERSION_CHARS, u'9') +
                                u"\u2026\n"_s));

    // One huge line is cut by characters instead.
    const QString wide = capped_text(QString(5000, u'x'), 20, 1500);
    EXPECT_EQ(wide, QString(1500, u'x') + u"\u2026"_s);
}
