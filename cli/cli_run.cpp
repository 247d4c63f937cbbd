#include "cli_run.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include "cli_report.h"
#include "cli_sources.h"
#include "export_pipeline.h"
#include "progress_rate.h"
#include "source_list.h"
#include "tool_location.h"

using namespace Qt::StringLiterals;

namespace steadix::cli {

namespace {

// Without a terminal the progress goes to a log: one line per tenth of the file is enough.
constexpr int LOG_STEPS = 10;

FileStatus status_of(ExportOutcome outcome) {
    switch (outcome) {
        case ExportOutcome::Ready:
            return FileStatus::Ready;
        case ExportOutcome::Warning:
            return FileStatus::Warning;
        case ExportOutcome::Cancelled:
            return FileStatus::Cancelled;
        case ExportOutcome::Failed:
            break;
    }
    return FileStatus::Failed;
}

void set_failure(FileResult& result, const QString& text) {
    result.status = FileStatus::Failed;
    result.reason = first_line(text);
    result.details = text.trimmed().contains(u'\n') ? text.trimmed() : QString();
}

QString absolute_folder(const QString& folder) {
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

class Runner {
  public:
    Runner(const CliOptions& options, const FfmpegEngine& engine, const CancelFlag& cancel,
           Console& console)
        : options_(options),
          engine_(engine),
          cancel_(cancel),
          console_(console),
          since_(QDateTime::currentDateTime()) {}

    // `next`: the file after this one, if any, whose probe then runs while this one encodes.
    FileResult convert(const SourceItem& item, int index, int count, const SourceItem* next) {
        index_ = index;
        count_ = count;
        name_ = QFileInfo(item.path).fileName();
        FileResult result;
        result.source = item.path;
        if (!item.error.isEmpty()) {
            result.status = FileStatus::Failed;
            result.reason = item.error;
            return result;
        }
        const ProbeResult probe = probe_of(item.path);
        if (cancel_.is_set() || (!probe && probe.error().cancelled())) {
            result.status = FileStatus::Cancelled;
            return result;
        }
        if (!probe) {
            set_failure(result, probe.error().text);
            result.reason = u"Gagal baca video: "_s + result.reason;
            return result;
        }
        result.source_duration = probe->duration;
        result.preset = options_.preset == u"auto" ? probe->suggested_preset() : options_.preset;
        result.keyframe_sec = options_.keyframe_sec;

        const ExportRequest request{*probe,
                                    {result.preset, options_.keyframe_sec, options_.audio},
                                    options_.output_dir.isEmpty()
                                        ? absolute_folder(QFileInfo(item.path).absolutePath())
                                        : absolute_folder(options_.output_dir),
                                    options_.name.value_or(QString()),
                                    since_};
        const std::expected<ExportPlan, QString> plan = plan_export(engine_, request, taken_);
        if (!plan) {
            set_failure(result, plan.error());
            return result;
        }
        result.audio = plan->audio;
        result.fps = plan->preset.fps;
        // Never replaced silently: the user says so with --overwrite.
        if (plan->existing && !options_.overwrite) {
            result.status = FileStatus::Skipped;
            result.reason = u"file sudah ada (pakai --overwrite untuk menimpa)"_s;
            result.output = plan->final_path;
            return result;
        }
        taken_ << plan->final_path;
        const std::expected<PreparedExport, QString> prepared =
            prepare_export(engine_, *plan, options_.overwrite);
        if (!prepared) {
            set_failure(result, prepared.error());
            return result;
        }

        if (next != nullptr && next->error.isEmpty()) {
            prefetch(next->path);
        }
        duration_ = probe->duration;
        logged_step_ = 0;
        started_.start();
        std::optional<WorkerMessage> ending;
        run_export(*prepared, cancel_, [&](WorkerMessage message) {
            if (const auto* progress = std::get_if<ProgressMsg>(&message)) {
                show_progress(progress->fraction);
            } else {
                ending = std::move(message);
            }
        });
        if (!ending) {
            set_failure(result, u"Konversi berakhir tanpa hasil."_s);
            return result;
        }
        result.status = status_of(outcome_of(*ending));
        if (const auto* done = std::get_if<DoneMsg>(&*ending)) {
            result.output = done->path;
            result.wanted_output = done->wanted_path;
            result.report = done->report;
            result.verdict = done->verdict;
            result.reason = first_problem(*done, duration_);
            taken_ << done->path;
        } else if (const auto* error = std::get_if<ErrorMsg>(&*ending)) {
            // A terminal has room for the tool's own words; a window keeps them one click away.
            set_failure(result, error->tool_words.isEmpty()
                                    ? error->text
                                    : error->text + u"\n\n"_s + error->tool_words);
        } else if (const auto* cancelled = std::get_if<CancelledMsg>(&*ending)) {
            if (!cancelled->leftover.isEmpty()) {
                result.reason = u"File sementara tidak bisa dihapus: "_s + cancelled->leftover;
            }
        }
        return result;
    }

    void end_progress() { console_.clear_line(); }

  private:
    bool terminal_progress() const { return !options_.quiet && console_.error_is_terminal(); }

    // ffprobe's start and read take a tenth of a second or so per file; started for the next
    // file while this one encodes, they are off the queue's path. A run that stops waits for a
    // probe in flight, which the stop ends within a tenth of a second, ffprobe killed.
    void prefetch(const QString& path) {
        try {
            prefetched_.emplace(path, std::async(std::launch::async, [this, path] {
                                    return engine_.probe(path, PROBE_TIMEOUT_MS, &cancel_);
                                }));
        } catch (const std::system_error&) {
            prefetched_.reset();  // no thread: the file is probed when its turn comes
        }
    }

    ProbeResult probe_of(const QString& path) {
        if (prefetched_ && prefetched_->first == path) {
            std::future<ProbeResult> pending = std::move(prefetched_->second);
            prefetched_.reset();
            return pending.get();
        }
        if (terminal_progress()) {
            console_.redraw(
                u"[%1/%2] %3 \u00B7 membaca video\u2026"_s.arg(index_).arg(count_).arg(name_));
        }
        return engine_.probe(path, PROBE_TIMEOUT_MS, &cancel_);
    }

    void show_progress(double fraction) {
        if (options_.quiet) {
            return;
        }
        const double elapsed_s = static_cast<double>(started_.nsecsElapsed()) / 1e9;
        // Done is done: no speed or time left beside 100%, as in the window.
        const auto rate = fraction < 1.0 ? progress_rate(fraction * duration_, elapsed_s, duration_)
                                         : std::nullopt;
        if (console_.error_is_terminal()) {
            console_.redraw(
                progress_text(index_, count_, name_, fraction, rate, console_.columns()));
            return;
        }
        const int step = static_cast<int>(fraction * LOG_STEPS);
        if (step > logged_step_ && step < LOG_STEPS) {
            logged_step_ = step;
            console_.error(progress_text(index_, count_, name_, fraction, rate) + u'\n');
        }
    }

    const CliOptions& options_;
    const FfmpegEngine& engine_;
    const CancelFlag& cancel_;
    Console& console_;
    // One stamp for the run's proposed names, as the window's list has: a batch sorts together.
    const QDateTime since_;
    // Final names this run has given or is giving, so no two of its files share one.
    QStringList taken_;
    std::optional<std::pair<QString, std::future<ProbeResult>>> prefetched_;

    int index_ = 0;
    int count_ = 0;
    QString name_;
    double duration_ = 0.0;
    int logged_step_ = 0;
    QElapsedTimer started_;
};

}  // namespace

int run(const CliOptions& options, const FfmpegEngine& engine, const CancelFlag& cancel,
        Console& console) {
    const QString program = QString::fromUtf16(PROGRAM_NAME);
    // Written under another name than the one given, which the user would not find.
    const std::pair<const char16_t*, QString> named[] = {
        {u"-o", options.output_dir}, {u"--name", options.name.value_or(QString())}};
    for (const auto& [option, value] : named) {
        if (has_raw_bytes(value)) {
            console.error(usage_error_text(u"%1: nama ini bukan UTF-8 yang sah: %2"_s.arg(
                QString::fromUtf16(option), shown_name(value))));
            return EXIT_USAGE;
        }
    }
    const std::vector<SourceItem> sources = collect_sources(options.files);
    // A folder can hold several videos, and one name cannot be every file's.
    if (options.name && sources.size() > 1) {
        console.error(usage_error_text(
            u"--name hanya untuk satu file (folder ini berisi %1 file video)"_s.arg(
                sources.size())));
        return EXIT_USAGE;
    }
    if (!engine.ready()) {
        const QString folder = QDir::toNativeSeparators(QDir(app_dir()).filePath(u"ffmpeg/bin"_s));
        console.error(
            u"%1: FFmpeg/ffprobe tidak ditemukan.\nLetakkan ffmpeg dan ffprobe di "
            u"folder %2 atau di salah satu folder PATH.\n"_s.arg(program, folder));
        return EXIT_FAILED;
    }

    Runner runner(options, engine, cancel, console);
    RunCounts counts;
    const int count = static_cast<int>(sources.size());
    int ended = 0;
    for (int i = 0; i < count && !cancel.is_set(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const SourceItem* next = at + 1 < sources.size() ? &sources[at + 1] : nullptr;
        const FileResult result = runner.convert(sources[at], i + 1, count, next);
        runner.end_progress();
        counts.add(result.status);
        ++ended;
        if (options.json) {
            console.output(json_line(result));
        }
        if (result.status == FileStatus::Cancelled) {
            if (!result.reason.isEmpty()) {
                console.error(terminal_safe(result.reason) + u'\n');
            }
            break;
        }
        const bool is_error =
            result.status == FileStatus::Failed || result.status == FileStatus::Skipped;
        if (!options.quiet || is_error) {
            console.error(result_text(result, i + 1, count));
        }
    }
    // A stop that came after the last file changed nothing.
    if (cancel.is_set() && ended < count) {
        counts.cancelled = true;
    }
    if (counts.cancelled) {
        console.error(u"Dibatalkan\n"_s);
    } else if (!options.quiet) {
        console.error(summary_line(counts) + u'\n');
    }
    return exit_status(counts);
}

}  // namespace steadix::cli
