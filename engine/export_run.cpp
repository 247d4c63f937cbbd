#include "export_run.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "failure_reason.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// The summary box names this many sources at most, each name cut in its middle to this many
// characters, so a list of hundreds still fits a screen; the details have them all, whole.
constexpr qsizetype BOX_SOURCE_LINES = 12;
constexpr qsizetype BOX_NAME_CHARS = 60;

// Rows whose encode or read-back runs at once: two encodes, or one and the read-back of the file
// before it, so the run never needs more memory than two encodes (a 1080 encode holds some
// 560 MB, a read-back's ffprobe some 60 MB).
constexpr int MAX_IN_FLIGHT = 2;
// Rows started and not yet told as ended: a later file is never far ahead of the list's order.
constexpr int MAX_UNTOLD = 3;
// The cores one encode keeps busy (see encode_busy_cores): 1080 on 8 cores took 38 s of CPU in
// 7.3 s; 720 kept 0.91 of what 1080 kept busy on the same machine (3.97 and 4.38 cores with
// other work at load 7; its smaller frames give x264's threads less to share). steadix_list_bench
// prints what this machine shows now. And the share of two encodes' cores that a machine must have
// for the second to start (see second_encode_fits): two 1080 encodes on 8 cores finished a list in
// 0.70 of the time one at a time took, so 8 ÷ (2 × 5.2) = 0.77 still pays.
constexpr double ENCODE_BUSY_CORES_720 = 4.7;
constexpr double ENCODE_BUSY_CORES_1080 = 5.2;
constexpr double SECOND_ENCODE_SHARE = 0.75;

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// What a new start runs again: everything that did not end with a file.
bool runs_again(QueueRow::State state) {
    using State = QueueRow::State;
    return state == State::Waiting || state == State::Failed || state == State::Cancelled ||
           state == State::Skipped;
}

// `name` cut in its middle to `max_chars` (never inside a character), as the list cuts it.
QString middle_cut(const QString& name, qsizetype max_chars) {
    if (max_chars <= 0 || name.size() <= max_chars) {
        return name;
    }
    qsizetype head = (max_chars - 1) / 2;
    qsizetype tail = max_chars - 1 - head;
    if (head > 0 && name[head - 1].isHighSurrogate()) {
        --head;
    }
    if (tail > 0 && name[name.size() - tail].isLowSurrogate()) {
        --tail;
    }
    return name.left(head) + u'\u2026' + name.right(tail);
}

// A row's result as the summary names it: its file name where the run put its files (or beside
// its source), else its whole path.
QString result_name(const QueueRow& row, const QString& folder, qsizetype max_chars) {
    const QFileInfo result(row.output);
    const QString where = QDir::cleanPath(result.absolutePath());
    const QString expected = QDir::cleanPath(QDir::fromNativeSeparators(
        folder.isEmpty() ? QFileInfo(row.source.path).absolutePath() : folder));
    return where == expected ? middle_cut(result.fileName(), max_chars)
                             : QDir::toNativeSeparators(row.output);
}

// A source's line in the summary: its result, or why it has none.
QString source_line(const QueueRow& row, const QString& folder, qsizetype max_chars) {
    using State = QueueRow::State;
    const QString source = middle_cut(QFileInfo(row.source.path).fileName(), max_chars);
    const QString result = result_name(row, folder, max_chars);
    switch (row.state) {
        case State::Ready:
            return u"\u2713 %1 \u2192 %2"_s.arg(source, result);
        case State::Warning:
            return u"\u26A0 %1 \u2192 %2 (%3)"_s.arg(source, result, row.note);
        case State::DoneBefore:
            return u"\u2713 %1: sudah dikonversi \u2192 %2"_s.arg(source, result);
        case State::Failed:
            return u"\u2717 %1: %2"_s.arg(source, row.note);
        case State::Skipped:
            return row.output.isEmpty() ? u"%1: dilewati"_s.arg(source)
                                        : u"%1: dilewati, file sudah ada: %2"_s.arg(source, result);
        case State::Cancelled:
        case State::Waiting:
        case State::Running:
            break;
    }
    return u"%1: %2"_s.arg(source, row_state_text(row));
}

