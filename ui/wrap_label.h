#pragma once

#include <QColor>
#include <QWidget>

namespace steadix {

// A label that wraps within its width at word boundaries, or anywhere inside a word that is
// too long for a line (a file name, a folder path), and grows downwards to fit.
class WrapLabel : public QWidget {
    Q_OBJECT
  public:
    WrapLabel(int wrap_width, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void set_colour(const QColor& colour);
    QColor colour() const { return colour_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    int wrap_width_;
    QString text_;
    QColor colour_;
};

}  // namespace steadix
