// The remembered folders' file: read only when it is small and ours, written with our keys alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "remembered_folders.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

class RememberedFoldersTest : public ::testing::Test {
  protected:
    QTemporaryDir temp;
    QString file = temp.filePath(u"config/Steadix.ini"_s);

    void write_raw(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    QByteArray read_raw() {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

// Valid settings with a block of padding that pushes the file to `size` bytes.
QByteArray valid_ini_of_size(qint64 size) {
    QByteArray ini = "[folders]\noutput=/srv/hasil\nvideo=/srv/rekaman\n[padding]\n";
    while (ini.size() < size) {
        ini += "key" + QByteArray::number(ini.size()) + "=" + QByteArray(60, 'x') + "\n";
    }
    return ini;
}

}  // namespace

TEST_F(RememberedFoldersTest, WhatIsWrittenIsReadBackAndNothingElse) {
    EXPECT_TRUE(read_remembered(file).output.isEmpty()) << "no file: nothing remembered";
    ASSERT_TRUE(write_remembered(file, {u"/srv/rekaman"_s, u"/srv/hasil kita"_s}));
    const RememberedFolders back = read_remembered(file);
    EXPECT_EQ(back.video, u"/srv/rekaman"_s);
    EXPECT_EQ(back.output, u"/srv/hasil kita"_s);

    // Anything else the file held is not carried on by the next write.
    {
        QSettings other(file, QSettings::IniFormat);
        other.setValue(u"stranger/key"_s, QByteArray(4000, 'j'));
    }
    ASSERT_TRUE(write_remembered(file, {u"/srv/rekaman"_s, {}}));
    const QByteArray written = read_raw();
    EXPECT_FALSE(written.contains("stranger")) << written.constData();
    EXPECT_LT(written.size(), 200);
    EXPECT_TRUE(read_remembered(file).output.isEmpty()) << "an empty folder is left out";
}

TEST_F(RememberedFoldersTest, AFileThatIsNotOneWeWroteIsNeitherReadNorKept) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"valid settings just over the cap", valid_ini_of_size(MAX_REMEMBERED_BYTES + 1)},
        {"a megabyte of valid settings", valid_ini_of_size(1 << 20)},
        {"random bytes",
         [] {
             QByteArray junk;
             for (int i = 0; i < 50000; ++i) {
                 junk += static_cast<char>((i * 7919 + 13) % 256);
             }
             return junk;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_raw(c.bytes);
        EXPECT_TRUE(read_remembered(file).output.isEmpty());
        EXPECT_TRUE(read_remembered(file).video.isEmpty());
        ASSERT_TRUE(write_remembered(file, {{}, u"/srv/hasil"_s}));
        const QByteArray written = read_raw();
        EXPECT_LT(written.size(), 200) << "the junk is not rewritten";
        EXPECT_EQ(read_remembered(file).output, u"/srv/hasil"_s);
    }
    // Just under the cap it is still ours to read.
    write_raw(valid_ini_of_size(MAX_REMEMBERED_BYTES - 100));
    EXPECT_EQ(read_remembered(file).output, u"/srv/hasil"_s);
}

TEST_F(RememberedFoldersTest, SomethingElseUnderTheNameIsLeftAlone) {
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_TRUE(read_remembered(file).output.isEmpty());
    EXPECT_FALSE(write_remembered(file, {{}, u"/srv/hasil"_s}));
    EXPECT_TRUE(QFileInfo(file).isDir());
    ASSERT_TRUE(QDir(file).removeRecursively());
#ifdef Q_OS_UNIX
    // A FIFO would block a reader for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_TRUE(read_remembered(file).output.isEmpty());
    EXPECT_FALSE(write_remembered(file, {{}, u"/srv/hasil"_s}));
    ASSERT_TRUE(QFile::remove(file));
    if (::geteuid() != 0) {  // root reads everything
        ASSERT_TRUE(write_remembered(file, {{}, u"/srv/hasil"_s}));
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
        EXPECT_TRUE(read_remembered(file).output.isEmpty()) << "unreadable: nothing remembered";
    }
#endif
}