// What needs the user's eye comes first in the summary.
bool ended_well(QueueRow::State state) {
    return state == QueueRow::State::Ready || state == QueueRow::State::DoneBefore;
}

QString folder_for(const QString& source, const QString& folder) {
    return folder.isEmpty()
               ? QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(source).absolutePath()))
               : folder;
}

// The choices a result was made with, as the record keeps them: a source without sound gives
// the same file with the switch on or off.
ExportChoices made_choices(const Probe& source, ExportChoices choices) {
    choices.audio = choices.audio && source.has_audio;
    return choices;
}

}  // namespace

QString existing_question(const QStringList& paths, bool list) {
    if (!list && paths.size() == 1) {
        return u"File sudah ada:\n%1\nTimpa file ini?"_s.arg(paths.front());
    }
    return u"%1 file sudah ada di folder output. Timpa semua?"_s.arg(paths.size());
}

QString renamed_text(const QString& wanted_name, const QString& got_name) {
    return u"Nama %1 sudah dipakai file lain selama export, jadi hasil disimpan sebagai %2."_s.arg(
        wanted_name, got_name);
}

QString list_status_text(const QString& status, int number, int total) {
    return list_status_text(status, std::vector<int>{number}, total);
}

QString list_status_text(const QString& status, const std::vector<int>& numbers, int total) {
    QString files;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            files += i + 1 == numbers.size() ? u" dan "_s : u", "_s;
        }
        files += QString::number(numbers[i]);
    }
    return u"%1 \u00B7 file %2 dari %3"_s.arg(status, files).arg(total);
}

double encode_busy_cores(const QString& preset) {
    // CPU seconds over wall seconds of the recipe's raw ffmpeg on a 10-s 1080p30 recording,
    // 8 cores, the machine otherwise idle.
    return preset == u"1080" ? ENCODE_BUSY_CORES_1080 : ENCODE_BUSY_CORES_720;
}

bool second_encode_fits(int cores, const QString& running_preset, const QString& next_preset) {
    // Two encodes that find three quarters of the cores they would keep busy each run at three
    // quarters of their speed or better: two files in at most 4/3 of one file's time. Where one
    // encode fills the machine (2 or 4 cores) this is never so, and a second would only share
    // the same cores and double the memory.
    const double wanted = encode_busy_cores(running_preset) + encode_busy_cores(next_preset);
    return static_cast<double>(cores) >= SECOND_ENCODE_SHARE * wanted;
}

ExportRun::ExportRun(const FfmpegEngine& engine, RunListener& listener, PostFn post,
                     std::shared_ptr<CancelFlag> cancel, RunDeps deps)
    : engine_(engine),
      listener_(listener),
      post_(std::move(post)),
      cancel_(cancel ? std::move(cancel) : std::make_shared<CancelFlag>()),
      deps_(std::move(deps)) {
    if (!deps_.start_export) {
        deps_.start_export = start_export_thread;
    }
    if (!deps_.probe) {
        deps_.probe = [engine = &engine_, cancel = cancel_](const QString& path) {
            return engine->probe(path, PROBE_TIMEOUT_MS, cancel.get());
        };
    }
}

int ExportRun::add(const Probe& source) {
    const int id = next_id_++;
    rows_.push_back({id, source});
    entries_[id] = Entry{};
    return id;
}

int ExportRun::add_unread(const QString& path, const QString& error, bool in_folder) {
    const int id = next_id_++;
    Probe source;
    source.path = path;
    rows_.push_back({id, source});
    Entry entry;
    entry.unread = true;
    entry.error = error;
    entry.in_folder = in_folder;
    entries_[id] = std::move(entry);
    return id;
}

