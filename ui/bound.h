#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace steadix {

// A text (or value) the window keeps and its widgets show: handlers change what a widget shows
// only by setting the field.
template <typename T>
class Bound {
  public:
    explicit Bound(T initial = T{}) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    void set(T value) {
        value_ = std::move(value);
        for (const auto& show : viewers_) {
            show(value_);
        }
    }
    // The widget's side: called with the current value at once and on every change.
    void bind(std::function<void(const T&)> show) {
        show(value_);
        viewers_.push_back(std::move(show));
    }
    // A widget the user types into writes back without echoing to itself.
    void set_from_widget(T value) { value_ = std::move(value); }

  private:
    T value_;
    std::vector<std::function<void(const T&)>> viewers_;
};

// A label that shows changing content: its accessible name says what it is, its description
// carries what it shows now (its first description, the help, while it shows nothing).
template <typename Label, typename Text>
void bind_text(Bound<Text>& field, Label* label) {
    const Text help = label->accessibleDescription();
    field.bind([label, help](const Text& text) {
        label->setText(text);
        label->setAccessibleDescription(text.isEmpty() ? help : text);
    });
}

}  // namespace steadix
