#include "cli_run.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "cli_report.h"
#include "cli_sources.h"
#include "export_pipeline.h"
#include "export_run.h"
#include "failure_reason.h"
#include "progress_rate.h"
#include "source_list.h"
#include "tool_location.h"

using namespace Qt::StringLiterals;

namespace steadix::cli {

namespace {

// Without a terminal the progress goes to a log: one line per tenth of the file is enough.
constexpr int LOG_STEPS = 10;
// Sources read ahead of their turn: each ffprobe is small beside an encode.
constexpr int PROBES_AHEAD = 3;
// How long the program waits at its end for the last worker to have nothing left to do.
constexpr int LAST_WORKER_WAIT_MS = 2000;

QString absolute_folder(const QString& folder) {
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

FileStatus status_of(QueueRow::State state) {
    using State = QueueRow::State;
    switch (state) {
        case State::Ready:
            return FileStatus::Ready;
        case State::Warning:
            return FileStatus::Warning;
        case State::Skipped:
            return FileStatus::Skipped;
        case State::Cancelled:
            return FileStatus::Cancelled;
        case State::DoneBefore:
            return FileStatus::DoneBefore;
        case State::Failed:
        case State::Waiting:
        case State::Running:
            break;
    }
    return FileStatus::Failed;
}

// steadix-cli's part of a run: its overwrite policy, and what it prints as the files end. The
// run itself (the order, the plans, the names, the endings) is the engine's.
class Runner : public RunListener {
  public:
    Runner(const CliOptions& options, const FfmpegEngine& engine, const CancelFlag& cancel,
           Console& console, const std::vector<SourceItem>& sources)
        : options_(options),
          engine_(engine),
          cancel_(cancel),
          console_(console),
          sources_(sources) {}

    // Never replaced silently: the user says so with --overwrite.
    ExistingAnswer existing_files(const QStringList&, const QString&) override {
        return options_.overwrite ? ExistingAnswer::Replace : ExistingAnswer::Skip;
    }

    void row_started(const QueueRow& row, const ExportPlan&, const QString&) override {
        Shown& shown = shown_[row.id];
        shown.index = place_of(row.source.path);
        shown.name = QFileInfo(row.source.path).fileName();
        shown.duration = row.source.duration;
        shown.started.start();
        encode_started_[row.id].start();
        const auto next = static_cast<std::size_t>(shown.index);  // the file after this one
        if (next < sources_.size() && sources_[next].error.isEmpty()) {
            prefetch(sources_[next].path);
        }
    }

    // The line follows the first of the files converted at once: the one printed next.
    void progress(const RunProgress& progress) override {
        if (const auto it = shown_.find(progress.row_id); it != shown_.end()) {
            show_progress(it->second, progress.row_fraction);
        }
    }

    void row_ended(const RowEnding& ending) override {
        shown_.erase(ending.row->id);
        console_.clear_line();
        const int index = place_of(ending.row->source.path);
        const FileResult result = result_of(ending, index);
        encode_started_.erase(ending.row->id);
        counts_.add(result.status);
        if (result.status == FileStatus::Cancelled) {
            ++totals_.cancelled;
        } else if (result.output_bytes &&
                   (result.status == FileStatus::Ready || result.status == FileStatus::Warning)) {
            totals_.bytes_written += *result.output_bytes;
        }
        if (options_.json) {
            console_.output(json_line(result));
        }
        if (result.status == FileStatus::Cancelled) {
            if (!result.reason.isEmpty()) {
                console_.error(terminal_safe(result.reason) + u'\n');
            }
            return;
        }
        const bool is_error = result.status == FileStatus::Failed ||
                              result.status == FileStatus::Skipped ||
                              result.status == FileStatus::DoneBefore;
        if (!options_.quiet || is_error) {
            console_.error(result_text(result, shown_place(index), shown_count()));
        }
    }

    void run_ended(const RunSummary& summary) override {
        counts_.cancelled |= summary.cancelled;
        own_results_ = summary.own_results;
        totals_.own_results = summary.own_results;
    }

    // A source's probe when its turn comes: the one started while the files before it were
    // read or encoded, else read now. The next few are started meanwhile, so a folder whose
    // files were all converted before is not read one file after another.
    ProbeResult probe(const QString& path) {
        const int place = place_of(path);  // from 1: the next file is sources_[place]
        for (int next = place; next > 0 && next < std::min(count(), place + PROBES_AHEAD); ++next) {
            if (sources_[static_cast<std::size_t>(next)].error.isEmpty()) {
                prefetch(sources_[static_cast<std::size_t>(next)].path);
            }
        }
        ProbeResult result;
        if (const auto it = prefetched_.find(path); it != prefetched_.end()) {
            std::future<ProbeResult> pending = std::move(it->second);
            prefetched_.erase(it);
            result = pending.get();
        } else {
            if (terminal_progress()) {
                console_.redraw(u"[%1/%2] %3 \u00B7 membaca video\u2026"_s.arg(shown_place(place))
                                    .arg(shown_count())
                                    .arg(QFileInfo(path).fileName()));
            }
            result = engine_.probe(path, PROBE_TIMEOUT_MS, &cancel_);
        }
        // The run leaves a folder's own result out; the numbers shown leave it out too.
        if (place > 0 && result && result->steadix_result &&
            sources_[static_cast<std::size_t>(place - 1)].in_folder) {
            own_places_.insert(place);
        }
        return result;
    }

    const RunCounts& counts() const { return counts_; }
    int own_results() const { return own_results_; }
    const RunTotals& totals() const { return totals_; }

  private:
    int count() const { return static_cast<int>(sources_.size()); }

    // "[2/5]": a folder's own results before a file take no number (they were all read before
    // it ends, in turn), so the files said are numbered one after another; the count stays what
    // was listed, and the line before the summary says how many were left out.
    int shown_place(int place) const {
        return place -
               static_cast<int>(std::distance(own_places_.begin(), own_places_.lower_bound(place)));
    }
    int shown_count() const { return count(); }

    // The source's place among the sources, from 1: "[2/5]".
    int place_of(const QString& path) const {
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            if (sources_[i].path == path) {
                return static_cast<int>(i) + 1;
            }
        }
        return 0;
    }

    FileResult result_of(const RowEnding& ending, int index) const {
        const QueueRow& row = *ending.row;
        FileResult result;
        result.source =
            index > 0 ? sources_[static_cast<std::size_t>(index - 1)].path : row.source.path;
        result.status = status_of(row.state);
        if (ending.source != nullptr) {
            result.source_duration = ending.source->duration;
            result.source_video =
                FileResult::SourceVideo{ending.source->video_codec, ending.source->width,
                                        ending.source->height, ending.source->fps};
        }
        if (const auto started = encode_started_.find(row.id); started != encode_started_.end()) {
            result.elapsed_s = static_cast<double>(started->second.nsecsElapsed()) / 1e9;
        }
        if (ending.choices) {
            result.preset = ending.choices->preset;
            result.keyframe_sec = ending.choices->keyframe_sec;
        }
        if (ending.plan != nullptr) {
            result.audio = ending.plan->audio;
            result.fps = ending.plan->preset.fps;
        }
        switch (result.status) {
            case FileStatus::Ready:
            case FileStatus::Warning:
                result.reason = row.note;
                if (const auto* done = ending.message != nullptr
                                           ? std::get_if<DoneMsg>(ending.message)
                                           : nullptr) {
                    result.output = done->path;
                    result.wanted_output = done->wanted_path;
                    result.report = done->report;
                    result.verdict = done->verdict;
                    result.problems = problem_codes(*done);
                }
                break;
            case FileStatus::Failed: {
                result.reason = row.note;
                // A terminal has room for the tool's own words; a window keeps them one click
                // away.
                QString text = ending.failure.trimmed();
                if (const auto* error =
                        ending.message != nullptr ? std::get_if<ErrorMsg>(ending.message) : nullptr;
                    error != nullptr && !error->tool_words.isEmpty()) {
                    text += u"\n\n"_s + error->tool_words;
                }
                result.details = text.contains(u'\n') ? text : QString();
                result.problems = QStringList{failure_code(ending.failure)};
                break;
            }
            case FileStatus::Skipped:
                result.reason = u"file sudah ada (pakai --overwrite untuk menimpa)"_s;
                result.output = row.output;
                break;
            case FileStatus::DoneBefore:
                result.reason = u"sudah dikonversi"_s;
                result.output = QDir::toNativeSeparators(row.output);
                break;
            case FileStatus::Cancelled:
                if (const auto* cancelled = ending.message != nullptr
                                                ? std::get_if<CancelledMsg>(ending.message)
                                                : nullptr;
                    cancelled != nullptr && !cancelled->leftover.isEmpty()) {
                    result.reason = leftover_text(cancelled->leftover);
                }
                break;
        }
        if (!result.output.isEmpty()) {
            if (const QFileInfo output(result.output); output.isFile()) {
                result.output_bytes = output.size();
            }
        }
        return result;
    }

    bool terminal_progress() const { return !options_.quiet && console_.error_is_terminal(); }

    // ffprobe's start and read take a tenth of a second or so per file; started for the next
    // file while this one encodes, they are off the run's path. A run that stops waits for a
    // probe in flight, which the stop ends within a tenth of a second, ffprobe killed.
    void prefetch(const QString& path) {
        if (prefetched_.contains(path)) {
            return;
        }
        try {
            prefetched_.emplace(path, std::async(std::launch::async, [this, path] {
                                    return engine_.probe(path, PROBE_TIMEOUT_MS, &cancel_);
                                }));
        } catch (const std::system_error&) {
            // No thread: the file is probed when its turn comes.
        }
    }

    // What the progress line says of a file that is being converted.
    struct Shown {
        int index = 0;
        QString name;
        double duration = 0.0;
        int logged_step = 0;
        QElapsedTimer started;
    };

    void show_progress(Shown& shown, double fraction) {
        if (options_.quiet) {
            return;
        }
        const double elapsed_s = static_cast<double>(shown.started.nsecsElapsed()) / 1e9;
        // Done is done: no speed or time left beside 100%, as in the window.
        const auto rate = fraction < 1.0
                              ? progress_rate(fraction * shown.duration, elapsed_s, shown.duration)
                              : std::nullopt;
        if (console_.error_is_terminal()) {
            console_.redraw(progress_text(shown_place(shown.index), shown_count(), shown.name,
                                          fraction, rate, console_.columns()));
            return;
        }
        const int step = static_cast<int>(fraction * LOG_STEPS);
        if (step > shown.logged_step && step < LOG_STEPS) {
            shown.logged_step = step;
            console_.error(
                progress_text(shown_place(shown.index), shown_count(), shown.name, fraction, rate) +
                u'\n');
        }
    }

    const CliOptions& options_;
    const FfmpegEngine& engine_;
    const CancelFlag& cancel_;
    Console& console_;
    const std::vector<SourceItem>& sources_;
    std::map<QString, std::future<ProbeResult>> prefetched_;
    RunCounts counts_;
    int own_results_ = 0;
    RunTotals totals_;
    // Each encode's start, by row: the time a file took is its own, whatever ran beside it.
    std::map<int, QElapsedTimer> encode_started_;
    std::map<int, Shown> shown_;
    std::set<int> own_places_;  // the places of a folder's own results, from 1  // by row
};

}  // namespace

int run(const CliOptions& options, const FfmpegEngine& engine, CancelFlag& cancel,
        Console& console) {
    QElapsedTimer elapsed;
    elapsed.start();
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
        if (options.json) {
            // Not one file was started.
            RunTotals totals;
            totals.files = static_cast<int>(sources.size());
            totals.elapsed_s = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
            totals.exit_status = EXIT_FAILED;
            console.output(summary_json_line({}, totals));
        }
        return EXIT_FAILED;
    }

