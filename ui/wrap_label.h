#pragma once

#include <QColor>
#include <QWidget>

namespace steadix {

// A label that wraps within its width at word boundaries, or anywhere inside a word that is
// too long for a line (a file name, a folder path), and grows downwards to fit. Its width is
// measured with the same fractional metrics it is laid out with, so a text that fits on one
// line is never broken by a rounding (13 px bold "mute.mkv" is 74.38 px wide, not 74).
class WrapLabel : public QWidget {
    Q_OBJECT
  public:
    WrapLabel(int wrap_width, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The text colour, from the palette that the style sheet's "tone" rules set.
    QColor colour() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A clickable label acts as a link: a hand cursor, clicked() on a left click, and Tab
    // reaches it, where Enter, Return or Space clicks it.
    void set_clickable(bool clickable);
    bool clickable() const { return clickable_; }

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int wrap_width_;
    QString text_;
    bool clickable_ = false;
};

}  // namespace steadix
