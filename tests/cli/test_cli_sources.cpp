// Which sources a run of steadix-cli converts, from files and folders on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli_sources.h"

using namespace Qt::StringLiterals;
using steadix::cli::collect_sources;
using steadix::cli::SourceItem;

namespace {

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QStringList paths_of(const std::vector<SourceItem>& items) {
    QStringList paths;
    for (const SourceItem& item : items) {
        paths << item.path;
    }
    return paths;
}

TEST(CliSources, FolderGivesItsVideosInNameOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"b.mkv", "A.MP4", "c.webm", "catatan.txt", "d.ts", "e.flv", "f.avi",
                             "g.m4v", "h.mov", "tanpa-ekstensi", ".tersembunyi.mp4",
                             // What cameras and old editors write, in their letter case.
                             "00012.MTS", "00013.m2ts", "j.MPG", "k.mpeg", "l.WMV", "m.3gp",
                             "n.MXF", "VTS_01_1.VOB", "o.dv", "p.MTS.txt",
                             // Another export's temporary file, running or cut off.
                             "i_CBR_720.part-a1B2c3.mp4"}) {
        touch(dir.filePath(QString::fromLatin1(name)));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"sub.mp4"_s));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"anak"_s));
    touch(dir.filePath(u"anak/dalam.mp4"_s));

    const auto items = collect_sources({dir.path()});
    QStringList expected;
    for (const char* name :
         {"00012.MTS", "00013.m2ts", "A.MP4", "b.mkv", "c.webm", "d.ts", "e.flv", "f.avi", "g.m4v",
          "h.mov", "j.MPG", "k.mpeg", "l.WMV", "m.3gp", "n.MXF", "o.dv", "VTS_01_1.VOB"}) {
        expected << native(dir.filePath(QString::fromLatin1(name)));
    }
    EXPECT_EQ(paths_of(items), expected);
    for (const SourceItem& item : items) {
        EXPECT_TRUE(item.error.isEmpty()) << item.path.toStdString();
    }
}

TEST(CliSources, EachSourceOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(u"a.mp4"_s);
    const QString b = dir.filePath(u"b.mov"_s);
    touch(a);
    touch(b);
    // Named again directly, through its folder, by a relative path or through a link: once,
    // where it came first.
    QStringList arguments{b, dir.path(), a, QDir::current().relativeFilePath(a),
                          dir.path() + u"/./a.mp4"_s};
#ifndef Q_OS_WIN
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"lain"_s));
    ASSERT_TRUE(QFile::link(a, dir.filePath(u"lain/tautan.mp4"_s)));
    arguments << dir.filePath(u"lain"_s);
#endif
    const auto items = collect_sources(arguments);
    EXPECT_EQ(paths_of(items), (QStringList{native(b), native(a)}));
}

TEST(CliSources, WhatCannotBeConvertedIsSaidPerArgument) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(u"kosong"_s);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"kosong"_s));
    touch(dir.filePath(u"kosong/catatan.txt"_s));
    const QString missing = dir.filePath(u"hilang.mp4"_s);
    // A file named by the user is theirs to choose, whatever it is called.
    const QString named = dir.filePath(u"rekaman.bin"_s);
    touch(named);

    const auto items = collect_sources({missing, empty, named});
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].path, native(missing));
    EXPECT_EQ(items[0].error, u"File tidak ditemukan."_s);
    EXPECT_EQ(items[1].path, native(empty));
    EXPECT_EQ(items[1].error, u"Folder ini tidak berisi file video."_s);
    EXPECT_EQ(items[2].path, native(named));
    EXPECT_TRUE(items[2].error.isEmpty());
}

}  // namespace
