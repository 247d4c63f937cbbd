#include "export_pipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "failure_reason.h"
#include "output_name.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseSensitive;
#endif

// Some part of the folder's path is a file: no folder can be made there.
bool path_runs_into_a_file(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    for (;;) {
        const QFileInfo info(path);
        if (info.exists()) {
            return !info.isDir();
        }
        const QString parent = info.absolutePath();
        if (parent == path) {
            return false;
        }
        path = parent;
    }
}

}  // namespace

qint64 expected_output_bytes(const Probe& source, const ExportChoices& choices) {
    const bool audio = choices.audio && source.has_audio;
    const double kbps = preset_for(choices.preset).bitrate_k + (audio ? AUDIO_BITRATE_K : 0);
    const double seconds = std::max(0.0, source.duration);
    return static_cast<qint64>(std::llround(kbps * 1000.0 / 8.0 * seconds));
}

qint64 expected_output_bytes(const ExportPlan& plan) {
    return expected_output_bytes(
        plan.source, {QString::fromUtf16(plan.preset.key), plan.keyframe_sec, plan.audio});
}

std::optional<qint64> free_bytes_for(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) {
            return std::nullopt;
        }
        path = parent;
    }
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady()) {
        return std::nullopt;
    }
    return storage.bytesAvailable();
}

bool space_may_run_short(qint64 needed_bytes, qint64 free_bytes) {
    return static_cast<double>(free_bytes) < static_cast<double>(needed_bytes) * 1.05;
}

bool same_path(const QString& a, const QString& b) {
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
               .compare(QDir::cleanPath(QFileInfo(b).absoluteFilePath()), PATH_CASE) == 0;
}

std::expected<ExportPlan, QString> plan_export(const FfmpegEngine& engine,
                                               const ExportRequest& request,
                                               const QStringList& taken) {
    // FFmpeg may have been moved or deleted since the video was read.
    if (!engine.ready()) {
        return std::unexpected(u"FFmpeg belum siap."_s);
    }
    const Probe& source = request.source;
    if (!source.has_video) {
        return std::unexpected(u"File ini tidak berisi video."_s);
    }
    const ExportChoices& choices = request.choices;
    if (choices.preset != u"720" && choices.preset != u"1080") {
        return std::unexpected(
            u"Preset tidak dikenal: %1 (pilih 720 atau 1080)."_s.arg(choices.preset));
    }
    // Upscaling only spends bit rate on blur.
    if (choices.preset == u"1080" && !source.is_1080_or_higher()) {
        return std::unexpected(
            u"Preset 1080 hanya untuk sumber 1080p atau lebih besar (sumber ini %1\u00D7%2)."_s.arg(
                QString::number(source.width), QString::number(source.height)));
    }
    if (choices.keyframe_sec < MIN_KEYFRAME_SEC || choices.keyframe_sec > MAX_KEYFRAME_SEC) {
        return std::unexpected(
            u"Jarak keyframe %1 detik tidak bisa dipakai (pilih 1 sampai 4)."_s.arg(
                choices.keyframe_sec));
    }

    ExportPlan plan;
    plan.source = source;
    plan.preset = preset_for(choices.preset);
    plan.keyframe_sec = choices.keyframe_sec;
    plan.audio = choices.audio && source.has_audio;
    plan.folder = request.folder;
    QString name = clean_output_name(request.name);
    if (name.isEmpty()) {
        name = suggested_out_name(source.path, choices.preset, request.when);
        plan.proposed_name = true;
    }
    plan.name = portable_file_name(name);
    OutputPlan where = plan_output(request.folder, plan.name);
    // Another file of the same run has this name: the first free number after it.
    for (int n = 2;
         n <= MAX_NUMBERED_NAMES &&
         std::any_of(taken.begin(), taken.end(),
                     [&](const QString& other) { return same_path(other, where.final_path); });
         ++n) {
        plan.name = portable_file_name(u"%1 (%2)"_s.arg(name).arg(n));
        where = plan_output(request.folder, plan.name);
    }
    plan.final_path = QDir::toNativeSeparators(where.final_path);
    plan.temp_template = where.temp_template;
    // ffmpeg would truncate the source while still reading it.
    if (is_same_file(where.final_path, source.path)) {
        return std::unexpected(
            u"File output sama dengan file sumber.\nGanti nama atau folder output."_s);
    }
    plan.expect = StreamExpectations::for_preset(
        plan.preset, static_cast<double>(plan.keyframe_sec), plan.audio);
    if (QFileInfo::exists(where.final_path)) {
        plan.existing = file_identity(where.final_path);
    }
    return plan;
}

