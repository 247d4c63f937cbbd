// Which sources a list gets from the files and folders named: every name said, each source once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "source_list.h"
#include "test_media.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace steadix;
using namespace Qt::StringLiterals;
using steadix::test::LinkKind;
using steadix::test::make_link;
using Kind = steadix::ListedSource::Kind;

namespace {

// Paths as a failure shows them, the bytes that are not UTF-8 written out.
std::vector<std::string> shown(const QStringList& paths) {
    std::vector<std::string> texts;
    for (const QString& path : paths) {
        texts.push_back(shown_name(path).toStdString());
    }
    return texts;
}

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

std::vector<std::string> paths_of(const std::vector<ListedSource>& items) {
    QStringList paths;
    for (const ListedSource& item : items) {
        paths << item.path;
    }
    return shown(paths);
}

#ifndef Q_OS_WIN
// A folder nobody may read, as long as it lives; its rights come back before it is removed.
class LockedFolder {
  public:
    explicit LockedFolder(const QString& path) : path_(path) {
        QDir().mkpath(path_);
        QFile::setPermissions(path_, QFileDevice::Permissions());
    }
    ~LockedFolder() {
        QFile::setPermissions(
            path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

  private:
    QString path_;
};

bool reads_anything() {
    return geteuid() == 0;
}
#endif

}  // namespace

TEST(SourceList, NamesKeepTheirBytesAndShowTheOnesThatAreNotUtf8) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"plain ASCII", "klip.mp4", u"klip.mp4"},
        {"UTF-8", "caf\xc3\xa9 \xf0\x9f\x8e\xac.mp4", u"caf\u00e9 \U0001F3AC.mp4"},
        {"a Latin-1 byte", "caf\xe9.mp4", u"caf\\xE9.mp4"},
        {"a lead byte cut short", "a\xe2\x82.mp4", u"a\\xE2\\x82.mp4"},
        {"an overlong slash", "a\xc0\xaf.mp4", u"a\\xC0\\xAF.mp4"},
        {"a surrogate in UTF-8", "a\xed\xa0\x80.mp4", u"a\\xED\\xA0\\x80.mp4"},
        {"past U+10FFFF", "a\xf4\x90\x80\x80", u"a\\xF4\\x90\\x80\\x80"},
        // A character outside the BMP right before a stray byte: the pair stays a character.
        {"a pair before a stray byte", "\xf0\x9f\x8e\xac\xff", u"\U0001F3AC\\xFF"},
        {"a stray continuation byte", "\x80z", u"\\x80z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = name_from_bytes(c.bytes);
        EXPECT_EQ(name_to_bytes(name), c.bytes);
        EXPECT_EQ(shown_name(name), QString::fromUtf16(c.shown));
        const bool utf8 = QString::fromUtf8(c.bytes).toUtf8() == c.bytes;
        EXPECT_EQ(has_raw_bytes(name), !utf8);
        if (utf8) {
            EXPECT_EQ(name, QString::fromUtf8(c.bytes));
        }
    }
}

