#include "accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>

#include "link_label.h"
#include "wrap_label.h"

using namespace Qt::StringLiterals;

namespace steadix {

namespace {

// A LinkLabel, or a WrapLabel that can be clicked: a link whose press action clicks it.
// A WrapLabel that cannot: text, read by its name and its current words. Asked each time, as
// a label may become clickable after its description was first made.
class LabelAccessible : public QAccessibleWidget {
  public:
    explicit LabelAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QAccessible::Role role() const override {
        return clickable() ? QAccessible::Link : QAccessible::StaticText;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return shown_text();
        }
        if (kind == QAccessible::Value) {
            return shown_text();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = clickable();
        return s;
    }
    QStringList actionNames() const override {
        return clickable() ? QStringList{pressAction()} << QAccessibleWidget::actionNames()
                           : QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (clickable() && action == pressAction()) {
            QMetaObject::invokeMethod(widget(), "clicked");
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    bool clickable() const {
        if (const auto* wrap = qobject_cast<const WrapLabel*>(widget())) {
            return wrap->clickable();
        }
        return qobject_cast<const LinkLabel*>(widget()) != nullptr;
    }
    QString shown_text() const {
        if (const auto* wrap = qobject_cast<const WrapLabel*>(widget())) {
            return wrap->text();
        }
        if (const auto* label = qobject_cast<const QLabel*>(widget())) {
            return label->text();
        }
        return {};
    }
};

// One choice of a group of checkable buttons.
class RadioAccessible : public QAccessibleWidget {
  public:
    explicit RadioAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        const auto* button = static_cast<const QAbstractButton*>(widget());
        if (kind == QAccessible::Name && button->accessibleName().isEmpty()) {
            return button->text();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        const auto* button = static_cast<const QAbstractButton*>(widget());
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        auto* button = static_cast<QAbstractButton*>(widget());
        if (action == pressAction()) {
            if (button->isEnabled()) {
                button->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* describe_ours(const QString& class_name, QObject* object) {
    Q_UNUSED(class_name);
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (qobject_cast<WrapLabel*>(widget) != nullptr ||
        qobject_cast<LinkLabel*>(widget) != nullptr) {
        return new LabelAccessible(widget);
    }
    if (auto* choice = qobject_cast<RadioChoice*>(widget)) {
        return new RadioAccessible(choice);
    }
    return nullptr;
}

}  // namespace

void install_accessibility() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(describe_ours);
    }
}

}  // namespace steadix
