// How a failure reads: the hint found in the tool's words, the box's layout, the log's tail.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "failure_reason.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

const QString DISK_FULL = u"Disk penuh: kosongkan ruang penyimpanan atau pilih folder lain."_s;
const QString NOT_WRITABLE =
    u"Folder output tidak bisa ditulis (hanya-baca atau tidak diizinkan). Pilih folder lain."_s;
const QString TOO_LONG = u"Nama file terlalu panjang. Pakai nama yang lebih pendek."_s;
const QString NO_VIDEO = u"File ini tidak berisi video."_s;
const QString DAMAGED = u"File sumber rusak atau tidak lengkap."_s;

}  // namespace

TEST(FailureHint, EachCauseByTheToolsOwnWords) {
    const std::pair<QString, QString> cases[] = {
        {u"av_interleaved_write_frame(): No space left on device"_s, DISK_FULL},
        {u"Error writing trailer: Disk quota exceeded"_s, DISK_FULL},
        {u"There is not enough space on the disk."_s, DISK_FULL},
        {u"/mnt/ro/a.mp4: Read-only file system"_s, NOT_WRITABLE},
        {u"Could not open file: Permission denied"_s, NOT_WRITABLE},
        {u"rename: Operation not permitted"_s, NOT_WRITABLE},
        {u"Access is denied."_s, NOT_WRITABLE},
        {u"a.mp4: File name too long"_s, TOO_LONG},
        {u"The filename or extension is too long; Filename too long"_s, TOO_LONG},
        {u"Output file #0 does not contain any stream"_s, NO_VIDEO},
        {u"Stream map '0:v:0' matches no streams."_s, NO_VIDEO},
        {u"a.mp4: Invalid data found when processing input"_s, DAMAGED},
        {u"[mov,mp4,m4a] moov atom not found"_s, DAMAGED},
        {u"Error while decoding stream #0:0"_s, DAMAGED},
        {u"[h264] partial file"_s, DAMAGED},
        {u"NO SPACE LEFT ON DEVICE"_s, DISK_FULL},  // the words, not their case
        // A full disk also breaks what is written: the disk is the cause.
        {u"Invalid data found when processing input\nNo space left on device"_s, DISK_FULL},
        {u"Conversion failed!"_s, QString()},
        {QString(), QString()},
    };
    for (const auto& [reason, hint] : cases) {
        EXPECT_EQ(failure_hint(reason), hint) << reason.toStdString();
    }
}

TEST(FailureText, FirstLineHintAndTheToolsWordsApartAndBackAgain) {
    struct Case {
        QString first, reason, hint, text;
    };
    const Case cases[] = {
        {u"FFmpeg gagal (code 1)"_s,
         u"  x: No space left on device \n"_s,
         {},
         u"FFmpeg gagal (code 1)\n"_s + DISK_FULL + u"\n\nx: No space left on device"_s},
        {u"FFmpeg gagal (code 1)"_s,
         u"Conversion failed!"_s,
         {},
         u"FFmpeg gagal (code 1)\n\nConversion failed!"_s},
        {u"FFmpeg gagal (code 0)"_s, {}, u"Dikenal."_s, u"FFmpeg gagal (code 0)\nDikenal."_s},
        // The caller's hint wins over the one in the words.
        {u"A"_s, u"No space left on device"_s, u"B"_s, u"A\nB\n\nNo space left on device"_s},
        {u"A"_s, u"   "_s, {}, u"A"_s},
    };
    for (const Case& c : cases) {
        const QString text = failure_text(c.first, c.reason, c.hint);
        EXPECT_EQ(text, c.text);
        const FailureParts parts = split_failure(text);
        EXPECT_EQ(parts.tool_words, c.reason.trimmed()) << text.toStdString();
        EXPECT_TRUE(parts.text.startsWith(c.first)) << text.toStdString();
        EXPECT_FALSE(parts.text.contains(u"\n\n"_s));
    }
}

TEST(FailureText, DetailsAndACommandThatRunsAgainAsShown) {
    EXPECT_EQ(details_text(u"FFmpeg"_s, u" bad \n"_s, u"ffmpeg -i a"_s),
              u"Pesan FFmpeg:\nbad\n\nPerintah yang dijalankan:\nffmpeg -i a"_s);
    EXPECT_EQ(details_text(u"FFmpeg"_s, {}, u"ffmpeg -i a"_s),
              u"Perintah yang dijalankan:\nffmpeg -i a"_s);
    EXPECT_EQ(details_text(u"FFmpeg"_s, u"  "_s), QString());

    EXPECT_EQ(command_line_text({u"/usr/bin/ffmpeg"_s, u"-i"_s, u"/v/my clip.mp4"_s, u""_s,
                                 u"say \"hi\""_s, u"a;b"_s, u"x&y|z"_s, u"(1)"_s, u"it's"_s,
                                 u"scale=1280:720"_s}),
              u"/usr/bin/ffmpeg -i \"/v/my clip.mp4\" \"\" \"say \\\"hi\\\"\" \"a;b\" \"x&y|z\" "
              u"\"(1)\" \"it's\" scale=1280:720"_s);
    EXPECT_EQ(start_failure_text(u"FFmpeg"_s, QString()).section(u'\n', 0, 1),
              u"FFmpeg tidak bisa dijalankan:\nffmpeg"_s);
}