TEST(SourceList, TheSameSourceUnderAnotherNameIsHeldOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(u"a.mp4"_s);
    touch(file);
    touch(dir.filePath(u"b.mp4"_s));
    touch(dir.filePath(u"asli/c.mp4"_s));
    // A copy of the same size and time is still a file of its own.
    const QString copy = dir.filePath(u"salinan.mp4"_s);
    ASSERT_TRUE(QFile::copy(file, copy));
    {
        QFile copied(copy);
        ASSERT_TRUE(copied.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            copied.setFileTime(QFileInfo(file).lastModified(), QFileDevice::FileModificationTime));
    }
    struct Link {
        const char* what;
        LinkKind kind;
        QString target;
        QString link;
    };
    const Link links[] = {
        {"a hard link", LinkKind::Hard, file, dir.filePath(u"keras.mp4"_s)},
        {"a symbolic link", LinkKind::Symbolic, file, dir.filePath(u"tautan.mp4"_s)},
        {"a linked folder", LinkKind::FolderJunction, dir.filePath(u"asli"_s),
         dir.filePath(u"sambungan"_s)},
    };
    QStringList cannot;
    for (const Link& link : links) {
        const QString why = make_link(link.target, link.link, link.kind);
        if (!why.isEmpty()) {
            cannot << u"%1: %2"_s.arg(QString::fromLatin1(link.what), why);
        }
    }
    struct Case {
        const char* what;
        QString first;
        QString again;  // the same source, or another one
        bool same;
    };
    const Case cases[] = {
        {"the same path", file, file, true},
        {"another spelling", file, dir.filePath(u"asli/../a.mp4"_s), true},
        {"a relative path", file, QDir::current().relativeFilePath(file), true},
        {"a file beside it", file, dir.filePath(u"b.mp4"_s), false},
        {"a copy", file, copy, false},
        {"a missing file named twice", dir.filePath(u"hilang.mp4"_s),
         dir.filePath(u"./hilang.mp4"_s), true},
        {"a hard link", file, dir.filePath(u"keras.mp4"_s), true},
        {"a symbolic link", file, dir.filePath(u"tautan.mp4"_s), true},
        {"through a linked folder", dir.filePath(u"asli/c.mp4"_s),
         dir.filePath(u"sambungan/c.mp4"_s), true},
        {"the folder itself", dir.filePath(u"asli"_s), dir.filePath(u"asli/"_s), true},
#ifdef Q_OS_WIN
        {"another case", file, dir.filePath(u"A.MP4"_s), true},
        // A shortcut is a file of its own that only Explorer follows; ffmpeg reads the .lnk.
        {"a shortcut", file, dir.filePath(u"pintasan.mp4.lnk"_s), false},
#endif
    };
#ifdef Q_OS_WIN
    ASSERT_TRUE(QFile::link(file, dir.filePath(u"pintasan.mp4.lnk"_s)));
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!QFileInfo::exists(c.again) && QFileInfo::exists(c.first)) {
            continue;  // a link this system cannot make, said below
        }
        SourceSet set;
        EXPECT_TRUE(set.insert(c.first));
        EXPECT_EQ(set.insert(c.again), !c.same);
        EXPECT_FALSE(set.insert(c.first)) << "still held";
    }
    if (!cannot.isEmpty()) {
        GTEST_SKIP() << cannot.join(u"; "_s).toStdString();
    }
}

#ifndef Q_OS_WIN
TEST(SourceList, NamesThatDifferOnlyInBytesThatAreNoUtf8AreTwoSources) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Named as a user names them in a terminal: relative to where they are.
    const QString e9 = name_from_bytes("caf\xe9.mp4");
    const QString e8 = name_from_bytes("caf\xe8.mp4");
    SourceSet set;
    EXPECT_TRUE(set.insert(e9));
    EXPECT_TRUE(set.insert(e8)) << "not the same file";
    EXPECT_FALSE(set.insert(dir.path() + u'/' + e9)) << "the same, named whole";
    EXPECT_EQ(absolute_path(e9), QDir::currentPath() + u'/' + e9);
    QDir::setCurrent(before);
}
#endif

TEST(SourceList, EachSourceOnceWhereItFirstAppears) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(u"rekaman"_s);
    const QString a = folder + u"/a.mp4"_s;
    const QString b = folder + u"/b.mov"_s;
    const QString c = dir.filePath(u"c.mkv"_s);
    touch(a);
    touch(b);
    touch(c);
    const QString empty = dir.filePath(u"kosong"_s);
    ASSERT_TRUE(QDir().mkpath(empty));
    // b named first, then its folder (a and b), the folder again, a twice more, c and a link
    // to c, the empty folder twice: b, a, c and the empty folder, each once.
    QStringList arguments{b, folder, folder, a, dir.path() + u"/./rekaman/a.mp4"_s, c};
    if (make_link(c, dir.filePath(u"keras.mkv"_s), LinkKind::Hard).isEmpty()) {
        arguments << dir.filePath(u"keras.mkv"_s);
    }
    if (make_link(c, dir.filePath(u"tautan.mkv"_s), LinkKind::Symbolic).isEmpty()) {
        arguments << dir.filePath(u"tautan.mkv"_s);
    }
    arguments << empty << empty;
    const std::vector<ListedSource> items = list_sources(arguments);
    EXPECT_EQ(paths_of(items), shown({b, a, c, empty}));
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[3].kind, Kind::EmptyFolder);
    EXPECT_EQ(items[3].error.toStdString(),
              QString(u"Folder ini tidak berisi file video."_s).toStdString());
}