    Runner runner(options, engine, cancel, console, sources);
    // The worker's messages come back here, to this thread, which waits for them.
    auto queue = std::make_shared<SafeQueue<WorkerMessage>>();
    std::vector<std::shared_ptr<const WorkerHandle>> workers;
    RunDeps deps;
    use_done_record(deps, std::make_shared<DoneRecord>(done_record_file()));
    deps.probe = [&runner](const QString& path) { return runner.probe(path); };
    deps.start_export = [&workers](PreparedExport prepared, std::shared_ptr<const CancelFlag> flag,
                                   PostFn post) {
        workers.push_back(
            start_export_thread(std::move(prepared), std::move(flag), std::move(post)));
        return workers.back();
    };
    // The flag is main's, set by Ctrl-C; the run only passes it on to its workers, which this
    // function outlives.
    ExportRun run(
        engine, runner, [queue](WorkerMessage message) { queue->post(std::move(message)); },
        std::shared_ptr<CancelFlag>(std::shared_ptr<CancelFlag>(), &cancel), std::move(deps));
    for (const SourceItem& source : sources) {
        run.add_unread(source.path, source.error, source.in_folder);
    }
    RunSettings settings;
    settings.choices = {options.preset, options.keyframe_sec, options.audio};
    settings.fit_preset = false;  // 1080 asked for a smaller source is refused, not changed
    settings.folder =
        options.output_dir.isEmpty() ? QString() : absolute_folder(options.output_dir);
    settings.name = options.name.value_or(QString());
    settings.again = options.again;
    // One stamp for the run's proposed names, as the window's list has: a batch sorts together.
    settings.when = QDateTime::currentDateTime();
    run.start(settings);
    while (run.running()) {
        if (std::optional<WorkerMessage> message = queue->wait_take(std::chrono::seconds(1))) {
            run.on_message(*message);
        }
    }
    // Every worker has posted its ending; the last ones may still be removing their files.
    for (const std::shared_ptr<const WorkerHandle>& worker : workers) {
        worker->wait_finished(LAST_WORKER_WAIT_MS);
    }
    const RunCounts& counts = runner.counts();
    if (counts.cancelled) {
        console.error(u"Dibatalkan\n"_s);
    } else if (!options.quiet) {
        if (runner.own_results() > 0) {
            console.error(own_results_text(runner.own_results()) + u'\n');
        }
        console.error(summary_line(counts) + u'\n');
    }
    const int status = exit_status(counts);
    if (options.json) {
        RunTotals totals = runner.totals();
        totals.files = static_cast<int>(sources.size());
        totals.elapsed_s = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        totals.exit_status = status;
        console.output(summary_json_line(counts, totals));
    }
    return status;
}

}  // namespace steadix::cli
