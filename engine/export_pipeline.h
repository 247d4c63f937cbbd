#pragma once

// One export, from a source that was read and the user's choices to a finished, verified file
// with its stream report and verdict. The window, its queue and steadix-cli all go through
// here, so every rule of an export exists once; the front ends only ask, show and print.
//
// Three steps, so a front end can ask its questions in between:
//   plan_export     decides the name and the final path, refuses what cannot work, and says
//                   which file has the final name now (nothing on disk changes);
//   prepare_export  creates the folder and reserves the temporary file, after the front end
//                   decided about the existing file;
//   run_export      encodes, checks and gives the file its name, reporting progress and
//                   exactly one ending.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

#include "conversion_worker.h"
#include "ffmpeg_engine.h"
#include "output_file.h"
#include "stream_verdict.h"
#include "thread_safe.h"

namespace steadix {

// What the user chose; the same for every file of a run.
struct ExportChoices {
    QString preset = QStringLiteral("720");  // a key of PRESETS
    int keyframe_sec = 2;                    // 1 to 4
    bool audio = true;                       // keep the source's sound, when it has any
};

inline constexpr int MIN_KEYFRAME_SEC = 1;
inline constexpr int MAX_KEYFRAME_SEC = 4;

struct ExportRequest {
    Probe source;  // what the probe read; source.path is the file
    ExportChoices choices;
    QString folder;    // created when missing
    QString name{};    // as typed; empty: the proposal for this source and preset
    QDateTime when{};  // the moment the proposal's stamp shows (the front end's clock)
};

struct ExportPlan {
    Probe source;
    Preset preset;
    int keyframe_sec = 2;
    bool audio = false;  // asked for and the source has some
    QString folder;
    QString name;                // cleaned and made portable; without ".mp4"
    bool proposed_name = false;  // the typed name was empty, so `name` is the proposal
    QString final_path;          // in the system's separators, as the user reads it
    QString temp_template;
    StreamExpectations expect;
    // The file that has the final name now, as it is. Replacing it needs the user's word.
    std::optional<FileIdentity> existing;
};

// Refuses, with the text the user reads: tools missing, a source without video, 1080 for a
// smaller source, a keyframe spacing out of range, an output that would be the source itself.
// `taken`: final paths that other exports of the same run already have; a clash gets the first
// free "name (2)", so two files of one run never share a name.
std::expected<ExportPlan, QString> plan_export(const FfmpegEngine& engine,
                                               const ExportRequest& request,
                                               const QStringList& taken = {});

// The size the result will have: (video + audio rate) × the source's length, in bytes. The
// rates are constant, so this is what the file comes to within the container's few kilobytes.
qint64 expected_output_bytes(const Probe& source, const ExportChoices& choices);
qint64 expected_output_bytes(const ExportPlan& plan);
// Free bytes where `folder` is, or will be once created (its nearest existing parent); none
// when the system cannot tell.
std::optional<qint64> free_bytes_for(const QString& folder);
// Less room than the file needs with 5 % to spare (the file system's own blocks, a guess that
// runs a little short).
bool space_may_run_short(qint64 needed_bytes, qint64 free_bytes);

// Two paths that name the same place (letter case aside on Windows).
bool same_path(const QString& a, const QString& b);

struct PreparedExport {
    ConversionJob job;  // job.check.expect: what the file is judged against
};

// Creates the folder and reserves the temporary file, so no other file (and no second export)
// can take its name meanwhile. `replace_existing`: the user agreed to replace plan.existing,
// exactly that file in that state; any other file under the name is kept.
std::expected<PreparedExport, QString> prepare_export(const FfmpegEngine& engine,
                                                      const ExportPlan& plan,
                                                      bool replace_existing);

// Runs the export on the calling thread: progress messages, then exactly one ending. A
// DoneMsg carries the verdict on the file against what the export asked for (plan.expect).
void run_export(const PreparedExport& prepared, const CancelFlag& cancel, const PostFn& post);

// run_export on a detached thread of its own (see start_conversion_thread).
std::shared_ptr<const WorkerHandle> start_export_thread(PreparedExport prepared,
                                                        std::shared_ptr<const CancelFlag> cancel,
                                                        PostFn post);

// How an ending counts for the user: ready to stream; saved, but with something to look at
// (a verdict that is not ready, a check that could not finish, a cut source); failed; stopped.
enum class ExportOutcome { Ready, Warning, Failed, Cancelled };
ExportOutcome outcome_of(const WorkerMessage& ending);

// The one line that sums up a finished file's problem: the verdict's first issue, why the check
// could not finish, or the cut source ("Tersimpan sebagian: hasil 3.2 detik dari 10.0 detik",
// against the source's `source_seconds`). Empty for a file that is ready.
QString first_problem(const DoneMsg& done, double source_seconds);
// Every problem of a finished file by its stable name, first_problem's first: "unverified" (the
// check could not finish), "cut_short" (the result is shorter than the source), then each of
// the verdict's issues (StreamIssue::code). Empty for a file that is ready.
QStringList problem_codes(const DoneMsg& done);
// The first line of a failure's text.
QString first_line(const QString& text);

}  // namespace steadix