bool ExportRun::remove(int id) {
    // A row taken in turn stays until it is told as ended.
    if (current_ && (current_->ready_id == id ||
                     std::any_of(current_->line.begin(), current_->line.end(),
                                 [id](const Flight& flight) { return flight.id == id; }))) {
        return false;
    }
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [id](const QueueRow& row) { return row.id == id; });
    if (it == rows_.end()) {
        return false;
    }
    if (current_) {
        auto& order = current_->order;
        const auto from = order.begin() + static_cast<std::ptrdiff_t>(current_->next);
        if (const auto turn = std::find(from, order.end(), id); turn != order.end()) {
            order.erase(turn);
            --current_->total;  // one file fewer to convert: "file 2 dari 4"
            current_->total_s -= it->source.duration;
        }
    }
    rows_.erase(it);
    entries_.erase(id);
    return true;
}

void ExportRun::clear() {
    if (!current_) {
        rows_.clear();
        entries_.clear();
    }
}

const QueueRow* ExportRun::row(int id) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [id](const QueueRow& row) { return row.id == id; });
    return it == rows_.end() ? nullptr : &*it;
}

QueueRow* ExportRun::find(int id) {
    return const_cast<QueueRow*>(std::as_const(*this).row(id));
}

int ExportRun::running_id() const {
    if (current_) {
        for (const Flight& flight : current_->line) {
            if (flight.sender != 0 && !flight.ended()) {
                return flight.id;
            }
        }
    }
    return -1;
}

int ExportRun::number() const {
    return current_ ? current_->number : 0;
}

int ExportRun::total() const {
    return current_ ? current_->total : 0;
}

std::vector<std::shared_ptr<const WorkerHandle>> ExportRun::workers() const {
    std::vector<std::shared_ptr<const WorkerHandle>> handles;
    if (current_) {
        for (const Flight& flight : current_->line) {
            if (flight.worker) {
                handles.push_back(flight.worker);
            }
        }
    }
    return handles;
}

QStringList ExportRun::running_temps() const {
    QStringList temps;
    if (current_) {
        for (const Flight& flight : current_->line) {
            if (flight.sender != 0 && !flight.ended()) {
                temps << flight.temp;
            }
        }
    }
    return temps;
}

void ExportRun::cancel() {
    cancel_->set();
}

void use_done_record(RunDeps& deps, std::shared_ptr<DoneRecord> record) {
    const auto settings = [](const ExportChoices& choices) {
        return DoneSettings{choices.preset, static_cast<double>(choices.keyframe_sec),
                            choices.audio};
    };
    deps.done_before = [record, settings](const Probe& source, const ExportChoices& choices) {
        return record->find(source.path, settings(choices));
    };
    deps.record_done = [record, settings](const Probe& source, const ExportChoices& choices,
                                          const QString& result,
                                          const std::optional<FileStamp>& source_then) {
        record->record(source.path, settings(choices), result, source_then);
    };
}

ExportChoices ExportRun::choices_for(const Probe& source, const RunSettings& settings) const {
    ExportChoices choices = settings.choices;
    if (choices.preset == u"auto") {
        choices.preset = source.suggested_preset();
    } else if (settings.fit_preset) {
        choices.preset = row_preset(source, choices.preset);
    }
    return choices;
}

ExportRun::Planned ExportRun::plan_row(Current& run, QueueRow& row, Entry& entry,
                                       QString& failure) {
    entry.choices = choices_for(row.source, run.settings);
    if (!run.settings.again && deps_.done_before) {
        if (const std::optional<QString> result =
                deps_.done_before(row.source, made_choices(row.source, *entry.choices))) {
            row.output = *result;
            return Planned::DoneBefore;
        }
    }
    const ExportRequest request{
        row.source, *entry.choices, folder_for(row.source.path, run.settings.folder),
        rows_.size() == 1 ? run.settings.name : QString(), run.settings.when};
    std::expected<ExportPlan, QString> plan = plan_export(engine_, request, run.taken);
    if (!plan) {
        failure = plan.error();
        return Planned::Failed;
    }
    run.taken << plan->final_path;
    entry.plan = std::move(*plan);
    listener_.planned(row, *entry.plan);
    return Planned::Ready;
}

