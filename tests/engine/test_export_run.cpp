// A run of many sources as the window's list and steadix-cli drive it: the endings and how they
// count, a second start that runs only what did not end with a file, the names the run gives,
// and a cancel. The encodes are the fake ffmpeg's, on the worker's own thread, so a whole list
// takes milliseconds; the planning, the preparing and the worker are the real ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <map>
#include <vector>

#include "export_run.h"
#include "failure_reason.h"
#include "output_file.h"
#include "test_media.h"

using namespace steadix;
using namespace Qt::StringLiterals;

namespace {

using State = QueueRow::State;

// How the fake encodes one source: its actions, and the ffprobe that checks its file (empty:
// the size only; a program that is not there: a check that cannot finish).
struct Fake {
    QStringList actions;
    QString ffprobe{};
};

const QStringList WRITES = {u"--write"_s, u"4096"_s};
// A status line, then nothing until it is stopped: a cancel in the middle of an encode.
const QStringList HANGS = {u"--err"_s, u"frame=30 fps=30 time=00:00:01.00 speed=1x\\x0d"_s,
                           u"--hang"_s};
const QStringList SOURCE_GONE = {u"--err"_s, u"x.mp4: No such file or directory\\x0a"_s,
                                 u"--exit"_s, u"1"_s};

// What the run asks and tells, as a front end sees it.
class Recorder : public RunListener {
  public:
    ExistingAnswer existing_answer = ExistingAnswer::Skip;
    bool room = true;
    bool again = false;
    bool cancel_on_progress = false;
    ExportRun* run = nullptr;

    QStringList questions;
    QStringList ended;    // "{source name}: {state as the list shows it}"
    QStringList encoded;  // the rows that ended after an encode
    QStringList started;
    std::optional<RunSummary> summary;

    ExistingAnswer existing_files(const QStringList&, const QString& question) override {
        questions << question;
        return existing_answer;
    }
    bool room_agreed(qint64 bytes) override {
        questions << u"room %1"_s.arg(bytes > 0 ? u"needed"_s : u"none"_s);
        return room;
    }
    bool convert_again(const QString& question) override {
        questions << question;
        return again;
    }
    void row_started(const QueueRow& row, const ExportPlan&, const QString& status) override {
        started << QFileInfo(row.source.path).fileName() + u": "_s + status;
    }
    // Stops the run in the middle of an encode: the first that says how far it is (a finished
    // one says 100%, one just started nothing).
    void progress(const RunProgress& progress) override {
        if (cancel_on_progress && progress.row_fraction > 0.0 && progress.row_fraction < 1.0 &&
            run != nullptr) {
            run->cancel();
        }
    }
    void row_ended(const RowEnding& ending) override {
        const QString name = QFileInfo(ending.row->source.path).fileName();
        ended << name + u": "_s + row_state_text(*ending.row);
        if (ending.message != nullptr) {
            encoded << name;
        }
    }
    void run_ended(const RunSummary& ended_with) override { summary = ended_with; }

    void clear() {
        questions.clear();
        ended.clear();
        encoded.clear();
        started.clear();
        summary.reset();
    }
};

class ExportRunTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString out = dir.filePath(u"keluar"_s);
    FfmpegEngine engine{test::fake_ffmpeg(), test::fake_ffprobe()};
    std::shared_ptr<SafeQueue<WorkerMessage>> queue = std::make_shared<SafeQueue<WorkerMessage>>();
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
    std::map<QString, Fake> fakes;  // by the source's file name
    std::map<QString, QString> done_before;
    Recorder listener;
    // One encode at a time unless a test says otherwise: the order of the real workers' endings
    // is then the list's, whatever the machine.
    int cores = 1;

    // The job as the fake ffmpeg encodes the source.
    void fake_job(PreparedExport& prepared) const {
        ConversionJob& job = prepared.job;
        const Fake& fake = fakes.at(QFileInfo(job.source).fileName());
        job.cmd = QStringList{test::fake_ffmpeg()} + fake.actions + QStringList{job.temp_path};
        job.check.ffprobe = fake.ffprobe;
    }

    std::unique_ptr<ExportRun> make_run(RunDeps deps = {}) {
        if (!deps.start_export) {
            deps.start_export = [this](PreparedExport prepared,
                                       std::shared_ptr<const CancelFlag> flag, PostFn post) {
                fake_job(prepared);
                return start_export_thread(std::move(prepared), std::move(flag), std::move(post));
            };
        }
        if (!deps.done_before) {
            deps.done_before = [this](const Probe& source,
                                      const ExportChoices& choices) -> std::optional<QString> {
                EXPECT_EQ(choices.preset, u"720"_s);
                const auto it = done_before.find(QFileInfo(source.path).fileName());
                return it == done_before.end() ? std::nullopt : std::optional<QString>(it->second);
            };
        }
        auto made = std::make_unique<ExportRun>(
            engine, listener, [queue = queue](WorkerMessage message) { queue->post(message); },
            cancel, std::move(deps));
        listener.run = made.get();
        return made;
    }

