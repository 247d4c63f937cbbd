// What an export's file is called and where it goes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include "output_name.h"

using namespace steadix;
using namespace Qt::StringLiterals;

// Each case traces how suggested_name_base works. Only the last dot that is not in front starts an
// extension. Each character that is not a letter, number, space or dot becomes one underscore, and
// an emoji counts as one character. The result is cut to 50 units and then trimmed. Blank input
// gives "video", but "###" stays as "___".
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
    // The file name is added to each failure message, so a failed case shows which input broke.
    for (const auto& [file, base] : cases) {
        EXPECT_EQ(suggested_name_base(file), base) << file.toStdString();
    }
}

// Each QDateTime here is built without a time spec, so it is local time. Every field is
// zero-padded in the form yyyyMMdd_HHmmss, so 9:45 gives 094500.
TEST(SuggestedName, StampIsLocalTimeZeroPadded) {
    EXPECT_EQ(output_stamp(QDateTime(QDate(2025, 1, 31), QTime(9, 45, 0))),
              QStringLiteral("20250131_094500"));
    EXPECT_EQ(output_stamp(QDateTime(QDate(2026, 12, 5), QTime(23, 5, 7))),
              QStringLiteral("20261205_230507"));
}

// clean_output_name removes at most one ".mp4" and one ".MP4", checking the lowercase one first,
// so "clip.mp4.MP4" keeps ".mp4" and a mixed-case ".Mp4" stays. Blank input stays empty, with no
// fallback name.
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
        // Pasted control characters: no Windows name may hold one.
        {QStringLiteral("kol1\tkol2.mp4"), QStringLiteral("kol1_kol2")},
        {QStringLiteral("baris1\nbaris2\r\n"), QStringLiteral("baris1_baris2")},
        {QStringLiteral("\x1B[31mmerah"), QStringLiteral("_[31mmerah")},
        {QString(u"nul\u0000di tengah"_s), QString(u"nul_di tengah"_s)},
        {QStringLiteral("del\x7F.mp4"), QStringLiteral("del_")},
        {QStringLiteral("\x01\x1F"), QStringLiteral("__")},
    };
    for (const auto& [typed, cleaned] : cases) {
        EXPECT_EQ(clean_output_name(typed), cleaned) << typed.toStdString();
    }
}

// A device stem is matched without regard to case and before the first dot. It is CON, PRN, AUX or
// NUL, or COM or LPT followed by 0 to 9, ¹, ² or ³. The underscore goes after the stem, even after
// a trailing space ("AUX _.x"). A name that ends in a dot also gets an underscore.
TEST(PortableFileName, DeviceNamesAndTrailingDotsOrSpacesGetAnUnderscore) {
    const std::pair<QString, QString> cases[] = {
        {u"CON"_s, u"CON_"_s},
        {u"con"_s, u"con_"_s},
        {u"Nul.backup"_s, u"Nul_.backup"_s},  // any extension
        {u"COM1"_s, u"COM1_"_s},
        {u"lpt9.a.b"_s, u"lpt9_.a.b"_s},
        {u"AUX .x"_s, u"AUX _.x"_s},
        // 0 and the superscript digits are port digits to Windows too.
        {u"COM0"_s, u"COM0_"_s},
        {u"lpt0.mp4"_s, u"lpt0_.mp4"_s},
        {u"COM\u00B9"_s, u"COM\u00B9_"_s},
        {u"COM\u00B2.x"_s, u"COM\u00B2_.x"_s},
        {u"COM\u00B3"_s, u"COM\u00B3_"_s},
        {u"LPT\u00B9"_s, u"LPT\u00B9_"_s},
        {u"lpt\u00B2"_s, u"lpt\u00B2_"_s},
        {u"LPT\u00B3"_s, u"LPT\u00B3_"_s},
        {u"COM\u2074"_s, u"COM\u2074"_s},  // superscript four is not one
        {u"COM10"_s, u"COM10"_s},
        {u"CONSOLE"_s, u"CONSOLE"_s},
        {u"my CON"_s, u"my CON"_s},
        {u"prn_live"_s, u"prn_live"_s},
        {u"ending."_s, u"ending._"_s},
        {u"ending.."_s, u"ending.._"_s},
        {u"hasil"_s, u"hasil"_s},
        {u"\u6771\u4EAC"_s, u"\u6771\u4EAC"_s},
    };
    for (const auto& [cleaned, portable] : cases) {
        EXPECT_EQ(portable_file_name(cleaned), portable) << cleaned.toStdString();
    }
}

