// The window's texts, without a window.
#include <gtest/gtest.h>

#include <cstring>

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>

#include "progress_rate.h"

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

TEST(SizeText, MegabytesAndGigabytesAsTheFileManagerCounts) {
    const std::pair<qint64, QString> cases[] = {
        {0, u"\u2248 1 MB"_s},
        {1994, u"\u2248 1 MB"_s},
        {1995000, u"\u2248 2 MB"_s},
        {850LL << 20, u"\u2248 850 MB"_s},
        {999LL << 20, u"\u2248 999 MB"_s},
        {1000LL << 20, u"\u2248 1.0 GB"_s},
        {1LL << 30, u"\u2248 1.0 GB"_s},
        {1288490189, u"\u2248 1.2 GB"_s},
        {2925000000, u"\u2248 2.7 GB"_s},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(size_text(bytes), text) << bytes;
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

// Qt sets the C library's locale from the system; under id_ID (comma decimals) every figure
// must still read with the point the window's other figures use ("0.2×", "6.0s", "44.1 kHz").
TEST(Numbers, OneDecimalSeparatorWhateverTheSystemLocale) {
#ifdef Q_OS_WIN
    // The C runtime knows Windows' own locale names.
    const char* set = std::setlocale(LC_ALL, "Indonesian_Indonesia.1252");
    if (set == nullptr) {
        GTEST_SKIP() << "this C runtime has no Indonesian locale";
    }
#else
    const QString localedef = QStandardPaths::findExecutable(u"localedef"_s);
    if (localedef.isEmpty() || !QFile::exists(u"/usr/share/i18n/locales/id_ID"_s)) {
        GTEST_SKIP() << "localedef or the id_ID locale source is missing (Debian package locales)";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath(u"id_ID.UTF-8"_s);
    QProcess def;
    def.start(localedef, {u"-i"_s, u"id_ID"_s, u"-f"_s, u"UTF-8"_s, made});
    ASSERT_TRUE(def.waitForFinished(60000));
    ASSERT_TRUE(QFileInfo(made).isDir()) << def.readAllStandardError().toStdString();
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    const char* set = std::setlocale(LC_ALL, "id_ID.UTF-8");
    qunsetenv("LOCPATH");
    ASSERT_NE(set, nullptr);
#endif
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 7.25);
    EXPECT_NE(std::strchr(probe, ','), nullptr)
        << probe << ": the locale is not in force, so this test shows nothing";

    Probe p;
    p.width = 1920;
    p.height = 1080;
    p.video_bitrate = 7200000;
    p.video_codec = u"h264"_s;
    p.duration = 6.04;
    const QString info = info_line(p);
    const QString rate = progress_rate_text({0.2, 42.0});
    const QString size = size_text(1288490189);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(info, u"1920\u00D71080  \u00B7  7.2 Mbps  \u00B7  h264  \u00B7  6.0s"_s);
    EXPECT_EQ(rate, u"0.2\u00D7 \u00B7 sisa 0:42"_s);
    EXPECT_EQ(size, u"\u2248 1.2 GB"_s);
}