    // A source as the probe gives it; the file is there unless `present` says otherwise.
    Probe source(const QString& relative, bool present = true, bool video = true) {
        const QString path = dir.filePath(u"sumber/"_s + relative);
        if (present) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("bukan video sungguhan");
        }
        Probe probe;
        probe.path = path;
        probe.has_video = video;
        probe.width = 1280;
        probe.height = 720;
        probe.fps = 30.0;
        probe.duration = 2.0;
        return probe;
    }

    RunSettings settings() const {
        RunSettings made;
        made.choices = {u"720"_s, 2, true};
        made.folder = out;
        made.when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        made.cores = cores;
        return made;
    }

    QString output(const QString& stem) const {
        return QDir::toNativeSeparators(out + u'/' + stem + u"_CBR_720_20260304_050607.mp4"_s);
    }

    // The front end's loop: every message of the run's workers back to the run, until it ends.
    void drive(ExportRun& run) {
        // Only a guard against a run that never ends: real encodes on a loaded machine, two at
        // once, may take minutes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (run.running() && std::chrono::steady_clock::now() < until) {
            if (auto message = queue->wait_take(std::chrono::milliseconds(100))) {
                run.on_message(*message);
            }
        }
        ASSERT_FALSE(run.running()) << "the run never ended";
    }

    QStringList files_out() const { return QDir(out).entryList(QDir::Files, QDir::Name); }

    // Exports the run started and the test runs when it chooses, each to its end on the test's
    // own thread with the real worker and the fake ffmpeg: which file ends first is the test's.
    struct Held {
        QString name;
        PreparedExport prepared;
        std::shared_ptr<const CancelFlag> flag;
        PostFn post;
        std::shared_ptr<WorkerHandle> handle = std::make_shared<WorkerHandle>();
    };
    std::vector<Held> held;
    RunDeps held_exports() {
        RunDeps deps;
        deps.start_export = [this](PreparedExport prepared, std::shared_ptr<const CancelFlag> flag,
                                   PostFn post) {
            fake_job(prepared);
            const QString name = QFileInfo(prepared.job.source).fileName();
            held.push_back({name, std::move(prepared), std::move(flag), std::move(post)});
            return std::shared_ptr<const WorkerHandle>(held.back().handle);
        };
        return deps;
    }
    QStringList held_names() const {
        QStringList names;
        for (const Held& export_ : held) {
            names << export_.name;
        }
        return names;
    }
    // Runs the held export of `name` to its end; its messages wait in the queue.
    void finish(const QString& name) {
        for (Held& export_ : held) {
            if (export_.name == name) {
                run_export(export_.prepared, *export_.flag, export_.post);
                export_.handle->mark_finished();
                return;
            }
        }
        ADD_FAILURE() << "no export of " << name.toStdString() << " was started";
    }
    // The front end's loop for what is in the queue now; false once the run has ended.
    bool pump(ExportRun& run) {
        while (auto message = queue->try_take()) {
            run.on_message(*message);
        }
        return run.running();
    }
    QStringList states(const ExportRun& run) const {
        QStringList texts;
        for (const QueueRow& row : run.rows()) {
            texts << QFileInfo(row.source.path).fileName() + u": "_s + row_state_text(row);
        }
        return texts;
    }
};

}  // namespace