ExportRun::Start ExportRun::start(const RunSettings& settings) {
    if (current_) {
        return {};
    }
    // FFmpeg may have been moved or deleted since the videos were read.
    if (!engine_.ready()) {
        return {Start::Kind::Refused, u"FFmpeg belum siap."_s};
    }
    Current run;
    run.settings = settings;
    std::vector<int> ids;
    for (const QueueRow& row : rows_) {
        if (runs_again(row.state)) {
            ids.push_back(row.id);
        }
    }
    if (ids.empty()) {
        // A single export of a file that is done is asked for in so many words; a list whose
        // every row is done is converted again only when the user says so.
        if (rows_.empty() ||
            (rows_.size() > 1 && !listener_.convert_again(QString::fromUtf16(ALL_DONE_QUESTION)))) {
            return {};
        }
        for (const QueueRow& row : rows_) {
            ids.push_back(row.id);
        }
        run.settings.again = true;
    }
    // Until the questions are answered nothing has happened: "no" leaves the rows as they were.
    const std::vector<QueueRow> rows_before = rows_;
    const std::map<int, Entry> entries_before = entries_;
    const auto restore = [&] {
        rows_ = rows_before;
        entries_ = entries_before;
    };

    // What has been read is planned now, so one question covers every taken name; the rest is
    // read and planned when its turn comes.
    std::map<int, QString> refused;
    std::vector<int> done_before;
    QStringList existing;
    for (const int id : ids) {
        QueueRow& row = *find(id);
        Entry& entry = entries_[id];
        row = QueueRow{row.id, row.source};
        entry.plan.reset();
        entry.choices.reset();
        entry.replace = false;
        entry.number = 0;
        if (entry.unread) {
            run.order.push_back(id);
            continue;
        }
        QString failure;
        switch (plan_row(run, row, entry, failure)) {
            case Planned::Failed:
                refused[id] = failure;
                break;
            case Planned::DoneBefore:
                done_before.push_back(id);
                break;
            case Planned::Ready:
                run.order.push_back(id);
                if (entry.plan->existing) {
                    existing << entry.plan->final_path;
                }
                break;
        }
    }
    std::vector<int> skipped;
    if (!existing.isEmpty()) {
        const ExistingAnswer answer =
            listener_.existing_files(existing, existing_question(existing, rows_.size() > 1));
        if (answer == ExistingAnswer::Keep) {
            restore();
            return {};
        }
        std::erase_if(run.order, [&](int id) {
            Entry& entry = entries_[id];
            if (!entry.plan || !entry.plan->existing) {
                return false;
            }
            entry.replace = answer == ExistingAnswer::Replace;
            if (!entry.replace) {
                skipped.push_back(id);
            }
            return !entry.replace;
        });
    }
    qint64 needed = 0;
    for (const int id : run.order) {
        if (const Entry& entry = entries_[id]; entry.plan) {
            needed += expected_output_bytes(*entry.plan);
            run.total_s += entry.plan->source.duration;
        }
    }
    if (needed > 0 && !listener_.room_agreed(needed)) {
        restore();
        return {};
    }
    run.total = static_cast<int>(run.order.size());
    run.list = rows_.size() > 1;
    run.ids = ids;
    run.cores = settings.cores > 0 ? settings.cores : QThread::idealThreadCount();
    current_ = std::move(run);
    listener_.run_started();
    // What ended at once, in the list's order.
    for (QueueRow& row : rows_) {
        Entry& entry = entries_[row.id];
        if (const auto it = refused.find(row.id); it != refused.end()) {
            end_row(row, entry, QueueRow::State::Failed, it->second);
        } else if (std::find(done_before.begin(), done_before.end(), row.id) != done_before.end()) {
            end_row(row, entry, QueueRow::State::DoneBefore);
        } else if (std::find(skipped.begin(), skipped.end(), row.id) != skipped.end()) {
            end_row(row, entry, QueueRow::State::Skipped);
        }
    }
    advance();
    return {current_ ? Start::Kind::Started : Start::Kind::Ended};
}

