// The window's marks (✓ ⚠ ★ · … →) come out as the glyphs they are, from a sans-serif face:
// on Windows Segoe UI, or the DejaVu Sans built into the program where Segoe UI is missing
// (under Wine the system's default had been a serif, and ✓ a thin √-like glyph).
#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>

#include "palette.h"
#include "theme.h"

using namespace steadix;

TEST(Typeface, TheWindowsMarksHaveTheirGlyphsInTheWindowsFace) {
    const QString marks = QStringLiteral("Siap stream \u2713 \u26A0 \u2605 \u00B7 \u2026 \u2192");
    for (const bool bold : {false, true}) {
        SCOPED_TRACE(bold ? "bold" : "regular");
        QTextLayout layout(marks, ui_font(10, bold));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_FALSE(runs.isEmpty());
        qsizetype glyphs = 0;
        for (const QGlyphRun& run : runs) {
            const QString family = run.rawFont().familyName();
            for (const quint32 index : run.glyphIndexes()) {
                EXPECT_NE(index, 0U) << "a mark has no glyph in " << family.toStdString();
            }
            glyphs += run.glyphIndexes().size();
#ifdef Q_OS_WIN
            EXPECT_TRUE((QStringList{QStringLiteral("Segoe UI"), QStringLiteral("Segoe UI Symbol"),
                                     FALLBACK_FONT_FAMILY}
                             .contains(family)))
                << family.toStdString();
#endif
        }
        EXPECT_EQ(glyphs, marks.size()) << "every character is one glyph";
    }
}
