#pragma once

// The footer's progress: the status line, the percentage (with the rate and time left while an
// export runs) and the bar.
#include <QString>

#include "bound.h"
#include "export_run.h"

class QLabel;
class QProgressBar;

namespace steadix {

// The status line's words.
inline const QString STATUS_READY = QStringLiteral("Siap");
inline const QString STATUS_CONVERTING = QStringLiteral("Mengonversi\u2026");
inline const QString STATUS_CANCELLING = QStringLiteral("Membatalkan\u2026");
inline const QString STATUS_DONE = QStringLiteral("Selesai");
inline const QString STATUS_FAILED = QStringLiteral("Gagal konversi");
inline const QString STATUS_CANCELLED = QStringLiteral("Dibatalkan");

class ProgressFooter {
  public:
    Bound<QString> status{STATUS_READY};
    Bound<QString> percent;

    // The widgets that show it, once the window has built them.
    void attach(QProgressBar* bar, QLabel* status_label, QLabel* percent_label);
    // The bar's value as a fraction 0..1.
    double value() const;
    void set_value(double fraction);

    // How far the run is; `running` adds the rate and time left that `elapsed_s` tell.
    void show(const RunProgress& progress, bool running, double elapsed_s);
    // An export starts: converting, at 0%.
    void start();
    // Every ending comes here: an ending's word stays until the next export; else ready, no
    // percentage and an empty bar.
    void rest();
    // An export ended: `word`, with the bar full or empty.
    void end(const QString& word, bool full);

  private:
    QProgressBar* bar_ = nullptr;
};

}  // namespace steadix
