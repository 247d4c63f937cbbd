#include "cli_options.h"

#include <array>

#include "build_settings.h"
#include "cli_report.h"

using namespace Qt::StringLiterals;

namespace steadix::cli {

namespace {

enum class Opt {
    OutputDir,
    Preset,
    Keyframe,
    NoAudio,
    Name,
    Overwrite,
    Again,
    Json,
    Quiet,
    Help,
    Version
};

struct OptionDef {
    Opt opt;
    const char16_t* long_name;
    char16_t short_name;  // 0: none
    bool takes_value;
};

constexpr std::array<OptionDef, 11> OPTIONS{{
    {Opt::OutputDir, u"--output-dir", u'o', true},
    {Opt::Preset, u"--preset", 0, true},
    {Opt::Keyframe, u"--keyframe", 0, true},
    {Opt::NoAudio, u"--no-audio", 0, false},
    {Opt::Name, u"--name", 0, true},
    {Opt::Overwrite, u"--overwrite", 0, false},
    {Opt::Again, u"--again", 0, false},
    {Opt::Json, u"--json", 0, false},
    {Opt::Quiet, u"--quiet", 0, false},
    {Opt::Help, u"--help", u'h', false},
    {Opt::Version, u"--version", 0, false},
}};

const OptionDef* find_long(QStringView name) {
    for (const OptionDef& def : OPTIONS) {
        if (name == QStringView(def.long_name)) {
            return &def;
        }
    }
    return nullptr;
}

const OptionDef* find_short(QChar letter) {
    for (const OptionDef& def : OPTIONS) {
        if (def.short_name != 0 && letter == QChar(def.short_name)) {
            return &def;
        }
    }
    return nullptr;
}

// Stores one option's value; the text of the usage error, or empty.
QString apply(const OptionDef& def, const QString& value, CliOptions& options) {
    switch (def.opt) {
        case Opt::OutputDir:
            if (value.isEmpty()) {
                return u"folder output kosong"_s;
            }
            options.output_dir = value;
            return {};
        case Opt::Preset:
            if (value != u"auto" && value != u"720" && value != u"1080") {
                return u"preset tidak dikenal: %1 (pilih auto, 720 atau 1080)"_s.arg(value);
            }
            options.preset = value;
            return {};
        case Opt::Keyframe:
            // Whole seconds only: the window offers exactly these four.
            if (value.size() != 1 || value[0] < u'1' || value[0] > u'4') {
                return u"jarak keyframe tidak dikenal: %1 (pilih 1, 2, 3 atau 4)"_s.arg(value);
            }
            options.keyframe_sec = value[0].unicode() - u'0';
            return {};
        case Opt::Name:
            if (value.trimmed().isEmpty()) {
                return u"nama output kosong"_s;
            }
            options.name = value;
            return {};
        case Opt::NoAudio:
            options.audio = false;
            return {};
        case Opt::Overwrite:
            options.overwrite = true;
            return {};
        case Opt::Again:
            options.again = true;
            return {};
        case Opt::Json:
            options.json = true;
            return {};
        case Opt::Quiet:
            options.quiet = true;
            return {};
        case Opt::Help:
        case Opt::Version:
            return {};  // answered by the caller
    }
    return {};
}

}  // namespace

std::expected<ParsedArgs, QString> parse_args(const QStringList& args) {
    ParsedArgs parsed;
    CliOptions& options = parsed.options;
    bool only_files = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (only_files || arg == u"-" || !arg.startsWith(u'-')) {
            options.files << arg;
            continue;
        }
        if (arg == u"--") {
            only_files = true;
            continue;
        }
        const OptionDef* def = nullptr;
        std::optional<QString> inline_value;
        QString shown;  // the option as the user wrote it, for the messages
        if (arg.startsWith(u"--")) {
            const qsizetype eq = arg.indexOf(u'=');
            shown = eq < 0 ? arg : arg.left(eq);
            def = find_long(shown);
            if (eq >= 0) {
                inline_value = arg.mid(eq + 1);
            }
        } else {
            shown = arg.left(2);
            def = find_short(arg[1]);
            if (arg.size() > 2) {
                if (def == nullptr || !def->takes_value) {
                    return std::unexpected(u"opsi tidak dikenal: %1"_s.arg(arg));
                }
                inline_value = arg.mid(2);  // "-oDIR"
            }
        }
        if (def == nullptr) {
            return std::unexpected(u"opsi tidak dikenal: %1"_s.arg(shown));
        }
        if (def->opt == Opt::Help || def->opt == Opt::Version) {
            if (inline_value) {
                return std::unexpected(u"%1 tidak menerima nilai"_s.arg(shown));
            }
            parsed.action = def->opt == Opt::Help ? CliAction::Help : CliAction::Version;
            return parsed;
        }
        QString value;
        if (def->takes_value) {
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return std::unexpected(u"%1 perlu nilai"_s.arg(shown));
            }
        } else if (inline_value) {
            return std::unexpected(u"%1 tidak menerima nilai"_s.arg(shown));
        }
        if (const QString error = apply(*def, value, options); !error.isEmpty()) {
            return std::unexpected(error);
        }
    }
    if (options.files.isEmpty()) {
        return std::unexpected(u"tidak ada file yang diberikan"_s);
    }
    // One name cannot be every file's.
    if (options.name && options.files.size() > 1) {
        return std::unexpected(
            u"--name hanya untuk satu file (diberikan %1)"_s.arg(options.files.size()));
    }
    return parsed;
}