void ExportRun::end_row(QueueRow& row, Entry& entry, QueueRow::State state, const QString& failure,
                        const QString& details, const WorkerMessage* message) {
    Current& run = *current_;
    using State = QueueRow::State;
    row.state = state;
    switch (state) {
        case State::Ready:
            ++run.counts.ready;
            break;
        case State::Warning:
            ++run.counts.warning;
            break;
        case State::Failed:
            ++run.counts.failed;
            if (row.note.isEmpty()) {
                row.note = failure_note(failure);
            }
            run.failures.push_back({row.id, file_name(row.source.path), failure, details});
            break;
        case State::Skipped:
            ++run.counts.skipped;
            if (entry.plan) {
                row.output = entry.plan->final_path;
            }
            break;
        case State::DoneBefore:
            ++run.counts.done_before;
            break;
        case State::Cancelled:
            run.cancelled = true;
            break;
        case State::Waiting:
        case State::Running:
            break;
    }
    listener_.row_changed(row);
    RowEnding ending;
    ending.row = &row;
    ending.source = entry.unread ? nullptr : &row.source;
    ending.choices = entry.choices;
    ending.plan = entry.plan ? &*entry.plan : nullptr;
    ending.message = message;
    ending.failure = failure;
    ending.details = details;
    listener_.row_ended(ending);
}

void ExportRun::end_or_hold(QueueRow& row, Entry& entry, QueueRow::State state,
                            const QString& failure, const QString& details) {
    Current& run = *current_;
    if (run.line.empty()) {
        end_row(row, entry, state, failure, details);
        return;
    }
    Flight flight;
    flight.id = row.id;
    flight.number = entry.number;
    flight.held = Held{state, failure, details};
    run.line.push_back(std::move(flight));
}

bool ExportRun::may_start(const Current& run, const QString& preset) const {
    int in_flight = 0;
    int untold = 0;
    for (const Flight& flight : run.line) {
        if (flight.sender == 0) {
            continue;  // ended without an encode: it holds nothing
        }
        ++untold;
        if (!flight.ended()) {
            ++in_flight;
        }
    }
    if (in_flight >= MAX_IN_FLIGHT || untold >= MAX_UNTOLD) {
        return false;
    }
    // Beside a file that is read back anything may encode; beside an encode only what fits.
    // An empty preset asks whether any second encode could fit: the lightest.
    const QString next = preset.isEmpty() ? u"720"_s : preset;
    return std::all_of(run.line.begin(), run.line.end(), [&](const Flight& flight) {
        return !flight.encoding || flight.ended() ||
               second_encode_fits(run.cores, flight.preset, next);
    });
}

std::vector<int> ExportRun::running_numbers(const Current& run) const {
    // A file read back while the next one encodes is still running: a stop now stops it.
    std::vector<int> numbers;
    for (const Flight& flight : run.line) {
        if (flight.sender != 0 && !flight.ended()) {
            numbers.push_back(flight.number);
        }
    }
    return numbers;
}

