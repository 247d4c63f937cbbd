#include "source_intake.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "detached.h"
#include "dialogs.h"
#include "failure_reason.h"
#include "source_list.h"
#include "steadix_app.h"

using namespace Qt::StringLiterals;

namespace steadix {

QStringList local_paths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

ProbeDoneMsg read_sources(const FfmpegEngine& reader, const QStringList& paths,
                          const QStringList& listed, bool may_replace, int timeout_ms,
                          const CancelFlag& cancel) {
    const SourceBatch batch = batch_sources(paths, listed, may_replace);
    ProbeDoneMsg done{{}, batch.replace, batch.duplicates, batch.empty_folders, batch.unreadable};
    for (const QString& path : batch.fresh) {
        ProbeResult result = reader.probe(path, timeout_ms, &cancel);
        // Said here, off the window's thread: a kept list names the sources that have gone.
        const bool gone = !result && !result.error().cancelled() && !QFileInfo::exists(path);
        done.sources.push_back({path, std::move(result), batch.in_folder.contains(path), gone});
        if (cancel.is_set()) {
            break;  // the rest would only come back cancelled
        }
    }
    return done;
}

Intake sort_read(const ProbeDoneMsg& message) {
    Intake intake;
    QStringList failures;
    QStringList details;
    for (const ProbedSource& source : message.sources) {
        if (source.in_folder && source.result && source.result->steadix_result) {
            ++intake.own_results;  // an earlier result beside its source: not asked for
        } else if (!source.result || !source.result->has_video) {
            // ffprobe's own words go one click away; the box says ours.
            const FailureParts parts = source.result
                                           ? FailureParts{u"File ini tidak berisi video."_s, {}}
                                           : split_failure(source.result.error().text);
            failures << parts.text;
            const QString name = QFileInfo(source.path).fileName();
            if (!message.replace || message.sources.size() > 1) {
                failures.back() = name + u":\n"_s + failures.back();
            }
            if (!parts.tool_words.isEmpty()) {
                details << name + u":\n"_s + details_text(u"ffprobe"_s, parts.tool_words);
            }
        } else {
            intake.read.push_back(*source.result);
        }
    }
    // One box says what was not listed, and why.
    QStringList parts;
    if (!failures.isEmpty()) {
        parts << u"Gagal baca video:\n"_s + failures.join(u"\n\n"_s);
    }
    if (!message.unreadable.isEmpty()) {
        parts << message.unreadable.join(u'\n');
    }
    if (!message.empty_folders.isEmpty()) {
        parts << u"Folder ini tidak berisi file video:\n"_s + message.empty_folders.join(u'\n');
    }
    if (!message.duplicates.isEmpty()) {
        parts << u"Sudah ada di daftar:\n"_s + message.duplicates.join(u'\n');
    }
    if (intake.own_results > 0) {
        parts << own_results_text(intake.own_results);
    }
    intake.box = parts.join(u"\n\n"_s);
    intake.details = details.join(u"\n\n"_s);
    intake.failed = !failures.isEmpty() || !message.unreadable.isEmpty();
    return intake;
}

std::shared_ptr<CancelFlag> read_sources_detached(std::shared_ptr<SafeQueue<UiMessage>> queue,
                                                  const FfmpegEngine& reader,
                                                  const QStringList& paths,
                                                  const QStringList& listed, bool may_replace,
                                                  int timeout_ms) {
    auto cancel = std::make_shared<CancelFlag>();
    run_detached(
        [queue = std::move(queue), reader, paths, listed, may_replace, timeout_ms, cancel] {
            queue->post(
                UiMessage(read_sources(reader, paths, listed, may_replace, timeout_ms, *cancel)));
        });
    return cancel;
}

bool read_cancelled(const ProbeDoneMsg& message) {
    return std::any_of(message.sources.begin(), message.sources.end(), [](const ProbedSource& s) {
        return !s.result && s.result.error().cancelled();
    });
}

QStringList unfinished_paths(const std::vector<QueueRow>& rows) {
    QStringList paths;
    for (const QueueRow& row : rows) {
        if (!row.finished()) {
            paths << row.source.path;
        }
    }
    return paths;
}

bool drop_finished(ExportRun& run) {
    std::vector<int> finished;
    for (const QueueRow& row : run.rows()) {
        if (row.finished()) {
            finished.push_back(row.id);
        }
    }
    bool dropped = false;
    for (const int id : finished) {
        dropped = run.remove(id) || dropped;
    }
    return dropped;
}

void tell_unlisted(Dialogs& dialogs, QWidget* parent, const Intake& intake, const QString& more) {
    QString box = intake.box;
    if (!more.isEmpty()) {
        box += (box.isEmpty() ? QString() : u"\n\n"_s) + more;
    }
    if (box.isEmpty()) {
        return;
    }
    const QString title = QString::fromUtf16(APP_NAME);
    if (intake.failed) {
        dialogs.error(parent, title, box, intake.details);
    } else {
        dialogs.warning(parent, title, box);
    }
}

}  // namespace steadix
