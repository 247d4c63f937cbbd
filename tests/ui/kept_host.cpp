// Stands in for the program where a test must see what a crash leaves: the real window, on the
// real tools, keeps its list in KEPT_FILE, lists the VIDEOs, exports them to OUT, and once the
// second one is converting ends at once, as a crash or a power cut ends it: no close, nothing
// more written. Usage: steadix_kept_host KEPT_FILE OUT VIDEO VIDEO...
// Exit status 3 once it ended so; 1 when the second file never started; 2 for a wrong call.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "scripted_dialogs.h"
#include "steadix_app.h"
#include "test_media.h"
#include "test_process_setup.h"
#include "theme.h"

int main(int argc, char** argv) {
    const steadix::test::TestProcessSetup setup;
    QApplication application(argc, argv);
    steadix::apply_theme(application);
    const QStringList args = QApplication::arguments();
    if (args.size() < 5) {
        return 2;
    }
    auto dialogs = std::make_shared<steadix::test::ScriptedDialogs>();
    steadix::AppDeps deps;
    deps.cores = 1;  // one encode at a time, whatever the machine
    deps.dialogs = dialogs;
    deps.update_checker = [] { return std::optional<steadix::UpdateInfo>(); };
    deps.make_engine = [] {
        return steadix::FfmpegEngine(steadix::test::real_ffmpeg(), steadix::test::real_ffprobe());
    };
    deps.settings_file = setup.config_dir() + QStringLiteral("/Steadix.ini");
    deps.kept_file = args[1];
    auto window = std::make_unique<steadix::SteadixApp>(deps);
    window->show();
    window->_offer_kept_list();
    dialogs->picks.push_back(args.mid(3));
    window->_pick_video();
    const QDeadlineTimer deadline(60000);
    bool exporting = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto& rows = window->rows;
        if (!exporting && !window->probing) {
            exporting = true;
            dialogs->folders.push_back(args[2]);
            window->_pick_out_dir();
            window->_open_export();
        } else if (rows.size() >= 2 && rows[0].finished() &&
                   rows[1].state == steadix::QueueRow::State::Running) {
            // The first told finished: the next file may start while the first is read back.
            std::_Exit(3);
        }
        if (deadline.hasExpired()) {
            QApplication::exit(1);
        }
    });
    poll.start(20);
    return QApplication::exec();
}