void ExportRun::advance() {
    while (current_) {
        Current& run = *current_;
        if (run.ready_id < 0) {
            while (run.next < run.order.size()) {
                const QueueRow* waiting = find(run.order[run.next]);
                if (waiting != nullptr && waiting->state == QueueRow::State::Waiting) {
                    break;
                }
                ++run.next;  // taken out of the list meanwhile
            }
            const bool more = run.next < run.order.size();
            // A stop between two files: the rest waits, as it was.
            if (!more || run.cancelled || cancel_->is_set()) {
                if (run.line.empty()) {
                    run.cancelled = run.cancelled || more;
                    finish();
                }
                return;
            }
            if (!may_start(run, {})) {
                return;
            }
            const int id = run.order[run.next];
            QueueRow* row = find(id);
            ++run.next;
            Entry& entry = entries_[id];
            entry.number = ++run.number;
            if (entry.unread) {
                if (!entry.error.isEmpty()) {
                    end_or_hold(*row, entry, QueueRow::State::Failed, entry.error);
                    continue;
                }
                const ProbeResult probe = deps_.probe(row->source.path);
                if (cancel_->is_set() || (!probe && probe.error().cancelled())) {
                    run.cancelled = true;
                    end_or_hold(*row, entry, QueueRow::State::Cancelled);
                    continue;
                }
                if (!probe) {
                    row->note = u"Gagal baca video: "_s + failure_note(probe.error().text);
                    const FailureParts parts = split_failure(probe.error().text);
                    end_or_hold(*row, entry, QueueRow::State::Failed, probe.error().text,
                                details_text(u"ffprobe"_s, parts.tool_words));
                    continue;
                }
                if (entry.in_folder && probe->steadix_result) {
                    // Last night's result beside its source: the user did not ask for it.
                    ++run.own_results;
                    --run.number;
                    --run.total;
                    remove(id);
                    continue;
                }
                row->source = *probe;
                entry.unread = false;
                QString failure;
                const Planned planned = plan_row(run, *row, entry, failure);
                if (planned == Planned::Failed) {
                    end_or_hold(*row, entry, QueueRow::State::Failed, failure);
                    continue;
                }
                if (planned == Planned::DoneBefore) {
                    end_or_hold(*row, entry, QueueRow::State::DoneBefore);
                    continue;
                }
                if (entry.plan->existing) {
                    const QStringList paths{entry.plan->final_path};
                    entry.replace =
                        listener_.existing_files(paths, existing_question(paths, run.list)) ==
                        ExistingAnswer::Replace;
                    if (!entry.replace) {
                        end_or_hold(*row, entry, QueueRow::State::Skipped);
                        continue;
                    }
                }
                run.total_s += row->source.duration;
            }
            run.ready_id = id;
        }
        // The row read and planned: its encode starts when there is room beside the others.
        const int id = run.ready_id;
        QueueRow* row = find(id);
        Entry& entry = entries_[id];
        const QString preset = QString::fromUtf16(entry.plan->preset.key);
        if (cancel_->is_set() || !may_start(run, preset)) {
            if (cancel_->is_set() && run.line.empty()) {
                run.ready_id = -1;  // it never started: it waits, as it was
                run.cancelled = true;
                finish();
            }
            return;
        }
        run.ready_id = -1;
        std::expected<PreparedExport, QString> prepared =
            prepare_export(engine_, *entry.plan, entry.replace);
        if (!prepared) {
            run.done_s += row->source.duration;
            end_or_hold(*row, entry, QueueRow::State::Failed, prepared.error());
            continue;
        }
        row->state = QueueRow::State::Running;
        row->fraction = 0.0;
        ++run.encoded;
        Flight flight;
        flight.id = id;
        flight.number = entry.number;
        flight.sender = run.next_sender++;
        flight.encoding = true;
        flight.temp = prepared->job.temp_path;
        flight.preset = preset;
        run.line.push_back(flight);
        listener_.row_changed(*row);
        const QString status = u"Mengonversi\u2026"_s;
        listener_.row_started(
            *row, *entry.plan,
            run.list ? list_status_text(status, running_numbers(run), run.total) : status);
        entry.source_then = file_stamp(row->source.path);
        // Each worker's messages carry its stamp, so the run knows whose they are.
        PostFn stamped = [post = post_, sender = flight.sender](WorkerMessage message) {
            std::visit([sender](auto& said) { said.sender = sender; }, message);
            post(std::move(message));
        };
        std::shared_ptr<const WorkerHandle> worker =
            deps_.start_export(std::move(*prepared), cancel_, std::move(stamped));
        for (Flight& started : current_->line) {
            if (started.sender == flight.sender) {
                started.worker = std::move(worker);
            }
        }
    }
}

