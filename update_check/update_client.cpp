/*
 * Runs the update check in a separate helper program, reads the catalogue body from its standard
 * output, then parses it. update_helper_path names the helper inside a folder.
 * check_update_in_helper passes its options as command-line flags and polls the output against one
 * deadline. It kills the helper when the output passes the cap or time runs out, and only a normal
 * exit with code 0 lets the body reach parse_catalogue.
 */
#include "update_client.h"

#include "child_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>

namespace steadix {

QString update_helper_path(const QString& dir) {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("steadix_update_check.exe");
#else
    const QString name = QStringLiteral("steadix_update_check");
#endif
    return QDir(dir).filePath(name);
}

std::optional<UpdateInfo> check_update_in_helper(const QString& helper, int current_version_code,
                                                 const QString& app_id,
                                                 const UpdateHelperOptions& options) {
    if (!QFileInfo(helper).isFile()) {
        return std::nullopt;
    }
    QStringList args;
    if (!options.catalogue_url.isEmpty()) {
        args << QStringLiteral("--catalogue") << options.catalogue_url;
    }
    if (!options.authority_file.isEmpty()) {
        args << QStringLiteral("--trust") << options.authority_file;
    }

    QProcess process;
    prepare_child(process);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(helper, args, QIODevice::ReadOnly);
    // Starting gets its own wait of timeout_ms; the reading clock begins only once the child runs.
    if (!process.waitForStarted(options.timeout_ms)) {
        return std::nullopt;
    }
    adopt_child(process);

    // Kills the helper and waits up to 5 s for it to end; returning nullopt means no update.
    const auto give_up = [&process] {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    };
    QElapsedTimer clock;
    clock.start();
    QByteArray body;
    for (;;) {
        // Read before checking the state, so output written just before the helper exits is still
        // collected.
        body += process.readAllStandardOutput();
        // The helper keeps to the cap itself; this only guards against a program gone wrong.
        if (body.size() > MAX_CATALOGUE_BYTES) {
            return give_up();
        }
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        const qint64 left = options.timeout_ms - clock.elapsed();
        if (left <= 0) {
            return give_up();
        }
        // With timeout_ms 75000 and 74500 ms elapsed, left is 500, so this slice waits 500 ms.
        const int slice = static_cast<int>(std::min<qint64>(left, 1000));
        // No more to read but still running (its output closed): wait for the end instead.
        if (!process.waitForReadyRead(slice) && process.state() != QProcess::NotRunning) {
            process.waitForFinished(slice);
        }
    }
    // A crash, or exit code 1 or 2 from the helper, yields no update even if some output arrived.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return parse_catalogue(body, current_version_code, app_id);
}

}  // namespace steadix
