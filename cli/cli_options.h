#pragma once

// steadix-cli's command line: options in English, as terminal programs have them; every text the
// user reads in Indonesian, as the window's are. Pure, so every form can be pinned by a table.

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace steadix::cli {

inline constexpr char16_t PROGRAM_NAME[] = u"steadix-cli";

struct CliOptions {
    QString output_dir{};                     // empty: each source's own folder
    QString preset = QStringLiteral("auto");  // "auto", "720" or "1080"
    int keyframe_sec = 2;
    bool audio = true;
    std::optional<QString> name{};  // one file only
    bool overwrite = false;
    bool again = false;  // convert also what was converted before with the same settings
    bool json = false;
    bool quiet = false;
    QStringList files{};  // files and folders, as given
};

enum class CliAction { Run, Help, Version };

struct ParsedArgs {
    CliAction action = CliAction::Run;
    CliOptions options{};
};

// `args` without the program's own name. A usage error comes back as its one-line text.
std::expected<ParsedArgs, QString> parse_args(const QStringList& args);

QString help_text();
QString version_text();
// What a usage error prints: the error and where to find the help.
QString usage_error_text(const QString& error);

}  // namespace steadix::cli
