// Not a test: one of two processes that record results in one file at the same time, for the
// test of two writers.
//
//   steadix_done_record_writer RECORD FOLDER PREFIX COUNT
//
// Makes COUNT sources and results in FOLDER named after PREFIX and records each; the exit
// status is the number of records that failed.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "done_record.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        return 100;
    }
    const QString record_file = args.at(1);
    const QDir folder(args.at(2));
    const QString prefix = args.at(3);
    const int count = args.at(4).toInt();
    steadix::DoneRecord record(record_file);
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1-%2").arg(prefix).arg(i);
        const QString source = folder.filePath(name + QStringLiteral(".MTS"));
        const QString result = folder.filePath(name + QStringLiteral(".mp4"));
        for (const QString& path : {source, result}) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(name.toUtf8()) < 0) {
                return 101;
            }
        }
        if (!record.record(source, {QStringLiteral("720"), 2.0, true}, result)) {
            ++failed;
        }
    }
    return failed;
}
