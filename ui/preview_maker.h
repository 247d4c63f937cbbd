#pragma once

// The framing preview of the video shown: its picture made off the UI thread, once a source,
// and shown in the FramingPreview with the caption of the preset it is exported with. A late
// picture for a video no longer shown is dropped.
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "ffmpeg_engine.h"
#include "thread_safe.h"
#include "ui_message.h"

class QWidget;

namespace steadix {

class FramingPreview;

class PreviewMaker {
  public:
    // Pictures are posted to `queue` as PreviewDoneMsg, and handed back to done().
    PreviewMaker(FramingPreview* view, std::shared_ptr<SafeQueue<UiMessage>> queue, int timeout_ms);

    // Shows `source` (none: nothing) as `preset` frames it. The same source again keeps its
    // picture, made or being made; another one stops what is made for the one before.
    void start(const FfmpegEngine& engine, const std::optional<Probe>& source,
               const QString& preset);
    // The same picture, captioned for `preset`.
    void show(const QString& preset);
    // A picture made; `preset` is the one shown now.
    void done(const PreviewDoneMsg& message, const QString& preset);
    // The picture's height: none at once, so nothing above it is ever squeezed; once the window
    // has laid out what changed, the band of `body` left under `above`, up to `tallest()`.
    void fit(QWidget* body, QWidget* above, std::function<int()> tallest);

  private:
    FramingPreview* view_;
    std::shared_ptr<SafeQueue<UiMessage>> queue_;
    int timeout_ms_;
    int ticket_ = 0;
    QString path_;  // the source shown or being made
    QImage image_;
    std::shared_ptr<CancelFlag> cancel_;
    bool fit_pending_ = false;
};

}  // namespace steadix