// Every way a row can end, in one list: each row's state, what was encoded, the counts and the
// texts that sum it up; then a second start runs only the rows that did not end with a file.
TEST_F(ExportRunTest, EveryEndingCountsAndASecondStartRunsOnlyWhatHasNoFile) {
    struct Row {
        const char* name;
        Probe probe;
        Fake fake;
        QString state;  // as the list shows it once the run ended
        bool encoded;
        QString line;  // its line in the summary box (the start of it, for the warning)
    };
    // Sizes that only add up to a whole figure together: the box's total is the sum.
    const QStringList three_mib = {u"--write"_s, QString::number(3 * 1024 * 1024)};
    const QStringList two_mib = {u"--write"_s, QString::number(2 * 1024 * 1024)};
    const QString earlier = dir.filePath(u"hasil_lama.mp4"_s);
    done_before[u"lama.mp4"_s] = earlier;
    const std::vector<Row> table = {
        {"ready",
         source(u"siap.mp4"_s),
         {three_mib},
         u"\u2713 Siap stream"_s,
         true,
         u"\u2713 siap.mp4 \u2192 siap_CBR_720_20260304_050607.mp4"_s},
        {"a check that cannot finish",
         source(u"periksa.mp4"_s),
         {two_mib, dir.filePath(u"tidak_ada/ffprobe"_s)},
         u"\u26A0 Belum bisa diperiksa: "_s,
         true,
         u"\u26A0 periksa.mp4 \u2192 periksa_CBR_720_20260304_050607.mp4 (Belum bisa diperiksa: "_s},
        {"the source vanished",
         source(u"hilang.mp4"_s, false),
         {SOURCE_GONE},
         u"\u2717 File sumber hilang atau dipindahkan."_s,
         true,
         u"\u2717 hilang.mp4: File sumber hilang atau dipindahkan."_s},
        {"refused: no video",
         source(u"gambar.mp4"_s, true, false),
         {WRITES},
         u"\u2717 File ini tidak berisi video."_s,
         false,
         u"\u2717 gambar.mp4: File ini tidak berisi video."_s},
        {"skipped: the name is taken",
         source(u"ada.mp4"_s),
         {WRITES},
         u"dilewati"_s,
         false,
         u"ada.mp4: dilewati, file sudah ada: ada_CBR_720_20260304_050607.mp4"_s},
        {"done before (its result elsewhere: the whole path)",
         source(u"lama.mp4"_s),
         {WRITES},
         u"\u2713 sudah dikonversi \u2192 hasil_lama.mp4"_s,
         false,
         u"\u2713 lama.mp4: sudah dikonversi \u2192 "_s + QDir::toNativeSeparators(earlier)},
        {"cancelled",
         source(u"lambat.mp4"_s),
         {HANGS},
         u"dibatalkan"_s,
         true,
         u"lambat.mp4: dibatalkan"_s},
    };
    ASSERT_TRUE(QDir().mkpath(out));
    {
        QFile taken(output(u"ada"_s));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("earlier");
    }
    auto run = make_run();
    for (const Row& row : table) {
        fakes[QFileInfo(row.probe.path).fileName()] = row.fake;
        run->add(row.probe);
    }
    listener.cancel_on_progress = true;  // only the last one says how far it is
    listener.existing_answer = ExistingAnswer::Skip;

    EXPECT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    ASSERT_EQ(run->rows().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        const QueueRow& row = run->rows()[i];
        EXPECT_TRUE(row_state_text(row).startsWith(table[i].state))
            << row_state_text(row).toStdString();
        EXPECT_EQ(listener.encoded.contains(QFileInfo(row.source.path).fileName()),
                  table[i].encoded);
    }
    EXPECT_EQ(listener.questions, (QStringList{u"1 file sudah ada di folder output. Timpa semua?"_s,
                                               u"room needed"_s}));
    // What ended at once comes first, in the list's order; then the encodes, in theirs.
    EXPECT_EQ(listener.ended.size(), table.size());
    EXPECT_TRUE(listener.ended.front().startsWith(u"gambar.mp4: "_s));
    // Each file's encode starts while the one before it is read back; one that failed has
    // nothing to read, and the file after it starts beside whichever still runs.
    ASSERT_EQ(listener.started.size(), 4);
    EXPECT_EQ(listener.started.mid(0, 3),
              (QStringList{u"siap.mp4: Mengonversi\u2026 \u00B7 file 1 dari 4"_s,
                           u"periksa.mp4: Mengonversi\u2026 \u00B7 file 1 dan 2 dari 4"_s,
                           u"hilang.mp4: Mengonversi\u2026 \u00B7 file 2 dan 3 dari 4"_s}))
        << listener.started.join(u" | "_s).toStdString();
    EXPECT_TRUE(listener.started[3].startsWith(u"lambat.mp4: Mengonversi\u2026 \u00B7 file "_s) &&
                listener.started[3].endsWith(u"4 dari 4"_s))
        << listener.started[3].toStdString();

    ASSERT_TRUE(listener.summary.has_value());
    const RunSummary& summary = *listener.summary;
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.encoded, 4);
    EXPECT_EQ(summary.text,
              u"1 selesai, 1 dengan peringatan, 2 gagal, 1 dilewati, 1 sudah dikonversi"_s);
    // The box: the summary, then a line a source, what needs a look first (each part in the
    // list's order), the files written with their total size, and the folder.
    const QStringList box = summary.box_text.split(u"\n\n"_s);
    ASSERT_EQ(box.size(), 4) << summary.box_text.toStdString();
    EXPECT_EQ(box[0], summary.text);
    const QStringList lines = box[1].split(u'\n');
    const std::vector<std::size_t> order = {1, 2, 3, 4, 6, 0, 5};
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(order.size())) << box[1].toStdString();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Row& row = table[order[i]];
        SCOPED_TRACE(row.name);
        const QString& line = lines[static_cast<qsizetype>(i)];
        EXPECT_TRUE(row.line.endsWith(u": "_s) ? line.startsWith(row.line) : line == row.line)
            << line.toStdString();
    }
    EXPECT_EQ(box[2], u"2 file, total 5 MB"_s);
    EXPECT_EQ(box[3], u"Folder output:\n"_s + QDir::toNativeSeparators(out));
    // The details: each failure whole, its tool's words under it.
    EXPECT_TRUE(summary.details.startsWith(
        u"hilang.mp4:\nFFmpeg gagal (code 1)\nFile sumber hilang atau dipindahkan.\n\n"_s
        u"Pesan FFmpeg:\nx.mp4: No such file"_s))
        << summary.details.toStdString();
    EXPECT_TRUE(summary.details.endsWith(u"\n\ngambar.mp4:\nFile ini tidak berisi video."_s))
        << summary.details.toStdString();
    // The kept files and nothing else: no temporary file of the stopped one.
    EXPECT_EQ(files_out(), (QStringList{u"ada_CBR_720_20260304_050607.mp4"_s,
                                        u"periksa_CBR_720_20260304_050607.mp4"_s,
                                        u"siap_CBR_720_20260304_050607.mp4"_s}));
    const std::optional<FileIdentity> ready_file = file_identity(output(u"siap"_s));

    // EXPORT again: the failed, skipped and cancelled rows run; the finished stay as they are.
    listener.clear();
    listener.cancel_on_progress = false;
    cancel->clear();  // as the front end does before a start
    listener.existing_answer = ExistingAnswer::Replace;
    source(u"hilang.mp4"_s);  // back where it was
    fakes[u"hilang.mp4"_s] = {WRITES};
    fakes[u"lambat.mp4"_s] = {WRITES};
    EXPECT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    EXPECT_EQ(listener.questions, (QStringList{u"1 file sudah ada di folder output. Timpa semua?"_s,
                                               u"room needed"_s}));
    EXPECT_EQ(listener.encoded, (QStringList{u"hilang.mp4"_s, u"ada.mp4"_s, u"lambat.mp4"_s}));
    const QStringList states = [&] {
        QStringList texts;
        for (const QueueRow& row : run->rows()) {
            texts << row_state_text(row);
        }
        return texts;
    }();
    EXPECT_EQ(states.value(2), u"\u2713 Siap stream"_s);
    EXPECT_EQ(states.value(3), u"\u2717 File ini tidak berisi video."_s);
    EXPECT_EQ(states.value(4), u"\u2713 Siap stream"_s);
    EXPECT_EQ(states.value(5), u"\u2713 sudah dikonversi \u2192 hasil_lama.mp4"_s);
    EXPECT_EQ(states.value(6), u"\u2713 Siap stream"_s);
    ASSERT_TRUE(listener.summary.has_value());
    EXPECT_FALSE(listener.summary->cancelled);
    EXPECT_EQ(listener.summary->text, u"3 selesai, 0 dengan peringatan, 1 gagal"_s);
    // Only the rows this start took up, and only the files it wrote.
    EXPECT_EQ(listener.summary->box_text,
              listener.summary->text + u"\n\n\u2717 gambar.mp4: File ini tidak berisi video."_s +
                  u"\n\u2713 hilang.mp4 \u2192 hilang_CBR_720_20260304_050607.mp4"_s +
                  u"\n\u2713 ada.mp4 \u2192 ada_CBR_720_20260304_050607.mp4"_s +
                  u"\n\u2713 lambat.mp4 \u2192 lambat_CBR_720_20260304_050607.mp4"_s +
                  u"\n\n3 file, total 1 MB\n\nFolder output:\n"_s + QDir::toNativeSeparators(out));
    EXPECT_EQ(file_identity(output(u"siap"_s)), ready_file) << "a finished file was made again";
    EXPECT_EQ(QFileInfo(output(u"ada"_s)).size(), 4096) << "the taken name was replaced";
    EXPECT_EQ(files_out().size(), 5);
}