std::expected<PreparedExport, QString> prepare_export(const FfmpegEngine& engine,
                                                      const ExportPlan& plan,
                                                      bool replace_existing) {
    if (!engine.ready()) {
        return std::unexpected(u"FFmpeg belum siap."_s);
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(plan.folder.toStdU16String()), ec);
    if (ec) {
        return std::unexpected(failure_text(
            u"Gagal membuat folder output:"_s, QString::fromLocal8Bit(ec.message()),
            path_runs_into_a_file(plan.folder) ? QString::fromUtf16(HINT_FOLDER_IS_FILE)
                                               : QString()));
    }
    QTemporaryFile reserved(plan.temp_template);
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        return std::unexpected(failure_text(
            u"Gagal membuat file di folder output:\n"_s + QDir::toNativeSeparators(plan.folder),
            reserved.errorString()));
    }
    const QString temp_path = QDir::toNativeSeparators(reserved.fileName());
    reserved.close();
    // A temporary file is private to its owner; the finished video is an ordinary file.
    QFile::setPermissions(temp_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);

    PreparedExport prepared;
    ConversionJob& job = prepared.job;
    // The probe's findings pick the streams and how the picture is converted.
    job.cmd = engine.build_cmd(
        plan.source.path, temp_path, plan.preset.bitrate_k, static_cast<double>(plan.keyframe_sec),
        plan.audio, plan.preset.width, plan.preset.height, plan.preset.fps, &plan.source);
    job.duration = plan.source.duration;
    job.out_path = plan.final_path;
    job.temp_path = temp_path;
    // The verdict travels with the file: the worker judges it once against all of this, and
    // every front end shows the same one.
    job.check = {engine.ffprobe.value_or(QString()), plan.expect};
    if (replace_existing) {
        job.replace_agreed = plan.existing;
    }
    job.source = plan.source.path;
    return prepared;
}

void run_export(const PreparedExport& prepared, const CancelFlag& cancel, const PostFn& post) {
    run_conversion(prepared.job, cancel, post);
}

std::shared_ptr<const WorkerHandle> start_export_thread(PreparedExport prepared,
                                                        std::shared_ptr<const CancelFlag> cancel,
                                                        PostFn post) {
    return start_conversion_thread(std::move(prepared.job), std::move(cancel), std::move(post));
}

ExportOutcome outcome_of(const WorkerMessage& ending) {
    if (std::holds_alternative<ErrorMsg>(ending)) {
        return ExportOutcome::Failed;
    }
    if (std::holds_alternative<CancelledMsg>(ending)) {
        return ExportOutcome::Cancelled;
    }
    const auto* done = std::get_if<DoneMsg>(&ending);
    if (done == nullptr) {
        return ExportOutcome::Failed;  // progress is no ending
    }
    return first_problem(*done, 0.0).isEmpty() ? ExportOutcome::Ready : ExportOutcome::Warning;
}

QString first_problem(const DoneMsg& done, double source_seconds) {
    if (done.unverified) {
        return u"Belum bisa diperiksa: "_s + done.unverified->text;
    }
    if (done.short_duration) {
        return u"Tersimpan sebagian: hasil %1 detik dari %2 detik"_s.arg(
            format_fixed(*done.short_duration, 1), format_fixed(source_seconds, 1));
    }
    if (done.verdict && !done.verdict->ready && !done.verdict->issues.empty()) {
        return done.verdict->issues.front().text;
    }
    // Checked by size only (no ffprobe to read the stream): nothing to judge, nothing wrong.
    return {};
}

QStringList problem_codes(const DoneMsg& done) {
    QStringList codes;
    if (done.unverified) {
        codes << u"unverified"_s;
    }
    if (done.short_duration) {
        codes << u"cut_short"_s;
    }
    if (done.verdict && !done.verdict->ready) {
        for (const StreamIssue& issue : done.verdict->issues) {
            codes << issue.code;
        }
    }
    return codes;
}

QString first_line(const QString& text) {
    const qsizetype end = text.indexOf(u'\n');
    return (end < 0 ? text : text.left(end)).trimmed();
}

}  // namespace steadix