RunProgress ExportRun::progress_now(const Current& run, const QString& status) const {
    RunProgress shown;
    double position_s = 0.0;
    for (const Flight& flight : run.line) {
        if (flight.sender != 0) {
            const QueueRow* row = this->row(flight.id);
            position_s += row->fraction * row->source.duration;
        }
    }
    // The first running row: the one whose ending is told next.
    for (const Flight& flight : run.line) {
        if (flight.sender != 0 && !flight.ended()) {
            shown.row_id = flight.id;
            shown.row_fraction = row(flight.id)->fraction;
            break;
        }
    }
    const std::vector<int> numbers = running_numbers(run);
    if (run.list) {
        // The bar and the time left are the whole list's.
        shown.total_s = std::max(run.total_s, 1e-9);
        shown.position_s = run.done_s + position_s;
        shown.fraction = std::clamp(shown.position_s / shown.total_s, 0.0, 1.0);
        // Two files' words would not fit one status: the one that runs on says what they do.
        shown.status = list_status_text(numbers.size() > 1 ? u"Mengonversi\u2026"_s : status,
                                        numbers, run.total);
    } else if (const QueueRow* row = this->row(shown.row_id)) {
        shown.fraction = row->fraction;
        shown.total_s = row->source.duration;
        shown.position_s = row->fraction * row->source.duration;
        shown.status = status;
    }
    return shown;
}

void ExportRun::on_message(const WorkerMessage& message) {
    if (!current_) {
        return;  // no worker of this run is running: nothing it says is news
    }
    Current& run = *current_;
    const int sender = std::visit([](const auto& said) { return said.sender; }, message);
    const auto flight = std::find_if(run.line.begin(), run.line.end(), [sender](const Flight& f) {
        return f.sender != 0 && !f.ended() && (sender == 0 || f.sender == sender);
    });
    if (flight == run.line.end()) {
        return;
    }
    QueueRow* row = find(flight->id);
    if (const auto* progress = std::get_if<ProgressMsg>(&message)) {
        if (progress->read_back) {
            // Its encoder is done: the next file may take the cores while this one is read.
            flight->encoding = false;
            advance();
            return;
        }
        row->fraction = std::clamp(progress->fraction, 0.0, 1.0);
        listener_.row_changed(*row);
        listener_.progress(progress_now(run, progress->status));
        return;
    }
    flight->encoding = false;
    flight->ending = message;
    if (std::holds_alternative<CancelledMsg>(message)) {
        run.cancelled = true;  // no row starts after a stop
    }
    tell_ended();
    advance();
}

void ExportRun::tell_ended() {
    while (current_ && !current_->line.empty() && current_->line.front().ended()) {
        Current& run = *current_;
        const Flight flight = std::move(run.line.front());
        run.line.erase(run.line.begin());
        QueueRow* row = find(flight.id);
        Entry& entry = entries_[flight.id];
        const bool stopped = flight.held ? flight.held->state == QueueRow::State::Cancelled
                                         : std::holds_alternative<CancelledMsg>(*flight.ending);
        if (stopped && run.cancel_told) {
            // One file is told as stopped, as when one runs at a time; the rest of the rows
            // that a stop caught wait, as they were.
            if (const auto* cancelled = std::get_if<CancelledMsg>(&*flight.ending);
                cancelled != nullptr && run.leftover.isEmpty()) {
                run.leftover = cancelled->leftover;
            }
            if (row->state == QueueRow::State::Running) {
                --run.encoded;
                *row = QueueRow{row->id, row->source};
                listener_.row_changed(*row);
            }
            continue;
        }
        run.cancel_told = run.cancel_told || stopped;
        if (flight.held) {
            end_row(*row, entry, flight.held->state, flight.held->failure, flight.held->details);
        } else {
            tell_worker_ending(*row, entry, *flight.ending);
        }
    }
}