// A list of many: the box names the first few, what failed among them, cuts a long name in its
// middle and says how many more there are; the details have every line whole.
TEST_F(ExportRunTest, ALongListsBoxStaysShortAndItsDetailsHaveEveryFile) {
    auto run = make_run();
    const QString long_stem = u"rekaman_"_s + QString(80, u'x') + u"_akhir"_s;
    QStringList stems;
    for (int i = 0; i < 20; ++i) {
        stems << (i == 3 ? long_stem : u"klip%1"_s.arg(i, 2, 10, QChar(u'0')));
    }
    for (const QString& stem : stems) {
        done_before[stem + u".mp4"_s] = out + u'/' + stem + u"_hasil.mp4"_s;
        run->add(source(stem + u".mp4"_s));
    }
    run->add(source(u"gambar.mp4"_s, true, false));  // last in the list, first in the box

    EXPECT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Ended);
    ASSERT_TRUE(listener.summary.has_value());
    const RunSummary& summary = *listener.summary;
    EXPECT_EQ(summary.text, u"0 selesai, 0 dengan peringatan, 1 gagal, 20 sudah dikonversi"_s);
    const QStringList box = summary.box_text.split(u"\n\n"_s);
    ASSERT_EQ(box.size(), 3) << summary.box_text.toStdString();  // nothing written: no total
    const QStringList lines = box[1].split(u'\n');
    ASSERT_EQ(lines.size(), 13) << box[1].toStdString();
    EXPECT_EQ(lines.front(), u"\u2717 gambar.mp4: File ini tidak berisi video."_s);
    EXPECT_EQ(lines[1], u"\u2713 klip00.mp4: sudah dikonversi \u2192 klip00_hasil.mp4"_s);
    EXPECT_EQ(lines.back(), u"\u2026 dan 9 lainnya"_s);
    const QString long_line = lines[4];
    EXPECT_FALSE(long_line.contains(long_stem)) << long_line.toStdString();
    EXPECT_TRUE(long_line.startsWith(u"\u2713 rekaman_xxx"_s)) << long_line.toStdString();
    EXPECT_TRUE(long_line.contains(u"x\u2026x"_s)) << long_line.toStdString();
    EXPECT_TRUE(long_line.endsWith(u"x_akhir_hasil.mp4"_s)) << long_line.toStdString();

    const QStringList details = summary.details.split(u"\n\n"_s);
    ASSERT_EQ(details.size(), 2) << summary.details.toStdString();
    const QStringList whole = details[0].split(u'\n');
    ASSERT_EQ(whole.size(), 22);
    EXPECT_EQ(whole[0], u"Semua file:"_s);
    EXPECT_EQ(whole[1], lines.front());
    EXPECT_EQ(whole[5], u"\u2713 %1.mp4: sudah dikonversi \u2192 %1_hasil.mp4"_s.arg(long_stem));
    EXPECT_EQ(whole.back(), u"\u2713 klip19.mp4: sudah dikonversi \u2192 klip19_hasil.mp4"_s);
    EXPECT_EQ(details[1], u"gambar.mp4:\nFile ini tidak berisi video."_s);
}

TEST_F(ExportRunTest, AFailedRowSaysWhyInTheUsersWords) {
    struct Case {
        QString failure;
        QString note;
    };
    const Case cases[] = {
        {u"FFmpeg gagal (code 1)\nFile sumber hilang atau dipindahkan.\n\nNo such file"_s,
         u"File sumber hilang atau dipindahkan."_s},
        {u"FFmpeg gagal (code 0)\nUkuran video hasil 640\u00D7360, seharusnya 1280\u00D7720."_s,
         u"Ukuran video hasil 640\u00D7360, seharusnya 1280\u00D7720."_s},
        {u"FFmpeg gagal (code 1)\n\nConversion failed!"_s, u"FFmpeg gagal (code 1)"_s},
        {u"ffprobe gagal (code 1)\nFile sumber rusak atau tidak lengkap."_s,
         u"File sumber rusak atau tidak lengkap."_s},
        {u"Gagal menyimpan file:\n/o/a.mp4\nFolder output hilang atau dipindahkan."_s,
         u"Gagal menyimpan file:"_s},
        {u"File ini tidak berisi video."_s, u"File ini tidak berisi video."_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_note(c.failure), c.note) << c.failure.toStdString();
    }
}

// Two sources of one name, and a third whose proposal another file has: no two files of a run
// share a name, and a run of several never takes a typed name.
TEST_F(ExportRunTest, NamesGivenInARunAreNotGivenTwice) {
    auto run = make_run();
    for (const QString& name : {u"x/sama.mp4"_s, u"y/sama.mp4"_s, u"z/sama.mp4"_s}) {
        run->add(source(name));
    }
    fakes[u"sama.mp4"_s] = {WRITES};
    RunSettings given = settings();
    given.name = u"diketik"_s;
    ASSERT_EQ(run->start(given).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    EXPECT_EQ(files_out(), (QStringList{u"sama_CBR_720_20260304_050607 (2).mp4"_s,
                                        u"sama_CBR_720_20260304_050607 (3).mp4"_s,
                                        u"sama_CBR_720_20260304_050607.mp4"_s}));
    EXPECT_EQ(run->rows()[1].output, output(u"sama"_s).replace(u".mp4"_s, u" (2).mp4"_s));
    EXPECT_TRUE(listener.questions == QStringList{u"room needed"_s});

    // A run of one takes the typed name.
    auto one = make_run();
    one->add(source(u"sendiri.mp4"_s));
    fakes[u"sendiri.mp4"_s] = {WRITES};
    ASSERT_EQ(one->start(given).kind, ExportRun::Start::Kind::Started);
    drive(*one);
    EXPECT_TRUE(files_out().contains(u"diketik.mp4"_s));
}

// A single export is a run of one: its own question about a taken name, "no" leaves all as it
// was, and a done file is converted again when asked for; a done list only when the user says so.
TEST_F(ExportRunTest, ARunOfOneAsksItsOwnQuestionsAndConvertsAgainOnlyWhenAsked) {
    auto run = make_run();
    run->add(source(u"satu.mp4"_s));
    fakes[u"satu.mp4"_s] = {WRITES};
    ASSERT_TRUE(QDir().mkpath(out));
    {
        QFile taken(output(u"satu"_s));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("earlier");
    }
    listener.existing_answer = ExistingAnswer::Keep;
    EXPECT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::NotStarted);
    EXPECT_EQ(listener.questions,
              QStringList{u"File sudah ada:\n%1\nTimpa file ini?"_s.arg(output(u"satu"_s))});
    EXPECT_EQ(run->rows()[0].state, State::Waiting);
    EXPECT_FALSE(listener.summary.has_value()) << "a run that did not start does not end";

    listener.clear();
    listener.existing_answer = ExistingAnswer::Replace;
    listener.room = false;
    EXPECT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::NotStarted);
    EXPECT_EQ(QFileInfo(output(u"satu"_s)).size(), 7);

    listener.clear();
    listener.room = true;
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    EXPECT_EQ(run->rows()[0].state, State::Ready);
    EXPECT_EQ(listener.started, QStringList{u"satu.mp4: Mengonversi\u2026"_s});
    EXPECT_EQ(QFileInfo(output(u"satu"_s)).size(), 4096);

    // Done, and asked for again: a single export converts it again, what was done before or not.
    done_before[u"satu.mp4"_s] = output(u"satu"_s);
    listener.clear();
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    EXPECT_EQ(listener.questions,
              (QStringList{u"File sudah ada:\n%1\nTimpa file ini?"_s.arg(output(u"satu"_s)),
                           u"room needed"_s}));
    EXPECT_EQ(listener.encoded, QStringList{u"satu.mp4"_s});

    // A list whose every row is done: "Tidak" converts nothing; "Ya" converts all again.
    run->add(source(u"dua.mp4"_s));
    fakes[u"dua.mp4"_s] = {WRITES};
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    listener.clear();
    EXPECT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::NotStarted);
    EXPECT_EQ(listener.questions, QStringList{QString::fromUtf16(ALL_DONE_QUESTION)});
    listener.clear();
    listener.again = true;
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    EXPECT_EQ(listener.encoded, (QStringList{u"satu.mp4"_s, u"dua.mp4"_s}));
    EXPECT_EQ(run->rows()[0].state, State::Ready);
    run->clear();
    EXPECT_TRUE(run->rows().empty());

    // Without the user's word, what was done before is not done again.
    listener.clear();
    listener.again = false;
    auto next = make_run();
    next->add(source(u"satu.mp4"_s));
    EXPECT_EQ(next->start(settings()).kind, ExportRun::Start::Kind::Ended);
    EXPECT_TRUE(listener.encoded.isEmpty());
    ASSERT_TRUE(listener.summary.has_value());
    EXPECT_EQ(listener.summary->text,
              u"0 selesai, 0 dengan peringatan, 0 gagal, 1 sudah dikonversi"_s);
}