TEST(FormatFixed, TiesToEvenWithAPointWhateverTheLocale) {
    const std::tuple<double, int, QString> cases[] = {
        {1.5, 0, u"2"_s},
        {0.5, 0, u"0"_s},
        {2.5, 0, u"2"_s},
        {7.25, 1, u"7.2"_s},
        {7.35, 1, u"7.3"_s},
        {60.0, 1, u"60.0"_s},
        {-1.25, 1, u"-1.2"_s},
        {3.0, -1, u"3"_s},
        {1e21, 0, u"1000000000000000000000"_s},  // never in exponent form
    };
    for (const auto& [value, decimals, text] : cases) {
        EXPECT_EQ(format_fixed(value, decimals), text) << value << " " << decimals;
    }
}

TEST(LogTail, KeepsTheErrorsNearTheEndAndNotTheChatter) {
    LogTail tail;
    tail.add(u"ffmpeg version 5.1.8 Copyright (c) 2000-2025"_s);
    tail.add(u"Input #0, mov,mp4, from 'Invalid title.mp4':"_s);
    tail.add(u"    title           : Error: a title is no reason"_s);
    tail.add(u"Stream mapping:"_s);
    tail.add(u"frame=  10 fps=0.0 q=28.0 size=0kB time=00:00:00.33 bitrate=0.0kbits/s"_s);
    tail.add(u"   "_s);
    EXPECT_EQ(tail.reason(), QString()) << "descriptions and status lines are no reason";
    tail.add(u"[libx264] frame I:1"_s);
    tail.add(u"[libx264] frame P:2"_s);
    EXPECT_EQ(tail.reason(), u"[libx264] frame I:1\n[libx264] frame P:2"_s)
        << "else the last lines";
    EXPECT_EQ(tail.reason(false), QString());
    for (int i = 1; i <= 6; ++i) {
        tail.add(u"Error number %1 occurred"_s.arg(i));
        tail.add(u"chatter"_s);
    }
    EXPECT_EQ(tail.reason(),
              u"Error number 3 occurred\nError number 4 occurred\n"
              u"Error number 5 occurred\nError number 6 occurred"_s);
    // Bounded: an hour of errors leaves only the last ones.
    for (int i = 0; i < 100000; ++i) {
        tail.add(u"Error %1 again"_s.arg(i));
    }
    EXPECT_EQ(tail.reason().section(u'\n', -1), u"Error 99999 again"_s);
}

TEST(LogTail, ALongLineKeepsItsStartAndItsEndWithoutHalfACharacter) {
    LogTail tail;
    const QString emoji = u"\U0001F600"_s;  // two UTF-16 units
    // Cut points fall inside the pair at both ends.
    const QString line =
        u"Error: "_s + QString(152, u'a') + emoji + QString(300, u'b') + emoji + QString(77, u'c');
    tail.add(line);
    const QString kept = tail.reason();
    EXPECT_TRUE(kept.startsWith(u"Error: "_s + QString(152, u'a'))) << kept.toStdString();
    EXPECT_TRUE(kept.endsWith(QString(77, u'c')));
    EXPECT_TRUE(kept.contains(u'\u2026'));
    EXPECT_LE(kept.size(), 240);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept[i].isHighSurrogate()) {
            ASSERT_TRUE(i + 1 < kept.size() && kept[i + 1].isLowSurrogate()) << i;
        } else {
            ASSERT_FALSE(kept[i].isLowSurrogate() && (i == 0 || !kept[i - 1].isHighSurrogate()))
                << i;
        }
    }
}

TEST(LogLines, StatusAndDescriptionLinesAreToldApart) {
    const std::tuple<QString, bool, bool> cases[] = {
        {u"frame=  42 fps=30 q=28.0 size=  512kB time=00:00:01.40 bitrate=2996.7kbits/s"_s, true,
         false},
        {u"size=    1kB time=00:00:05.00 bitrate=   1.6kbits/s speed= 250x"_s, true, false},
        {u"frame=  42 fps=30"_s, false, false},
        {u"Error while decoding stream #0:0: time=bad"_s, false, false},
        {u"  Duration: 00:00:05.00, start: 0.000000, bitrate: 2 kb/s"_s, false, true},
        {u"\tStream #0:0: Video: h264"_s, false, true},
        {u"Output #0, mp4, to 'a.mp4':"_s, false, true},
        {u"Press [q] to stop, [?] for help"_s, false, true},
        {u"[aac @ 0x1] Too many bits"_s, false, false},
    };
    for (const auto& [line, status, description] : cases) {
        EXPECT_EQ(is_status_line(line), status) << line.toStdString();
        EXPECT_EQ(is_description_line(line), description) << line.toStdString();
    }
}

TEST(CutShortText, TheLengthsAndWhereTheFileIs) {
    EXPECT_EQ(cut_short_text(u"/v/a.mp4"_s, 60.04, 12.5),
              u"Video sumber tampaknya rusak atau terpotong: hanya bagian yang terbaca yang "
              u"dikonversi.\nDurasi sumber 60.0 detik, hasil 12.5 detik.\n\nFile tersimpan:\n"
              u"/v/a.mp4"_s);
}
