// Which files the program is offered: the chooser's filter in any letter case, and the Linux
// launcher's MIME types, for every extension a folder's listing takes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "dialogs.h"
#include "export_queue.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

const QString FILTERS = u"Video (%1);;Semua file (*.*)"_s.arg(video_name_patterns());

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The patterns of the filter named `name` in a chooser's filter text.
QStringList patterns_of(const QString& filters, const QString& name) {
    for (const QString& filter : filters.split(u";;"_s)) {
        if (filter.startsWith(name + u" ("_s) && filter.endsWith(u')')) {
            const qsizetype open = filter.indexOf(u'(');
            return filter.mid(open + 1, filter.size() - open - 2).split(u' ', Qt::SkipEmptyParts);
        }
    }
    return {};
}

}  // namespace

TEST(FileTypes, TheChoosersPatternsMatchEveryLetterCaseWhereMatchingHeedsCase) {
    EXPECT_EQ(any_case_filters(u"Video (*.mp4 *.3gp *.m2ts);;Semua file (*.*)"_s),
              u"Video (*.[mM][pP]4 *.3[gG][pP] *.[mM]2[tT][sS]);;Semua file (*.*)"_s)
        << "the names stay as written, digits and dots as they are";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList videos{u"00012.MTS"_s, u"00013.mts"_s, u"Klip.Mp4"_s,
                             u"dvd.VOB"_s,   u"pita.dv"_s,   u"lama.MPEG"_s};
    for (const QString& name : videos + QStringList{u"catatan.txt"_s, u"MTS"_s, u"a.mts.txt"_s}) {
        touch(dir.filePath(name));
    }
    // A matcher that heeds case, as GTK's chooser and the desktop portal are.
    QDir heeding(dir.path());
    heeding.setFilter(QDir::Files | QDir::CaseSensitive);
    heeding.setNameFilters(patterns_of(any_case_filters(FILTERS), u"Video"_s));
    QStringList listed = heeding.entryList();
    QStringList expected = videos;
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    heeding.setNameFilters(patterns_of(FILTERS, u"Video"_s));
    EXPECT_EQ(heeding.entryList(), (QStringList{u"00013.mts"_s, u"pita.dv"_s}))
        << "as written, case decides";
}

#ifndef Q_OS_WIN
// The program's own chooser call (Qt's chooser on the offscreen platform): the patterns with
// brackets are taken, the files listed whatever their case, and the filters shown by name.
TEST(FileTypes, TheChooserListsCameraFilesAndShowsTheFiltersByName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char16_t* name : {u"00012.MTS", u"klip.m2ts", u"DVD.vob", u"catatan.txt"}) {
        touch(dir.filePath(QString::fromUtf16(name)));
    }
    QStringList shown;
    QStringList filter_names;
    const QDeadlineTimer deadline(60000);
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (chooser == nullptr) {
            return;
        }
        // Qt's chooser names its parts; past the deadline whatever is there is taken.
        auto* view = chooser->findChild<QListView*>(u"listView"_s);
        auto* types = chooser->findChild<QComboBox*>(u"fileTypeCombo"_s);
        QStringList names;
        for (int row = 0; view != nullptr && row < view->model()->rowCount(view->rootIndex());
             ++row) {
            names << view->model()->index(row, 0, view->rootIndex()).data().toString();
        }
        if ((names.size() < 3 || types == nullptr) && !deadline.hasExpired()) {
            return;  // still being read
        }
        shown = names;
        for (int i = 0; types != nullptr && i < types->count(); ++i) {
            filter_names << types->itemText(i);
        }
        look.stop();
        chooser->reject();
    });
    look.start();
    QtDialogs dialogs;
    EXPECT_TRUE(dialogs.choose_files(nullptr, u"Pilih Video"_s, dir.path(), FILTERS).isEmpty());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{u"00012.MTS"_s, u"DVD.vob"_s, u"klip.m2ts"_s}));
    EXPECT_EQ(filter_names, (QStringList{u"Video"_s, u"Semua file"_s}));
}
#endif

#ifndef Q_OS_WIN
// "Open with" offers the program for a file when the launcher names its type: every extension
// the listing takes has a type there, as this system's MIME database names it. (The launcher is
// the Linux desktop's; Windows has its own MIME types.)
TEST(FileTypes, TheLauncherNamesTheTypeOfEveryListedExtension) {
    QFile launcher(QStringLiteral(STEADIX_LAUNCHER));
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString entry = QString::fromUtf8(launcher.readAll());
    const QRegularExpressionMatch line =
        QRegularExpression(u"^MimeType=(.*)$"_s, QRegularExpression::MultilineOption).match(entry);
    ASSERT_TRUE(line.hasMatch()) << "no MimeType line";
    const QStringList named = line.captured(1).split(u';', Qt::SkipEmptyParts);

    const QMimeDatabase types;
    for (const char16_t* ext : VIDEO_EXTENSIONS) {
        const QString name = u"klip."_s + QString::fromUtf16(ext);
        const QList<QMimeType> candidates = types.mimeTypesForFileName(name);
        ASSERT_FALSE(candidates.isEmpty()) << name.toStdString() << ": unknown to this system";
        bool found = false;
        QStringList seen;
        for (const QMimeType& type : candidates) {
            for (const QString& spelling : QStringList{type.name()} + type.aliases()) {
                seen << spelling;
                found = found || named.contains(spelling);
            }
        }
        EXPECT_TRUE(found) << name.toStdString() << ": " << seen.join(u", "_s).toStdString();
    }
}
#endif