// steadix-cli's way: sources read when their turn comes, beside the source when no folder is
// given, each taken name asked about alone; a stop between files leaves the rest waiting.
TEST_F(ExportRunTest, UnreadSourcesAreReadInTurnAndACancelLeavesTheRestWaiting) {
    std::map<QString, ProbeResult> probes;
    const Probe good = source(u"baik.mp4"_s);
    const Probe there = source(u"ada.mp4"_s);
    const Probe slow = source(u"lambat.mp4"_s);
    probes[good.path] = good;
    probes[there.path] = there;
    probes[slow.path] = slow;
    const QString broken = dir.filePath(u"sumber/rusak.mp4"_s);
    probes[broken] = std::unexpected(ProbeError{
        ProbeError::Kind::Failed,
        u"ffprobe gagal (code 1)\nFile sumber rusak atau tidak lengkap.\n\nmoov atom not found"_s});
    QStringList read;
    RunDeps deps;
    deps.probe = [&](const QString& path) {
        read << QFileInfo(path).fileName();
        return probes.at(path);
    };
    auto run = make_run(std::move(deps));
    run->add_unread(dir.filePath(u"sumber/tidak_ada.mp4"_s), u"File tidak ditemukan"_s);
    run->add_unread(broken);
    run->add_unread(good.path);
    run->add_unread(there.path);
    run->add_unread(slow.path);
    run->add_unread(dir.filePath(u"sumber/sesudah.mp4"_s));
    fakes[u"baik.mp4"_s] = {WRITES};
    fakes[u"lambat.mp4"_s] = {HANGS};
    const QString beside = QFileInfo(good.path).absolutePath();
    {
        QFile taken(beside + u"/ada_CBR_720_20260304_050607.mp4"_s);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    listener.existing_answer = ExistingAnswer::Skip;
    listener.cancel_on_progress = true;
    RunSettings given = settings();
    given.folder.clear();
    ASSERT_EQ(run->start(given).kind, ExportRun::Start::Kind::Started);
    drive(*run);
    EXPECT_EQ(read, (QStringList{u"rusak.mp4"_s, u"baik.mp4"_s, u"ada.mp4"_s, u"lambat.mp4"_s}))
        << "the file after the stopped one was read";
    EXPECT_EQ(
        listener.ended,
        (QStringList{u"tidak_ada.mp4: \u2717 File tidak ditemukan"_s,
                     u"rusak.mp4: \u2717 Gagal baca video: File sumber rusak atau tidak lengkap."_s,
                     u"baik.mp4: \u2713 Siap stream"_s, u"ada.mp4: dilewati"_s,
                     u"lambat.mp4: dibatalkan"_s}));
    EXPECT_EQ(listener.questions,
              QStringList{u"1 file sudah ada di folder output. Timpa semua?"_s});
    EXPECT_EQ(run->rows().back().state, State::Waiting);
    ASSERT_TRUE(listener.summary.has_value());
    EXPECT_TRUE(listener.summary->cancelled);
    EXPECT_EQ(listener.summary->text, u"1 selesai, 0 dengan peringatan, 2 gagal, 1 dilewati"_s);
    EXPECT_FALSE(listener.summary->box_text.contains(u"Folder output"_s));
    EXPECT_TRUE(QFileInfo::exists(beside + u"/baik_CBR_720_20260304_050607.mp4"_s));
    EXPECT_EQ(QDir(beside).entryList({u"lambat*"_s}, QDir::Files), QStringList{u"lambat.mp4"_s})
        << "the stopped file left something behind";
}

// The record kept through the run's deps: what ended with a file is known to the next run, which
// converts nothing of it; a result deleted is made again. A folder's own result is left out and
// counted; the same result named is converted.
TEST_F(ExportRunTest, TheRecordSkipsWhatWasConvertedAndAFoldersOwnResultsAreLeftOut) {
    const Probe first = source(u"satu.mp4"_s);
    const Probe second = source(u"dua.mp4"_s);
    Probe own = source(u"hasil_kemarin.mp4"_s);
    own.steadix_result = true;
    std::map<QString, ProbeResult> probes{
        {first.path, first}, {second.path, second}, {own.path, own}};
    for (const char16_t* name : {u"satu.mp4", u"dua.mp4", u"hasil_kemarin.mp4"}) {
        fakes[QString::fromUtf16(name)] = {WRITES};
    }
    const QString record_file = dir.filePath(u"config/selesai.json"_s);
    // A run as a front end makes it: the unread sources, a folder's or named.
    const auto run_once = [&](bool own_named) {
        listener.clear();
        RunDeps deps;
        deps.probe = [&](const QString& path) { return probes.at(path); };
        use_done_record(deps, std::make_shared<DoneRecord>(record_file));
        auto run = make_run(std::move(deps));
        run->add_unread(first.path, {}, true);
        run->add_unread(own.path, {}, !own_named);
        run->add_unread(second.path, {}, true);
        EXPECT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
        drive(*run);
        return run;
    };

    auto run = run_once(false);
    EXPECT_EQ(listener.ended,
              (QStringList{u"satu.mp4: \u2713 Siap stream"_s, u"dua.mp4: \u2713 Siap stream"_s}));
    EXPECT_EQ(listener.started,
              (QStringList{u"satu.mp4: Mengonversi\u2026 \u00B7 file 1 dari 3"_s,
                           u"dua.mp4: Mengonversi\u2026 \u00B7 file 1 dan 2 dari 2"_s}));
    EXPECT_EQ(run->rows().size(), 2u);
    ASSERT_TRUE(listener.summary.has_value());
    EXPECT_EQ(listener.summary->own_results, 1);
    EXPECT_EQ(DoneRecord(record_file).size(), 2);

    ASSERT_TRUE(QFile::remove(output(u"dua"_s)));
    run = run_once(false);
    EXPECT_EQ(listener.ended, (QStringList{u"satu.mp4: \u2713 sudah dikonversi \u2192 "_s +
                                               QFileInfo(output(u"satu"_s)).fileName(),
                                           u"dua.mp4: \u2713 Siap stream"_s}));
    EXPECT_EQ(listener.encoded, QStringList{u"dua.mp4"_s});

    run = run_once(true);
    EXPECT_EQ(listener.encoded, QStringList{u"hasil_kemarin.mp4"_s});
    ASSERT_TRUE(listener.summary.has_value());
    EXPECT_EQ(listener.summary->own_results, 0);
    EXPECT_EQ(listener.summary->counts.done_before, 2);
    EXPECT_EQ(files_out(), (QStringList{u"dua_CBR_720_20260304_050607.mp4"_s,
                                        u"hasil_kemarin_CBR_720_20260304_050607.mp4"_s,
                                        u"satu_CBR_720_20260304_050607.mp4"_s}));
}

// While a list runs, a waiting row can leave it, and the count of files follows; the running
// one stays. A worker's message with no row running changes nothing.
TEST_F(ExportRunTest, AWaitingRowLeavesARunningListAndTheCountFollows) {
    auto run = make_run();
    const int first = run->add(source(u"a.mp4"_s));
    run->add(source(u"b.mp4"_s));
    const int third = run->add(source(u"c.mp4"_s));
    fakes[u"a.mp4"_s] = {HANGS};
    fakes[u"b.mp4"_s] = {WRITES};
    fakes[u"c.mp4"_s] = {WRITES};
    run->on_message(DoneMsg{u"/bukan/dari/sini.mp4"_s});
    EXPECT_TRUE(listener.ended.isEmpty());
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    EXPECT_EQ(run->running_id(), first);
    EXPECT_EQ(run->total(), 3);
    EXPECT_FALSE(run->remove(first)) << "the running row went";
    EXPECT_TRUE(run->remove(third));
    EXPECT_EQ(run->total(), 2);
    EXPECT_EQ(run->running_temps().size(), 1);
    EXPECT_EQ(run->workers().size(), 1u);
    listener.cancel_on_progress = true;
    drive(*run);
    EXPECT_EQ(run->rows().size(), 2u);
    EXPECT_EQ(listener.ended, QStringList{u"a.mp4: dibatalkan"_s});
    EXPECT_EQ(run->rows()[1].state, State::Waiting);
}

// Two encodes at once where the cores allow, and the rows still end as one after the other
// would: a later file that is done first waits for the one before it, a file that fails while
// the other runs is told in its turn, and the names, files, counts and texts are a serial run's.
TEST_F(ExportRunTest, TwoAtOnceEndInTheListsOrder) {
    cores = 64;
    auto run = make_run(held_exports());
    // c has gone, as a file moved away would.
    for (const char16_t* name : {u"a.mp4", u"b.mp4", u"c.mp4", u"d.mp4"}) {
        run->add(source(QString::fromUtf16(name), name != std::u16string_view(u"c.mp4")));
        fakes[QString::fromUtf16(name)] = {WRITES};
    }
    fakes[u"c.mp4"_s] = {SOURCE_GONE};
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    EXPECT_EQ(held_names(), (QStringList{u"a.mp4"_s, u"b.mp4"_s}));
    EXPECT_EQ(listener.started,
              (QStringList{u"a.mp4: Mengonversi\u2026 \u00B7 file 1 dari 4"_s,
                           u"b.mp4: Mengonversi\u2026 \u00B7 file 1 dan 2 dari 4"_s}));

    // b is done first: it waits, and c starts beside a.
    finish(u"b.mp4"_s);
    ASSERT_TRUE(pump(*run));
    EXPECT_TRUE(listener.ended.isEmpty()) << listener.ended.join(u" | "_s).toStdString();
    EXPECT_EQ(run->rows()[1].state, State::Running);
    EXPECT_EQ(held_names(), (QStringList{u"a.mp4"_s, u"b.mp4"_s, u"c.mp4"_s}));
    // c fails while a runs: told after a and b.
    finish(u"c.mp4"_s);
    ASSERT_TRUE(pump(*run));
    EXPECT_TRUE(listener.ended.isEmpty());
    EXPECT_EQ(held_names().size(), 3) << "more than three files ahead of the list's order";
    finish(u"a.mp4"_s);
    ASSERT_TRUE(pump(*run));
    EXPECT_EQ(listener.ended,
              (QStringList{u"a.mp4: \u2713 Siap stream"_s, u"b.mp4: \u2713 Siap stream"_s,
                           u"c.mp4: \u2717 File sumber hilang atau dipindahkan."_s}));
    ASSERT_EQ(held_names().size(), 4);
    finish(u"d.mp4"_s);
    EXPECT_FALSE(pump(*run));
    ASSERT_TRUE(listener.summary.has_value());
    const RunSummary two_at_once = *listener.summary;
    const QStringList ended_two = listener.ended;
    const QStringList states_two = states(*run);
    const QStringList files_two = files_out();

    // The same list one at a time, in a folder of its own.
    QDir(out).removeRecursively();
    listener.clear();
    held.clear();
    cores = 1;
    auto serial = make_run();
    for (const char16_t* name : {u"a.mp4", u"b.mp4", u"c.mp4", u"d.mp4"}) {
        serial->add(source(QString::fromUtf16(name), name != std::u16string_view(u"c.mp4")));
    }
    ASSERT_EQ(serial->start(settings()).kind, ExportRun::Start::Kind::Started);
    drive(*serial);
    ASSERT_TRUE(listener.summary.has_value());
    EXPECT_EQ(listener.ended, ended_two);
    EXPECT_EQ(states(*serial), states_two);
    EXPECT_EQ(files_out(), files_two);
    EXPECT_EQ(files_two.size(), 3);
    EXPECT_EQ(listener.summary->text, two_at_once.text);
    EXPECT_EQ(listener.summary->box_text, two_at_once.box_text);
    EXPECT_EQ(listener.summary->encoded, two_at_once.encoded);
}

// One encode at a time where the cores allow no more: the next file's encode starts the
// moment the file before it is read back, not after.
TEST_F(ExportRunTest, TheNextEncodeStartsWhileTheFileBeforeIsReadBack) {
    auto run = make_run(held_exports());
    run->add(source(u"a.mp4"_s));
    run->add(source(u"b.mp4"_s));
    fakes[u"a.mp4"_s] = {WRITES};
    fakes[u"b.mp4"_s] = {WRITES};
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    EXPECT_EQ(held_names(), QStringList{u"a.mp4"_s}) << "two encodes on one core";
    finish(u"a.mp4"_s);
    // a's messages one by one: b starts at the read-back, while a has not ended.
    bool read_back_seen = false;
    while (auto message = queue->try_take()) {
        const auto* progress = std::get_if<ProgressMsg>(&*message);
        run->on_message(*message);
        if (progress != nullptr && progress->read_back) {
            read_back_seen = true;
            EXPECT_EQ(held_names(), (QStringList{u"a.mp4"_s, u"b.mp4"_s}));
            EXPECT_EQ(run->rows()[0].state, State::Running);
            EXPECT_EQ(listener.started.value(1),
                      u"b.mp4: Mengonversi\u2026 \u00B7 file 1 dan 2 dari 2"_s);
        } else if (!read_back_seen) {
            EXPECT_EQ(held_names(), QStringList{u"a.mp4"_s}) << "b started before a's encode ended";
        }
    }
    EXPECT_TRUE(read_back_seen);
    EXPECT_EQ(listener.ended, QStringList{u"a.mp4: \u2713 Siap stream"_s});
    finish(u"b.mp4"_s);
    EXPECT_FALSE(pump(*run));
    EXPECT_EQ(files_out().size(), 2);
}

// A stop with two running: both workers see it and remove their files; the first row is told
// as stopped and the one beside it waits again, as it would had it not started yet.
TEST_F(ExportRunTest, AStopWithTwoRunningStopsBothAndLeavesNoFile) {
    cores = 64;
    for (const bool held_ends : {false, true}) {
        SCOPED_TRACE(held_ends ? "the second ended before the stop" : "both stopped");
        QDir(out).removeRecursively();
        listener.clear();
        held.clear();
        cancel->clear();
        auto run = make_run(held_exports());
        for (const char16_t* name : {u"a.mp4", u"b.mp4", u"c.mp4"}) {
            run->add(source(QString::fromUtf16(name)));
            fakes[QString::fromUtf16(name)] = {WRITES};
        }
        ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
        ASSERT_EQ(held_names(), (QStringList{u"a.mp4"_s, u"b.mp4"_s}));
        EXPECT_EQ(run->running_temps().size(), 2);
        if (held_ends) {
            finish(u"b.mp4"_s);  // done before the stop: its file is made, and it says so
            ASSERT_TRUE(pump(*run));
            ASSERT_EQ(held_names().size(), 3);
        }
        run->cancel();
        for (const Held& export_ : held) {
            EXPECT_TRUE(export_.flag->is_set()) << "a worker that does not see the stop";
        }
        for (const QString& name : held_names()) {
            if (!held_ends || name != u"b.mp4"_s) {
                finish(name);
            }
        }
        EXPECT_FALSE(pump(*run));
        ASSERT_TRUE(listener.summary.has_value());
        EXPECT_TRUE(listener.summary->cancelled);
        if (held_ends) {
            EXPECT_EQ(states(*run),
                      (QStringList{u"a.mp4: dibatalkan"_s, u"b.mp4: \u2713 Siap stream"_s,
                                   u"c.mp4: menunggu"_s}));
            EXPECT_EQ(files_out(), QStringList{u"b_CBR_720_20260304_050607.mp4"_s});
            EXPECT_EQ(listener.summary->text, u"1 selesai, 0 dengan peringatan, 0 gagal"_s);
        } else {
            EXPECT_EQ(states(*run), (QStringList{u"a.mp4: dibatalkan"_s, u"b.mp4: menunggu"_s,
                                                 u"c.mp4: menunggu"_s}));
            EXPECT_EQ(listener.ended, QStringList{u"a.mp4: dibatalkan"_s});
            EXPECT_TRUE(files_out().isEmpty()) << files_out().join(u", "_s).toStdString();
            EXPECT_EQ(listener.summary->encoded, 1);
        }
    }
}

// The real workers, two at once and stopped in the middle: both end, and neither leaves a
// temporary file behind.
TEST_F(ExportRunTest, AStopReachesBothRealWorkers) {
    cores = 64;
    auto run = make_run();
    for (const char16_t* name : {u"a.mp4", u"b.mp4", u"c.mp4"}) {
        run->add(source(QString::fromUtf16(name)));
        fakes[QString::fromUtf16(name)] = {HANGS};
    }
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    EXPECT_EQ(run->workers().size(), 2u);
    const auto workers = run->workers();
    run->cancel();
    drive(*run);
    for (const auto& worker : workers) {
        EXPECT_TRUE(worker->wait_finished(5000));
    }
    EXPECT_TRUE(files_out().isEmpty()) << files_out().join(u", "_s).toStdString();
    EXPECT_EQ(states(*run),
              (QStringList{u"a.mp4: dibatalkan"_s, u"b.mp4: menunggu"_s, u"c.mp4: menunggu"_s}));
}

// Three sources of one name at once, and a file that takes the first one's name while it
// encodes: every row gets a name of its own, and no file replaces another.
TEST_F(ExportRunTest, FilesThatRunAtOnceNeverShareAName) {
    cores = 64;
    auto run = make_run(held_exports());
    for (const QString& name : {u"x/sama.mp4"_s, u"y/sama.mp4"_s, u"z/sama.mp4"_s}) {
        run->add(source(name));
    }
    fakes[u"sama.mp4"_s] = {WRITES};
    ASSERT_EQ(run->start(settings()).kind, ExportRun::Start::Kind::Started);
    {
        QFile other(output(u"sama"_s));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
    }
    // The second is done first and takes its "(2)"; the first, its name taken, finds the next
    // free one; the third starts beside it and does the same.
    run_export(held[1].prepared, *held[1].flag, held[1].post);
    ASSERT_TRUE(pump(*run));
    run_export(held[0].prepared, *held[0].flag, held[0].post);
    ASSERT_TRUE(pump(*run));
    ASSERT_EQ(held.size(), 3u);
    run_export(held[2].prepared, *held[2].flag, held[2].post);
    EXPECT_FALSE(pump(*run));
    QSet<QString> outputs;
    for (const QueueRow& row : run->rows()) {
        EXPECT_EQ(row.state, State::Ready) << row_state_text(row).toStdString();
        EXPECT_TRUE(QFileInfo::exists(row.output)) << row.output.toStdString();
        outputs.insert(row.output);
    }
    EXPECT_EQ(outputs.size(), 3) << "two rows were given one name";
    EXPECT_EQ(files_out().size(), 4);
    QFile other(output(u"sama"_s));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "someone else's");
}

