#pragma once

// A run of one or more sources, as the window's list and steadix-cli both run it: the rows and
// how far each got, each row's plan, the names the run has given, the question about files that
// have the final name already, the order, how each ending counts, the failures with their
// reasons and the texts that sum it up. A single export is a run of one.
//
// Driven by events from the front end's own loop (the window's pump, steadix-cli's wait):
// start(), each message of its workers (on_message) and cancel(). It starts the exports through
// start_export_thread, whose messages go to the front end's `post` and come back through
// on_message; it has no thread of its own. What to ask the user and what to show goes to a
// RunListener.
//
// A list uses what one encode leaves idle: the next file's encode starts as soon as the file
// before it is being read back, and where the machine has the cores two encodes run at once.
// What the user sees stays as in a run of one file after another: the rows are told as ended
// in the list's order (a later file that is done first waits for the one before it), so the
// states, the counts, the texts and the names are the same.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "conversion_worker.h"
#include "done_record.h"
#include "export_pipeline.h"
#include "export_queue.h"
#include "ffmpeg_engine.h"
#include "thread_safe.h"

namespace steadix {

// What the user chose for a run; the same for every row.
struct RunSettings {
    // preset: "720", "1080", or "auto" for each source's own suggestion.
    ExportChoices choices;
    // A source smaller than 1080p gets 720 where 1080 was chosen (the list), instead of being
    // refused (steadix-cli, which was told 1080 in so many words).
    bool fit_preset = true;
    QString folder;      // where the results go; empty: beside each source
    QString name{};      // as typed, for a run of one; empty: each source's proposal
    QDateTime when{};    // the proposals' stamp: one for the run, so a batch sorts together
    bool again = false;  // convert also what was converted before
    // The cores the run may count on; 0: the machine's (QThread::idealThreadCount()). A second
    // encode beside the first only where they hold both (second_encode_fits).
    int cores = 0;
};

// The cores one encode of `preset` ("720" or "1080") keeps busy on a machine it does not fill:
// the recipe's CPU seconds over its wall seconds, measured with the raw ffmpeg.
double encode_busy_cores(const QString& preset);
// Whether a second encode may start while one runs: only where both together find most of the
// cores they would keep busy, so neither is slowed much by the other and the machine is never
// one that a single encode fills.
bool second_encode_fits(int cores, const QString& running_preset, const QString& next_preset);

// The front end's word on files that have their final names already.
enum class ExistingAnswer {
    Replace,  // replace exactly those files, as they are now
    Skip,     // leave them, and skip their rows
    Keep,     // leave everything: the run does not start
};

// How far a run is, for the bar, the percentage and the status line.
struct RunProgress {
    double fraction = 0.0;  // of the whole run, by length; for a run of one, the file's
    double position_s = 0.0;
    double total_s = 0.0;
    double row_fraction = 0.0;  // of the first running row (the one whose ending comes next)
    // "Mengonversi… · file 2 dari 5" in a list ("file 2 dan 3 dari 5" while two run); a run of
    // one the worker's own.
    QString status;
    int row_id = -1;  // that first running row
};

// A row that ended, as it ended. Valid during the call only.
struct RowEnding {
    const QueueRow* row = nullptr;
    const Probe* source = nullptr;  // what was read of it; nullptr when it could not be read
    std::optional<ExportChoices> choices{};  // the row's own (its preset decided), once read
    const ExportPlan* plan = nullptr;        // nullptr when it was never planned
    // The worker's ending; nullptr when the row ended before an encode (not read, refused,
    // skipped, done before, its file not prepared).
    const WorkerMessage* message = nullptr;
    QString failure{};  // a failed row: the whole text, from its first line on
    QString details{};  // a failed row: the tool's own words and the command, for "detail"
};

// A run that ended.
struct RunSummary {
    QueueCounts counts;
    // Stopped by a cancel before every row ended: the rows after the stopped one still wait.
    bool cancelled = false;
    int encoded = 0;      // rows whose encode started
    int own_results = 0;  // Steadix's own results a folder gave, left out of the run
    QString text;         // queue_summary_text(counts)
    // The summary, each source's result or why there is none (what needs a look first; a long
    // list cut, with how many more), the files written and their total size, and where they
    // went.
    QString box_text;
    // Every source's line, whole, when the box had to cut them; each failure whole, with the
    // tool's own words and the command.
    QString details;
    QString leftover;  // a temporary file a cancel could not remove
};

// What a run asks and tells its front end. The questions are asked before anything is written;
// every other call only says what changed.
class RunListener {
  public:
    virtual ~RunListener() = default;
    // Files of the run have their final names already; `question` asks about them in the
    // user's words (one file, or how many).
    virtual ExistingAnswer existing_files(const QStringList& paths, const QString& question) = 0;
    // The files to convert need about `bytes` in all; false starts nothing.
    virtual bool room_agreed(qint64 /*bytes*/) { return true; }
    // Every row is done already: true converts them all again.
    virtual bool convert_again(const QString& /*question*/) { return false; }

