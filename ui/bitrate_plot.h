#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "stream_verdict.h"

class QPainter;

namespace steadix {

// ---- What is plotted ------------------------------------------------------------------------

// In a unit space: x from 0 (the video's first packet) to 1 (its end), y from 0 (0 kbps) to 1
// (top_kbps). Painting only maps this space onto a rectangle.
struct PlotTick {
    double at = 0.0;  // x or y in the unit space
    QString label;    // "0 s", "1:30", "2500"
};

struct BitratePlotPoints {
    double duration_s = 0.0;
    double top_kbps = 0.0;
    // One point a second, at the middle of the time it covers.
    std::vector<QPointF> kbps;
    double target_y = 0.0;
    // The averages the verdict accepts (bitrate_band).
    double band_low_y = 0.0;
    double band_high_y = 0.0;
    std::vector<double> keyframe_x;
    // The one-second window with the highest rate: [x0, x1) and its height.
    struct Worst {
        double x0 = 0.0;
        double x1 = 0.0;
        double y = 0.0;
        double kbps = 0.0;
        double start_s = 0.0;  // from the video's start
    };
    std::optional<Worst> worst;
    std::vector<PlotTick> x_ticks;
    std::vector<PlotTick> y_ticks;

    bool empty() const { return kbps.empty(); }
};

BitratePlotPoints bitrate_plot_points(const StreamReport& report, const StreamExpectations& expect);

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least `value` (> 0).
double nice_step(double value);

// The plot in words, for screen readers and the dialog's accessible description:
// "Bitrate video per detik selama 20 detik. Rata-rata 2500 kbps, target 2500 kbps, diterima
// 2375–2625 kbps. Detik terburuk mulai 9.0 s: 4500 kbps. Keyframe tiap 2.0 s."
QString bitrate_summary(const StreamReport& report, const StreamExpectations& expect);

// The verdict's figures, one per line, for under the plot.
QStringList bitrate_figures(const StreamReport& report, const StreamExpectations& expect);

// Draws the plot into `area` with the window's colours, text sized by `font_px` (logical
// pixels); the same drawing serves the widget and the saved picture.
void paint_bitrate_plot(QPainter& painter, const QRectF& area, const BitratePlotPoints& points,
                        int font_px);

// ---- The widget -----------------------------------------------------------------------------

class BitratePlot : public QWidget {
    Q_OBJECT
  public:
    static constexpr int MIN_W = 380;
    static constexpr int MIN_H = 190;

    explicit BitratePlot(QWidget* parent = nullptr);

    void set_points(BitratePlotPoints points);
    const BitratePlotPoints& points() const { return points_; }

    // The plot as a picture at `scale` times its logical size, on the window's background.
    QImage render_image(double scale = 2.0) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BitratePlotPoints points_;
};

}  // namespace steadix