// The real ffmpeg and ffprobe on three clips: two encodes at once make the same files, with the
// same states and texts, as one after the other. (Long enough for a settled average rate: a
// shorter one varies from run to run more than the band allows.)
TEST_F(ExportRunTest, RealEncodesAtOnceMakeWhatOneAtATimeMakes) {
    const QString clip = test::make_clip(u"queue_6s.mp4"_s,
                                         {.width = 1280, .height = 720, .seconds = 6.0, .fps = 30});
    ASSERT_FALSE(clip.isEmpty());
    const FfmpegEngine real(test::real_ffmpeg(), test::real_ffprobe());
    std::vector<Probe> probes;
    for (const char16_t* name : {u"a.mp4", u"b.mp4", u"c.mp4"}) {
        const QString path = dir.filePath(u"sumber/"_s + QString::fromUtf16(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::copy(clip, path));
        const ProbeResult probe = real.probe(path);
        ASSERT_TRUE(probe.has_value());
        probes.push_back(*probe);
    }
    struct Outcome {
        QStringList ended;
        QStringList started;
        QStringList files;
        QString box;
    };
    const auto convert = [&](int with_cores) {
        cores = with_cores;
        out = dir.filePath(u"keluar_%1"_s.arg(with_cores));
        listener.clear();
        ExportRun run(
            real, listener, [queue = queue](WorkerMessage message) { queue->post(message); },
            cancel);
        for (const Probe& probe : probes) {
            run.add(probe);
        }
        EXPECT_EQ(run.start(settings()).kind, ExportRun::Start::Kind::Started);
        drive(run);
        Outcome outcome{listener.ended, listener.started, {}, {}};
        outcome.files = files_out();
        if (listener.summary) {
            outcome.box = listener.summary->box_text;
            // The box names the folder as the system writes it.
            outcome.box.replace(QDir::toNativeSeparators(out), u"OUT"_s);
            outcome.box.replace(out, u"OUT"_s);
        }
        return outcome;
    };
    const Outcome serial = convert(1);
    const Outcome at_once = convert(64);
    EXPECT_EQ(serial.files.size(), 3);
    EXPECT_EQ(at_once.files, serial.files);
    EXPECT_EQ(at_once.ended, serial.ended) << at_once.ended.join(u" | "_s).toStdString() << "\n"
                                           << serial.ended.join(u" | "_s).toStdString();
    EXPECT_EQ(at_once.box, serial.box);
    EXPECT_TRUE(serial.box.startsWith(u"3 selesai, 0 dengan peringatan, 0 gagal"_s))
        << serial.box.toStdString();
    EXPECT_EQ(at_once.started.value(1), u"b.mp4: Mengonversi\u2026 \u00B7 file 1 dan 2 dari 3"_s);
}

// Where a second encode may start beside one, and what the status line says of the files that
// run at once.
TEST_F(ExportRunTest, ASecondEncodeOnlyWhereTheCoresHoldBoth) {
    struct Case {
        int cores;
        const char16_t* running;
        const char16_t* next;
        bool fits;
    };
    const Case cases[] = {
        {8, u"1080", u"1080", true}, {8, u"720", u"1080", true},   {8, u"720", u"720", true},
        {6, u"720", u"720", false},  {6, u"1080", u"1080", false}, {6, u"1080", u"720", false},
        {4, u"720", u"720", false},  {2, u"720", u"720", false},   {1, u"1080", u"1080", false},
    };
    for (const Case& c : cases) {
        const QString running = QString::fromUtf16(c.running);
        const QString next = QString::fromUtf16(c.next);
        EXPECT_EQ(second_encode_fits(c.cores, running, next), c.fits)
            << c.cores << " cores, " << running.toStdString() << " + " << next.toStdString();
        // Never where one encode of either fills the machine.
        if (c.cores <= encode_busy_cores(running) || c.cores <= encode_busy_cores(next)) {
            EXPECT_FALSE(second_encode_fits(c.cores, running, next));
        }
    }
    const QString status = u"Mengonversi\u2026"_s;
    EXPECT_EQ(list_status_text(status, 2, 5), u"Mengonversi\u2026 \u00B7 file 2 dari 5"_s);
    EXPECT_EQ(list_status_text(status, {2, 3}, 5),
              u"Mengonversi\u2026 \u00B7 file 2 dan 3 dari 5"_s);
    EXPECT_EQ(list_status_text(status, {2, 3, 4}, 5),
              u"Mengonversi\u2026 \u00B7 file 2, 3 dan 4 dari 5"_s);
}