    // A row got its name (a run of one shows a proposal it made).
    virtual void planned(const QueueRow& /*row*/, const ExportPlan& /*plan*/) {}
    // The questions were answered: the rows start now (or, with nothing to convert, end).
    virtual void run_started() {}
    // A row's encode is starting, as `plan` says; `status` is the status line for it.
    virtual void row_started(const QueueRow& /*row*/, const ExportPlan& /*plan*/,
                             const QString& /*status*/) {}
    // A row's state, fraction, note or output changed.
    virtual void row_changed(const QueueRow& /*row*/) {}
    virtual void progress(const RunProgress& /*progress*/) {}
    virtual void row_ended(const RowEnding& /*ending*/) {}
    virtual void run_ended(const RunSummary& /*summary*/) {}
};

// Starts a row's export: start_export_thread, unless a test puts something in its place.
using StartExportFn = std::function<std::shared_ptr<const WorkerHandle>(
    PreparedExport, std::shared_ptr<const CancelFlag>, PostFn)>;

struct RunDeps {
    StartExportFn start_export;  // default: start_export_thread
    // Reads a row listed unread when its turn comes; default: the engine's probe, which the
    // run's cancel stops.
    std::function<ProbeResult(const QString& path)> probe;
    // The result of an earlier conversion of `source` with `choices` (its preset decided, its
    // audio as the result has it), when that result is still there as it was written. Nothing
    // asks by default.
    std::function<std::optional<QString>(const Probe& source, const ExportChoices& choices)>
        done_before;
    // A row's result has taken its final name: `choices` as done_before is asked with,
    // `source_then` the source as it was when its encode started. Nothing is kept by default.
    std::function<void(const Probe& source, const ExportChoices& choices, const QString& result,
                       const std::optional<FileStamp>& source_then)>
        record_done;
};

// A run's deps that look up and keep what was converted in `record`.
void use_done_record(RunDeps& deps, std::shared_ptr<DoneRecord> record);

// The questions and texts of a run, once.
// "File sudah ada:\n{path}\nTimpa file ini?" for a single export, or "{n} file sudah ada di
// folder output. Timpa semua?" for a list (`list`).
QString existing_question(const QStringList& paths, bool list);
inline constexpr char16_t ALL_DONE_QUESTION[] = u"Semua file sudah dikonversi. Konversi ulang?";
// "Nama {wanted} sudah dipakai file lain selama export, jadi hasil disimpan sebagai {got}."
QString renamed_text(const QString& wanted_name, const QString& got_name);
// "Mengonversi… · file {number} dari {total}"; for the rows running at once "file 2 dan 3 dari
// 5", "file 2, 3 dan 4 dari 5".
QString list_status_text(const QString& status, int number, int total);
QString list_status_text(const QString& status, const std::vector<int>& numbers, int total);

class ExportRun {
  public:
    // `post` takes the running worker's messages to the front end, which gives them back to
    // on_message in its own loop. `cancel` is the flag the workers watch; the front end clears
    // it before a start.
    ExportRun(const FfmpegEngine& engine, RunListener& listener, PostFn post,
              std::shared_ptr<CancelFlag> cancel, RunDeps deps = {});

    // ---- the list
    int add(const Probe& source);  // a read source; its id
    // A source read when its turn comes. `error`: it cannot be read at all (missing, a name
    // that is no UTF-8); its row fails with that when its turn comes.
    // `in_folder`: a folder gave it, so it is left out when it turns out to be Steadix's own
    // result (counted in RunSummary::own_results).
    int add_unread(const QString& path, const QString& error = {}, bool in_folder = false);
    // Takes a row out; never the running one. A waiting row of a running run leaves its turn.
    bool remove(int id);
    // Takes every row out, when no run runs.
    void clear();
    const std::vector<QueueRow>& rows() const { return rows_; }
    const QueueRow* row(int id) const;

