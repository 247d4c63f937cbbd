#pragma once

// Shared by the probe and the update check, which know nothing of each other: both read
// integers that outside programs wrote as text, and both take only what is plainly one.
#include <QStringView>
#include <algorithm>

namespace steadix {

// An optional sign and one or more ASCII digits, white space around allowed: "12", " -3 ",
// "+7". Not "", "+", "1.5", "1e3", "١٢" (other scripts' digits) or "12abc". Says nothing of the
// size: the caller decides whether the number fits.
inline bool is_integer_text(QStringView text) {
    QStringView t = text.trimmed();
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        t = t.mid(1);
    }
    return !t.isEmpty() &&
           std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace steadix
