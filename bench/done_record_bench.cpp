// The record of finished results as a run plans with it (a benchmark, not a test: it asserts
// nothing).
//
//   steadix_done_record_bench [RUNS [FILES]]     (RUNS default 7, FILES 500)
//
// FILES small sources and their results in a temporary folder, each result recorded as a run
// records it when the file takes its final name (the time per record is printed). Then, timed
// alternately RUNS times:
//  - plan: the record read from its file and every source looked up (all done);
//  - raw: what no look-up can do without, a stat of every source and every result.
// Prints the medians and their ratio; the aim is a plan well under 1 s (planning a folder of
// 500 files, the record holding 500 earlier results, besides the probes).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "bench_timing.h"
#include "done_record.h"

using namespace Qt::StringLiterals;
using steadix::DoneRecord;
using steadix::DoneSettings;
using steadix::bench::alternate;
using steadix::bench::Timing;

namespace {

constexpr double PLAN_AIM_S = 1.0;

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "done_record_bench: %s\n", why);
    std::exit(1);
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        fail("cannot write a file");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    const int files = argc > 2 ? std::atoi(argv[2]) : 500;
    if (runs < 1 || files < 1) {
        fail("usage: steadix_done_record_bench [RUNS [FILES]]");
    }
    QTemporaryDir temp;
    if (!temp.isValid()) {
        fail("no temporary folder");
    }
    const QDir folder(temp.path());
    folder.mkpath(u"rekaman"_s);
    folder.mkpath(u"hasil"_s);
    const QString record_file = folder.filePath(u"config/selesai.json"_s);
    const DoneSettings settings{u"720"_s, 2.0, true};
    QStringList sources;
    QStringList results;
    for (int i = 0; i < files; ++i) {
        sources << folder.filePath(u"rekaman/%1.MTS"_s.arg(i, 5, 10, QChar(u'0')));
        results << folder.filePath(
            u"hasil/%1_CBR_720_20261217_104345.mp4"_s.arg(i, 5, 10, QChar(u'0')));
        write(sources.last(), QByteArray(100 + i, 's'));
        write(results.last(), QByteArray(50 + i, 'r'));
    }

    DoneRecord writer(record_file);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < files; ++i) {
        if (!writer.record(sources[i], settings, results[i])) {
            fail("a record failed");
        }
    }
    const double record_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6 / files;
    std::printf("record: %.2f ms per result, the record then %lld bytes for %d results\n",
                record_ms, static_cast<long long>(QFileInfo(record_file).size()), files);

    int done = 0;
    qint64 stat_bytes = 0;
    const Timing t = alternate(
        runs,
        [&] {
            const DoneRecord record(record_file);
            done = 0;
            for (const QString& source : sources) {
                done += record.find(source, settings) ? 1 : 0;
            }
        },
        [&] {
            stat_bytes = 0;
            for (int i = 0; i < files; ++i) {
                stat_bytes += QFileInfo(sources[i]).size() + QFileInfo(results[i]).size();
            }
        });
    if (done != files || stat_bytes == 0) {
        fail("the plan did not find every result");
    }
    std::printf("plan of %d sources: median %.1f ms; raw stats: median %.1f ms; ratio %.2f\n",
                files, t.median_a * 1000, t.median_b * 1000, t.median_round_ratio);
    std::printf("aim: plan < %.0f ms: %s\n", PLAN_AIM_S * 1000,
                t.median_a < PLAN_AIM_S ? "met" : "MISSED");
    return 0;
}