    // ---- the run
    struct Start {
        enum class Kind {
            Started,     // an encode runs; the rest follows through on_message
            Ended,       // nothing needed an encode: run_ended was told already
            NotStarted,  // the user said no, or there is nothing to run
            Refused,     // `refusal` says why (FFmpeg gone)
        };
        Kind kind = Kind::NotStarted;
        QString refusal{};
    };
    // Runs the rows that are waiting, failed, were cancelled or were skipped; finished rows stay
    // finished. When every row of a list is done, converts them all again if the listener
    // agrees; a run of one whose file is done converts it again (a single export asked for it).
    Start start(const RunSettings& settings);
    // A message from one of the run's workers. One that no worker of the run stamped (a test
    // speaking for a worker) is taken as the first running row's.
    void on_message(const WorkerMessage& message);
    // Stops the running rows (their workers notice the flag) and the rows after them.
    void cancel();
    bool running() const { return current_.has_value(); }
    // The first running row's id (-1 for none), the place among the rows to convert of the
    // latest row taken, and their number.
    int running_id() const;
    int number() const;
    int total() const;
    // The workers of the running rows, so the program can wait for them, and the temporary
    // files of those that have not ended.
    std::vector<std::shared_ptr<const WorkerHandle>> workers() const;
    QStringList running_temps() const;

  private:
    struct Entry {
        bool unread = false;
        QString error;  // cannot be read at all
        bool in_folder = false;
        std::optional<ExportPlan> plan;
        std::optional<ExportChoices> choices;
        bool replace = false;
        std::optional<FileStamp> source_then;  // the source when its encode started
        int number = 0;                        // its place among the rows to convert, once taken
    };
    struct Failure {
        int id;
        QString name;
        QString text;
        QString details;
    };
    // How a row ended without an encode, kept until the rows before it have ended.
    struct Held {
        QueueRow::State state;
        QString failure;
        QString details;
    };
    // A row taken in turn whose ending has not been told: its export runs, or it has ended and
    // waits for a row before it.
    struct Flight {
        int id = -1;
        int number = 0;  // "file 2"
        int sender = 0;  // the stamp on its worker's messages; 0: it had no worker
        bool encoding = false;
        std::shared_ptr<const WorkerHandle> worker{};
        QString temp{};
        QString preset{};
        std::optional<WorkerMessage> ending{};  // its worker's last message
        std::optional<Held> held{};             // how it ended without a worker
        bool ended() const { return ending.has_value() || held.has_value(); }
    };
    struct Current {
        RunSettings settings;
        std::vector<int> ids;    // the rows it took up, for its summary
        std::vector<int> order;  // the rows to take in turn
        std::size_t next = 0;
        std::vector<Flight> line;  // in the list's order
        // A row taken, read and planned, whose encode waits for room beside the running one.
        int ready_id = -1;
        int cores = 1;
        int number = 0;
        int total = 0;
        bool list = false;  // more than one row when it started: says "file 2 dari 5"
        double total_s = 0.0;
        double done_s = 0.0;
        QueueCounts counts;
        int encoded = 0;
        int own_results = 0;
        bool cancelled = false;
        bool cancel_told = false;  // a row was told as stopped
        QString leftover;
        QStringList taken;  // final names given in this run
        std::vector<Failure> failures;
        int next_sender = 1;
    };
    enum class Planned { Ready, Failed, DoneBefore };

    QueueRow* find(int id);
    ExportChoices choices_for(const Probe& source, const RunSettings& settings) const;
    // Decides the row's choices, asks what was done before and plans it into its entry.
    Planned plan_row(Current& run, QueueRow& row, Entry& entry, QString& failure);
    void end_row(QueueRow& row, Entry& entry, QueueRow::State state, const QString& failure = {},
                 const QString& details = {}, const WorkerMessage* message = nullptr);
    // Ends a row that needed no encode now, or after the rows before it that still run.
    void end_or_hold(QueueRow& row, Entry& entry, QueueRow::State state,
                     const QString& failure = {}, const QString& details = {});
    // Whether the row after the running ones may start now.
    bool may_start(const Current& run, const QString& preset) const;
    // Tells the endings at the head of the line, in the list's order.
    void tell_ended();
    void tell_worker_ending(QueueRow& row, Entry& entry, const WorkerMessage& message);
    RunProgress progress_now(const Current& run, const QString& status) const;
    std::vector<int> running_numbers(const Current& run) const;
    void advance();
    void finish();

    const FfmpegEngine& engine_;
    RunListener& listener_;
    PostFn post_;
    std::shared_ptr<CancelFlag> cancel_;
    RunDeps deps_;
    std::vector<QueueRow> rows_;
    std::map<int, Entry> entries_;
    int next_id_ = 1;
    std::optional<Current> current_;
};

}  // namespace steadix
