#include "child_process.h"

#include <QProcess>

namespace steadix {

void prepare_child(QProcess& process) {
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    constexpr unsigned long CREATE_NO_WINDOW_FLAG = 0x08000000UL;
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW_FLAG; });
#endif
}

}  // namespace steadix
