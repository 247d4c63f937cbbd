#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "frame_preview.h"

namespace steadix {

// The engine's frame as an image (a deep copy; a null image for a frame that is not whole).
QImage preview_image(const PreviewFrame& frame);

// The caption under the picture for an output of width × height: "Hasil 1280×720".
QString framing_caption(int width, int height);

// A small picture of the output frame before the export: the source as the export will frame
// it, black bars and all, with the output's size beside it. Three states:
//   show_pending(w, h)          a placeholder of the output's shape while ffmpeg makes it
//   show_picture(image, w, h)   the picture, fitted in the same place
//   clear()                     nothing at all (no video, or the picture failed)
// It paints only inside its fixed size, so it can sit in an empty band of the window.
class FramingPreview : public QWidget {
    Q_OBJECT
  public:
    // The picture's place (16:9 at 160 × 90) and the caption's column beside it.
    static constexpr int PICTURE_W = 160;
    static constexpr int PICTURE_H = 90;
    static constexpr int MIN_PICTURE_H = 24;
    static constexpr int CAPTION_GAP = 8;
    static constexpr int CAPTION_W = 140;
    static constexpr int WIDTH = PICTURE_W + CAPTION_GAP + CAPTION_W;
    static constexpr int HEIGHT = PICTURE_H;

    explicit FramingPreview(QWidget* parent = nullptr);

    // The picture's place at `height` (16:9), the caption beside it; the window makes it smaller
    // where a list of videos leaves less room.
    void set_picture_height(int height);

    void show_pending(int output_w, int output_h);
    void show_picture(const QImage& image, int output_w, int output_h);
    void clear();

    enum class State { Empty, Pending, Picture };
    State state() const { return state_; }
    const QString& caption() const { return caption_; }
    // Where the picture (or the placeholder) is drawn, in the widget's coordinates: the
    // output's shape fitted into the picture's place, centred.
    QRect picture_rect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void set_output(int output_w, int output_h);

    int picture_w_ = PICTURE_W;
    int picture_h_ = PICTURE_H;
    State state_ = State::Empty;
    QImage image_;
    int output_w_ = 0;
    int output_h_ = 0;
    QString caption_;
};

}  // namespace steadix
