#include "output_name.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace steadix {

QString suggested_name_base(const QString& file_name) {
    QString stem = file_name;
    const qsizetype dot = file_name.lastIndexOf(u'.');
    if (dot > 0 && dot < file_name.size() - 1) {
        stem = file_name.left(dot);
    }
    // Letters and number characters of every script survive, plus _ . - and the plain space;
    // everything else (combining marks and other white space included) becomes an underscore.
    QString base;
    int kept = 0;
    for (const char32_t c : stem.toUcs4()) {
        if (kept == 50) {
            break;
        }
        const bool allowed = QChar::isLetter(c) || QChar::isNumber(c) || c == U'_' || c == U'.' ||
                             c == U'-' || c == U' ';
        if (allowed) {
            base += QString::fromUcs4(&c, 1);
        } else {
            base += u'_';
        }
        ++kept;
    }
    while (base.startsWith(u' ')) {
        base.remove(0, 1);
    }
    while (base.endsWith(u' ')) {
        base.chop(1);
    }
    return base.isEmpty() ? u"video"_s : base;
}

QString output_stamp(const QDateTime& when) {
    return when.toString(u"yyyyMMdd_HHmmss"_s);
}

QString suggested_out_name(const QString& source_path, const QString& preset_key,
                           const QDateTime& when) {
    return u"%1_CBR_%2_%3"_s.arg(suggested_name_base(QFileInfo(source_path).fileName()), preset_key,
                                 output_stamp(when));
}

QString clean_output_name(const QString& typed) {
    QString name = typed.trimmed();
    if (name.endsWith(u".mp4"_s)) {
        name.chop(4);
    }
    if (name.endsWith(u".MP4"_s)) {
        name.chop(4);
    }
    for (const QChar bad : u"\\/:*?\"<>|"_s) {
        name.replace(bad, u'_');
    }
    // A pasted tab, line break or escape: no Windows name may hold a control character.
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'_';
        }
    }
    return name.trimmed();
}

namespace {

bool is_device_name(QStringView stem) {
    static constexpr std::array<QStringView, 4> plain{u"CON", u"PRN", u"AUX", u"NUL"};
    if (std::any_of(plain.begin(), plain.end(),
                    [stem](QStringView d) { return stem.compare(d, Qt::CaseInsensitive) == 0; })) {
        return true;
    }
    // Windows takes 0 and the superscripts ¹ ² ³ as port digits too.
    const auto port_digit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
    };
    return stem.size() == 4 &&
           (stem.left(3).compare(u"COM", Qt::CaseInsensitive) == 0 ||
            stem.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0) &&
           port_digit(stem[3]);
}

// Drops whole characters from the end until both measures fit.
QString cut_to(const QString& name, qsizetype max_units) {
    QString cut = name;
    while (!cut.isEmpty() && (cut.size() > max_units || cut.toUtf8().size() > max_units)) {
        cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
    }
    return cut;
}

}  // namespace

QString portable_file_name(const QString& cleaned) {
    QString name = cleaned;
    // Windows also ignores trailing spaces before the dot when it matches a device ("CON .x").
    const qsizetype dot = name.indexOf(u'.');
    const QStringView stem = QStringView(name).left(dot < 0 ? name.size() : dot);
    if (is_device_name(stem.trimmed())) {
        name.insert(stem.size(), u'_');
    }
    // The longest name whose temporary sibling still fits; the suffix is ASCII.
    const qsizetype budget = MAX_FILE_NAME - QStringView(TEMP_SUFFIX_TEMPLATE).size();
    name = cut_to(name, budget);
    if (name.endsWith(u'.') || name.endsWith(u' ')) {
        name = cut_to(name, budget - 1) + u'_';
    }
    return name;
}

OutputPlan plan_output(const QString& folder, const QString& portable_name) {
    const QDir dir(folder);
    return {dir.filePath(portable_name + u".mp4"_s),
            dir.filePath(portable_name + QString::fromUtf16(TEMP_SUFFIX_TEMPLATE))};
}

bool is_same_file(const QString& out_path, const QString& source_path) {
    const QFileInfo out(out_path);
    const QFileInfo source(source_path);
    if (!out.exists() || !source.exists()) {
        return false;
    }
#ifndef Q_OS_WIN
    if (out.canonicalFilePath() == source.canonicalFilePath()) {
        return true;
    }
#endif
    // The file's identity (device and index) sees through hard links, symbolic links and, on
    // Windows, junctions, as ffmpeg's open does. Qt's canonical path on Windows also follows a
    // .lnk shortcut, which is a file of its own that ffmpeg reads as it is.
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(out_path.toStdU16String()),
                                       std::filesystem::path(source_path.toStdU16String()), ec);
}

}  // namespace steadix