TEST(SourceList, AListAddsWhatIsNewAndSaysTheRest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(u"rekaman/a.mp4"_s);
    const QString b = dir.filePath(u"rekaman/b.mp4"_s);
    const QString c = dir.filePath(u"c.mp4"_s);
    touch(a);
    touch(b);
    touch(c);
    const QString folder = dir.filePath(u"rekaman"_s);
    const QString empty = dir.filePath(u"kosong"_s);
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString only = dir.filePath(u"satu/d.mp4"_s);
    touch(only);
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList listed;
        bool may_replace;
        QStringList fresh;
        bool replace;
        QStringList duplicates;
        QStringList empty_folders;
    };
    const Case cases[] = {
        // One file where one video is shown takes its place, even the same file again.
        {"one file in place of one", {a}, {a}, true, {a}, true, {}, {}},
        {"a folder of one video", {dir.filePath(u"satu"_s)}, {}, true, {only}, true, {}, {}},
        {"one file added to a list", {a}, {a, b}, false, {}, false, {u"a.mp4"_s}, {}},
        {"a folder added to a list", {folder, c}, {b}, false, {a, c}, false, {u"b.mp4"_s}, {}},
        {"named twice in one go", {c, c}, {}, true, {c}, false, {u"c.mp4"_s}, {}},
        {"an empty folder beside a file",
         {c, empty},
         {},
         true,
         {c},
         false,
         {},
         {QDir::toNativeSeparators(empty)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SourceBatch batch = batch_sources(c.arguments, c.listed, c.may_replace);
        EXPECT_EQ(shown(batch.fresh), shown(c.fresh));
        EXPECT_EQ(batch.replace, c.replace);
        EXPECT_EQ(shown(batch.duplicates), shown(c.duplicates));
        EXPECT_EQ(shown(batch.empty_folders), shown(c.empty_folders));
        EXPECT_TRUE(batch.unreadable.isEmpty());
    }
}

#ifndef Q_OS_WIN
TEST(SourceList, ANameThatIsNotUtf8IsSaidNeverLeftOut) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const test::RemovedTree removed(dir.path());
    const QString folder = dir.path();
    for (const QByteArray& name :
         {QByteArray("a.mp4"), QByteArray("caf\xe9.mp4"), QByteArray("Z.mkv"),
          QByteArray("\xff.txt"), QByteArray(".\xe9.mp4"), QByteArray("\xe9.part-a1B2c3.mp4")}) {
        test::write_file_named(folder, name, "x");
    }
    const QString raw_folder = folder + u'/' + name_from_bytes("d\xe9");
    ASSERT_EQ(::mkdir(name_to_bytes(raw_folder).constData(), 0755), 0);

    // In a folder: in its place by name; not a video, hidden or another export's: left out.
    const QString raw_file = folder + u'/' + name_from_bytes("caf\xe9.mp4");
    const QString said =
        u"Nama file ini bukan UTF-8 yang sah, jadi tidak bisa dibuka: caf\\xE9.mp4 \u2014 "
        u"ganti namanya."_s;
    std::vector<ListedSource> items = list_sources({folder});
    EXPECT_EQ(paths_of(items), shown({folder + u"/a.mp4"_s, raw_file, folder + u"/Z.mkv"_s}));
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].kind, Kind::File);
    EXPECT_EQ(items[1].kind, Kind::NotUtf8);
    EXPECT_EQ(items[1].error.toStdString(), QString(said).toStdString());

    // Named directly: with its bytes (as steadix-cli reads them), with U+FFFD in their place
    // (as Qt's choosers and dropped addresses give it), a folder, and a name that is missing.
    const QString lossy = folder + u"/caf\uFFFD.mp4"_s;
    const QString missing = folder + u'/' + name_from_bytes("hilang\xe9.mp4");
    items = list_named({raw_file, lossy, raw_folder, missing});
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[0].kind, Kind::NotUtf8);
    EXPECT_EQ(items[0].error.toStdString(), QString(said).toStdString());
    EXPECT_EQ(items[1].kind, Kind::NotUtf8);
    EXPECT_EQ(shown_name(items[1].path), shown_name(raw_file));
    EXPECT_EQ(items[2].kind, Kind::NotUtf8);
    EXPECT_EQ(
        items[2].error.toStdString(),
        QString(u"Nama folder ini bukan UTF-8 yang sah, jadi tidak bisa dibuka: d\\xE9 \u2014 "
                u"ganti namanya."_s)
            .toStdString());
    EXPECT_EQ(items[3].kind, Kind::Missing);
    EXPECT_EQ(items[3].error.toStdString(), QString(u"File tidak ditemukan."_s).toStdString());

    // The window's list says it in its box.
    const SourceBatch batch = batch_sources({folder}, {}, true);
    EXPECT_EQ(shown(batch.fresh), shown({folder + u"/a.mp4"_s, folder + u"/Z.mkv"_s}));
    EXPECT_EQ(shown(batch.unreadable), shown({said}));
    EXPECT_FALSE(batch.replace);
}
#endif