// The budget is 255 minus the length of the suffix. It must hold both in UTF-8 bytes and in UTF-16
// units once the temporary suffix is added.
TEST(PortableFileName, TemporaryNameStaysWithin255BytesAndUnits) {
    const qsizetype suffix = QStringView(TEMP_SUFFIX_TEMPLATE).size();
    struct Case {
        const char* name;
        QString cleaned;
        qsizetype expected_units;  // UTF-16 units kept
    };
    // These are the worked budgets. For CJK, each character costs three bytes, so the name keeps
    // (255 − suffix) / 3 characters. For emoji, the hundred x's use 100 bytes, and each whole
    // smiley then costs 4 bytes but 2 units. In the dot case, the cut leaves a trailing dot, and
    // its underscore brings the length back to exactly the budget.
    const Case cases[] = {
        {"short ASCII stays", u"hasil"_s, 5},
        {"long ASCII is cut to the budget", QString(300, u'a'), 255 - suffix},
        // Three UTF-8 bytes each: the byte budget binds before the unit budget.
        {"CJK cut by bytes", QString(200, QChar(0x6771)), (255 - suffix) / 3},
        // A smiley is two UTF-16 units and four bytes: never cut in half.
        {"emoji kept whole",
         QString(100, u'x') + QString(60, QChar(0xD83D)).replace(QChar(0xD83D), u"\U0001F600"_s),
         100 + ((255 - suffix - 100) / 4) * 2},
        {"cut that ends in a dot", QString(255 - suffix - 1, u'a') + u".bbbb"_s, 255 - suffix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = portable_file_name(c.cleaned);
        EXPECT_EQ(name.size(), c.expected_units);
        const QString temp = name + QString::fromUtf16(TEMP_SUFFIX_TEMPLATE);
        EXPECT_LE(temp.toUtf8().size(), MAX_FILE_NAME);
        EXPECT_LE(temp.size(), MAX_FILE_NAME);
        // A trailing high surrogate would mean a character was cut in half.
        EXPECT_FALSE(name.back().isHighSurrogate());
        EXPECT_FALSE(name.endsWith(u'.') || name.endsWith(u' '));
    }
}

TEST(PortableFileName, TheLongestNameReallyCanBeCreated) {
    // The real file system is the judge: the temporary name of the longest name fits.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The names are 400 ASCII, Latin-1 and CJK characters, which are one, two and three UTF-8
    // bytes each, so each hits its limit in a different way.
    for (const QString& typed :
         {QString(400, u'a'), QString(400, QChar(0x00E9)), QString(400, QChar(0x6771))}) {
        const OutputPlan plan = plan_output(dir.path(), portable_file_name(typed));
        // Six characters stand in for the six X's, just as a real temporary file would fill them,
        // so the name is as long as the real one.
        QFile temp(QString(plan.temp_template).replace(u"XXXXXX"_s, u"abc123"_s));
        EXPECT_TRUE(temp.open(QIODevice::WriteOnly)) << temp.errorString().toStdString();
        temp.remove();
        QFile final_file(plan.final_path);
        EXPECT_TRUE(final_file.open(QIODevice::WriteOnly))
            << final_file.errorString().toStdString();
        final_file.remove();
    }
}

// The final file and its temporary file sit in the same folder. The ".part-XXXXXX" part goes
// before ".mp4", so the temporary name still ends in ".mp4".
TEST(OutputPlan, TemporarySiblingInTheSameFolderEndingInMp4) {
    const OutputPlan plan = plan_output(u"/videos/out"_s, u"hasil"_s);
    EXPECT_EQ(plan.final_path, u"/videos/out/hasil.mp4"_s);
    EXPECT_EQ(plan.temp_template, u"/videos/out/hasil.part-XXXXXX.mp4"_s);
}
