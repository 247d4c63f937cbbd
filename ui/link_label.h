#pragma once

#include <QLabel>

namespace steadix {

// A label that acts like a link: a hand cursor, clicked() on a left click, and reachable with
// Tab, where Enter, Return or Space clicks it.
class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace steadix