#ifndef Q_OS_WIN
TEST(SourceList, AFolderThatCannotBeReadSaysSo) {
    if (reads_anything()) {
        GTEST_SKIP() << "root reads any folder";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"kunci"_s);
    const LockedFolder locked(path);
    const QString said =
        u"Folder ini tidak bisa dibaca: %1 (tidak ada izin untuk membukanya)"_s.arg(
            QDir::toNativeSeparators(path));
    const std::vector<ListedSource> items = list_sources({path});
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].kind, Kind::UnreadableFolder);
    EXPECT_EQ(items[0].error.toStdString(), QString(said).toStdString());
    EXPECT_EQ(list_folder(path).error.toStdString(), QString(said).toStdString());
    const SourceBatch batch = batch_sources({path}, {}, true);
    EXPECT_EQ(shown(batch.unreadable), shown({said}));
    EXPECT_TRUE(batch.empty_folders.isEmpty());
}
#endif

// What cameras, phones and old editors leave, as a card or a folder holds them: every one listed
// in the window's list, whatever its letter case, and only those.
TEST(SourceList, ACameraCardsFolderIsListedWhateverTheLetterCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QStringList videos{u"00012.MTS"_s,   u"00013.m2ts"_s, u"a.Mp4"_s,     u"b.MKV"_s,
                             u"c.mov"_s,       u"d.AVI"_s,      u"e.webm"_s,    u"f.M4V"_s,
                             u"g.TS"_s,        u"h.flv"_s,      u"hp.3GP"_s,    u"KLIP.MPG"_s,
                             u"klip2.mpeg"_s,  u"pita.DV"_s,    u"rapat.WMV"_s, u"studio.Mxf"_s,
                             u"VTS_01_1.VOB"_s};
    for (const QString& name : videos + QStringList{u"00012.MTS.txt"_s, u"MTS"_s, u"lagu.mp3"_s,
                                                    u"foto.JPG"_s, u"klip.dvd"_s}) {
        touch(dir.filePath(name));
    }
    QStringList expected;
    for (const QString& name : videos) {
        expected << folder + u'/' + name;
    }
    EXPECT_EQ(shown(list_folder(folder).videos), shown(expected));
    const SourceBatch batch = batch_sources({folder}, {}, true);
    EXPECT_EQ(shown(batch.fresh), shown(expected));
    EXPECT_TRUE(batch.empty_folders.isEmpty());

    // A card's folder of AVCHD clips alone is no empty folder.
    QTemporaryDir card;
    ASSERT_TRUE(card.isValid());
    touch(card.filePath(u"00000.MTS"_s));
    touch(card.filePath(u"00001.MTS"_s));
    const std::vector<ListedSource> items = list_sources({card.path()});
    EXPECT_EQ(paths_of(items),
              shown({card.filePath(u"00000.MTS"_s), card.filePath(u"00001.MTS"_s)}));
    for (const ListedSource& item : items) {
        EXPECT_EQ(item.kind, Kind::File) << item.error.toStdString();
    }
}