QString help_text() {
    return uR"(Pemakaian: steadix-cli [opsi] FILE…

Mengubah video rekaman menjadi MP4 siap stream: H.264 CBR 30 fps, keyframe dengan jarak tetap,
audio AAC. FILE boleh berupa folder: semua file videonya (mp4, mkv, mov, avi, webm, m4v, ts, flv,
mts, m2ts, mpg, mpeg, wmv, 3gp, mxf, vob, dv; huruf besar atau kecil) diubah satu per satu, urut
nama, tanpa subfolder.

Opsi:
  -o, --output-dir DIR   folder hasil (bawaan: folder masing-masing sumber)
      --preset P         auto, 720 (2500 kbps) atau 1080 (6500 kbps); auto (bawaan) memilih
                         1080 untuk sumber 1080p atau lebih besar, selain itu 720
      --keyframe N       jarak keyframe dalam detik: 1, 2, 3 atau 4 (bawaan 2)
      --no-audio         hasil tanpa audio
      --name NAMA        nama file hasil (tanpa .mp4); hanya untuk satu file
      --overwrite        timpa file hasil yang sudah ada (tanpa ini file itu dilewati)
      --again            ubah lagi sumber yang sudah pernah dikonversi dengan pengaturan yang
                         sama dan hasilnya masih ada (tanpa ini sumber itu dilewati)
      --json             satu baris JSON per file di stdout
      --quiet            hanya tampilkan kesalahan
  -h, --help             tampilkan bantuan ini
      --version          tampilkan versi

Status keluar:
  0    semua file selesai dan siap stream
  1    ada file yang gagal atau dilewati
  2    salah pemakaian
  3    semua file tersimpan, tetapi ada yang belum siap stream
  130  dibatalkan (Ctrl-C)
)"_s;
}

QString version_text() {
    return u"%1 %2\n"_s.arg(QString::fromUtf16(PROGRAM_NAME),
                            QString::fromUtf16(settings::APP_VERSION));
}

QString usage_error_text(const QString& error) {
    return u"%1: %2\nCoba '%1 --help' untuk keterangan.\n"_s.arg(QString::fromUtf16(PROGRAM_NAME),
                                                                 terminal_safe(error));
}

}  // namespace steadix::cli
