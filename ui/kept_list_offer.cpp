// The window's side of the kept list: what it keeps for the next start, the offer at the start,
// and a kept list read again.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "steadix_app.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// The offer waits this long between looks while the window reads, converts or asks.
constexpr int OFFER_RETRY_MS = 250;

}  // namespace

void SteadixApp::_offer_kept_list() {
    if (kept_offered_ || closing() || close_now_) {
        return;
    }
    // After what the start was given has been listed and said; never over a box or a run.
    if (busy || probing || !handed_.empty() || QApplication::activeModalWidget() != nullptr) {
        if (!kept_waiting_) {
            kept_waiting_ = true;
            QTimer::singleShot(OFFER_RETRY_MS, this, [this] {
                kept_waiting_ = false;
                _offer_kept_list();
            });
        }
        return;
    }
    // Without FFmpeg nothing can be listed: the list waits for a start that can.
    if (!engine.ready()) {
        return;
    }
    kept_offered_ = true;
    const std::optional<KeptList> kept = read_kept_list(kept_.file());
    // "Ya" loses nothing, "Tidak" forgets the list: Enter keeps it.
    if (kept &&
        deps_.dialogs->ask_yes_no(this, QString::fromUtf16(APP_NAME),
                                  kept_question(kept->sources.size()), Dialogs::Default::Yes)) {
        resuming_ = *kept;
        _open_videos(kept->sources, false);
        if (!probing) {
            resuming_.reset();
        }
        return;
    }
    // Forgotten, or nothing was kept: from now on the file holds this window's list.
    _keep_list();
}

void SteadixApp::_keep_list() {
    // Until the offer the file holds the last window's list; while that is read again, the rows
    // do not hold it yet.
    if (!kept_offered_ || resuming_) {
        return;
    }
    KeptList list;
    // One video looks and behaves as ever and is not kept; a list is, also once its run has
    // cut it down to one.
    if (rows.size() > 1 || (busy && list_run_)) {
        list = {kept_sources(rows),
                {preset, keyframe_sec, audio_var.get()},
                out_dir.value_or(QString())};
    }
    kept_.keep(list);
}

std::optional<SteadixApp::ResumedBatch> SteadixApp::_resumed_batch(const ProbeDoneMsg& message) {
    std::optional<KeptList> kept = std::exchange(resuming_, std::nullopt);
    if (!kept) {
        return std::nullopt;
    }
    ResumedBatch resumed{message, {}, std::move(*kept), false};
    resumed.alone =
        std::none_of(rows.begin(), rows.end(), [](const QueueRow& row) { return !row.finished(); });
    // A source that has gone is said apart, not as one that could not be read; one listed
    // already (the start named it too) is simply there.
    std::erase_if(resumed.message.sources, [&resumed](const ProbedSource& source) {
        if (source.gone) {
            resumed.gone << source.path;
        }
        return source.gone;
    });
    resumed.message.duplicates.clear();
    return resumed;
}

void SteadixApp::_resume_choices(const ResumedBatch& resumed) {
    // Added to what the window lists, its choices are the user's; alone, the list goes on as it
    // was set: the rest of its files as the first were made.
    if (!resumed.alone || rows.empty()) {
        return;
    }
    const ExportChoices& choices = resumed.kept.choices;
    _set_keyframe(choices.keyframe_sec);
    if (!choices.audio) {
        audio_var.set(false);
    }
    _set_preset(choices.preset);  // 1080 only where a source allows it
    if (!resumed.kept.folder.isEmpty() && QFileInfo(resumed.kept.folder).isDir()) {
        _set_out_dir(resumed.kept.folder);
    }
    _show_size();
}

}  // namespace steadix
