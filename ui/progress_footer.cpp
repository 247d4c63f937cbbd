#include "progress_footer.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "export_rules.h"
#include "main_window_ui.h"

using namespace Qt::StringLiterals;

namespace steadix {

void ProgressFooter::attach(QProgressBar* bar, QLabel* status_label, QLabel* percent_label) {
    bar_ = bar;
    bind_text(status, status_label);
    bind_text(percent, percent_label);
}

double ProgressFooter::value() const {
    return static_cast<double>(bar_->value()) / PROGRESS_STEPS;
}

void ProgressFooter::set_value(double fraction) {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    bar_->setValue(static_cast<int>(clamped * PROGRESS_STEPS + 0.5));
}

void ProgressFooter::show(const RunProgress& progress, bool running, double elapsed_s) {
    set_value(progress.fraction);
    percent.set(percent_text(progress, running, elapsed_s));
    status.set(progress.status);
}

void ProgressFooter::start() {
    status.set(STATUS_CONVERTING);
    percent.set(u"0%"_s);
}

void ProgressFooter::rest() {
    const QString& now = status.get();
    if (now != STATUS_DONE && now != STATUS_FAILED && now != STATUS_CANCELLED) {
        status.set(STATUS_READY);
        percent.set(QString());
        set_value(0.0);
    }
}

void ProgressFooter::end(const QString& word, bool full) {
    set_value(full ? 1.0 : 0.0);
    percent.set(full ? u"100%"_s : u"0%"_s);
    status.set(word);
}

}  // namespace steadix
