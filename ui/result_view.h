#pragma once

// A finished file as the window shows it: its verdict line, and its bit rate behind it.
#include <QString>

#include "bound.h"
#include "conversion_worker.h"
#include "stream_check.h"

class QWidget;

namespace steadix {

class Dialogs;
class WrapLabel;

// The stream-ready verdict of `message` in `text`, shown by `label` in its tone: the accent when
// ready, the danger colour when not or when the check failed; nothing when it was not checked.
void show_verdict(WrapLabel* label, Bound<QString>& text, const DoneMsg& message);

// The bit rate of `path` as `report` read it, second by second, in a dialog over `parent` that
// closes itself; a plot that could not be saved is told by `dialogs`.
void open_bitrate_plot(QWidget* parent, Dialogs& dialogs, const StreamReport& report,
                       const StreamExpectations& expect, const QString& verdict,
                       const QString& path);

}  // namespace steadix
