#include "preview_maker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "detached.h"
#include "framing_preview.h"

namespace steadix {

PreviewMaker::PreviewMaker(FramingPreview* view, std::shared_ptr<SafeQueue<UiMessage>> queue,
                           int timeout_ms)
    : view_(view), queue_(std::move(queue)), timeout_ms_(timeout_ms) {}

void PreviewMaker::start(const FfmpegEngine& engine, const std::optional<Probe>& source,
                         const QString& preset) {
    // The same source again (a list redrawn, a row selected anew): its picture, made or being
    // made, stays.
    if (source && source->path == path_) {
        show(preset);
        return;
    }
    // A new source, or none: whatever is being made for the one before is not wanted.
    if (cancel_) {
        cancel_->set();
        cancel_.reset();
    }
    ++ticket_;
    image_ = QImage();
    if (!source || !engine.ready()) {
        path_.clear();
        view_->clear();
        return;
    }
    path_ = source->path;
    show(preset);
    auto cancel = std::make_shared<CancelFlag>();
    cancel_ = cancel;
    // Both presets frame the picture the same; the caption says which size it becomes.
    const Preset& shape = preset_for(preset);
    run_detached([queue = queue_, maker = engine, shown = *source, ticket = ticket_,
                  timeout_ms = timeout_ms_, cancel, shape] {
        queue->post(
            UiMessage(PreviewDoneMsg{ticket, render_preview(maker, shown, shape.width, shape.height,
                                                            timeout_ms, cancel.get())}));
    });
}

void PreviewMaker::show(const QString& preset) {
    if (path_.isEmpty()) {
        return;
    }
    const Preset& shape = preset_for(preset);
    if (image_.isNull()) {
        view_->show_pending(shape.width, shape.height);
    } else {
        view_->show_picture(image_, shape.width, shape.height);
    }
}

void PreviewMaker::done(const PreviewDoneMsg& message, const QString& preset) {
    if (message.ticket != ticket_ || path_.isEmpty()) {
        return;  // for a video no longer shown
    }
    cancel_.reset();
    if (!message.frame) {
        // Only a picture: a source ffmpeg cannot frame says so when it is exported.
        path_.clear();
        view_->clear();
        return;
    }
    image_ = preview_image(*message.frame);
    show(preset);
}

void PreviewMaker::fit(QWidget* body, QWidget* above, std::function<int()> tallest) {
    view_->set_picture_height(0);
    if (fit_pending_) {
        return;
    }
    fit_pending_ = true;
    QTimer::singleShot(0, view_, [this, body, above, tallest = std::move(tallest)] {
        fit_pending_ = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int above_bottom = above->mapTo(body, QPoint(0, above->height())).y();
        constexpr int GAP = 6;
        constexpr int BOTTOM_MARGIN = 4;
        const int room = body->height() - above_bottom - GAP - BOTTOM_MARGIN;
        view_->set_picture_height(std::clamp(room, 0, tallest()));
    });
}

}  // namespace steadix