void ExportRun::tell_worker_ending(QueueRow& row, Entry& entry, const WorkerMessage& message) {
    Current& run = *current_;
    run.done_s += row.source.duration;
    if (const auto* done = std::get_if<DoneMsg>(&message)) {
        row.note = first_problem(*done, row.source.duration);
        row.output = done->path;
        if (!done->wanted_path.isEmpty()) {
            run.taken << done->path;
        }
        if (deps_.record_done && !done->path.isEmpty() && entry.choices) {
            deps_.record_done(row.source, made_choices(row.source, *entry.choices), done->path,
                              entry.source_then);
        }
        end_row(row, entry, row.note.isEmpty() ? QueueRow::State::Ready : QueueRow::State::Warning,
                {}, {}, &message);
    } else if (const auto* error = std::get_if<ErrorMsg>(&message)) {
        end_row(row, entry, QueueRow::State::Failed, error->text,
                details_text(u"FFmpeg"_s, error->tool_words, error->command), &message);
    } else if (const auto* cancelled = std::get_if<CancelledMsg>(&message)) {
        // A cancel stops the run: the rows still waiting stay waiting, the finished stay.
        run.leftover = cancelled->leftover;
        end_row(row, entry, QueueRow::State::Cancelled, {}, {}, &message);
    }
}

void ExportRun::finish() {
    const Current run = std::move(*current_);
    current_.reset();
    RunSummary summary;
    summary.counts = run.counts;
    summary.cancelled = run.cancelled;
    summary.encoded = run.encoded;
    summary.own_results = run.own_results;
    summary.leftover = run.leftover;
    summary.text = queue_summary_text(run.counts);
    // Each source this run took up, in the list's order, those that did not end well first:
    // its result, or why there is none.
    std::vector<const QueueRow*> shown;
    for (const bool well : {false, true}) {
        for (const QueueRow& row : rows_) {
            if (ended_well(row.state) == well &&
                std::find(run.ids.begin(), run.ids.end(), row.id) != run.ids.end()) {
                shown.push_back(&row);
            }
        }
    }
    QStringList lines;
    QStringList whole;
    int written = 0;
    qint64 written_bytes = 0;
    for (const QueueRow* row : shown) {
        if (lines.size() < BOX_SOURCE_LINES) {
            lines << source_line(*row, run.settings.folder, BOX_NAME_CHARS);
        }
        whole << source_line(*row, run.settings.folder, 0);
        const bool made =
            row->state == QueueRow::State::Ready || row->state == QueueRow::State::Warning;
        if (made && !row->output.isEmpty()) {
            ++written;
            written_bytes += std::max<qint64>(0, QFileInfo(row->output).size());
        }
    }
    summary.box_text = summary.text;
    if (!lines.isEmpty()) {
        summary.box_text += u"\n\n"_s + lines.join(u'\n');
        if (whole.size() > lines.size()) {
            summary.box_text += u"\n\u2026 dan %1 lainnya"_s.arg(whole.size() - lines.size());
        }
    }
    if (written > 0) {
        summary.box_text += u"\n\n%1 file, total %2"_s.arg(written).arg(size_figure(written_bytes));
    }
    if (!run.settings.folder.isEmpty()) {
        summary.box_text +=
            u"\n\nFolder output:\n"_s + QDir::toNativeSeparators(run.settings.folder);
    }
    QStringList details;
    if (whole != lines) {
        details << u"Semua file:\n"_s + whole.join(u'\n');
    }
    // Each failure whole, in the list's order, whenever it ended.
    std::vector<Failure> failures = run.failures;
    const auto place = [this](int id) {
        const auto it = std::find_if(rows_.begin(), rows_.end(),
                                     [id](const QueueRow& row) { return row.id == id; });
        return it - rows_.begin();
    };
    std::stable_sort(failures.begin(), failures.end(),
                     [&](const Failure& a, const Failure& b) { return place(a.id) < place(b.id); });
    for (const Failure& failure : failures) {
        const QString said = split_failure(failure.text).text.trimmed();
        QString text = failure.name + u":\n"_s + said;
        if (!failure.details.isEmpty()) {
            text += (said.isEmpty() ? QString() : u"\n\n"_s) + failure.details;
        }
        details << text;
    }
    summary.details = details.join(u"\n\n"_s);
    listener_.run_ended(summary);
}

}  // namespace steadix
