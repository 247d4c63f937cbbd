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

// LinkLabel and a clickable WrapLabel: a link whose press action clicks it.
class LinkAccessible : public QAccessibleWidget {
  public:
    explicit LinkAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return shown_text();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            QMetaObject::invokeMethod(widget(), "clicked");
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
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

// A WrapLabel that is not clicked: text, read by its name and its current words.
class WrapLabelAccessible : public QAccessibleWidget {
  public:
    explicit WrapLabelAccessible(WrapLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        const auto* label = static_cast<const WrapLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty()) {
            return label->text();
        }
        if (kind == QAccessible::Value) {
            return label->text();
        }
        return QAccessibleWidget::text(kind);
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
    if (auto* wrap = qobject_cast<WrapLabel*>(widget)) {
        return wrap->clickable() ? static_cast<QAccessibleInterface*>(new LinkAccessible(wrap))
                                 : new WrapLabelAccessible(wrap);
    }
    if (qobject_cast<LinkLabel*>(widget) != nullptr) {
        return new LinkAccessible(widget);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button != nullptr && button->property(RADIO_PROPERTY).toBool()) {
        return new RadioAccessible(button);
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
