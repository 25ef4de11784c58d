#include "app/keys/server_command_run.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace vendrel {

TerminalController *runServerCommand(Connections *connections, const SavedSession &target,
                                     const QString &command, const QString &marker,
                                     Connections::CommandCompletion completion) {
    if (!connections) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [completion = std::move(completion)] {
            if (completion)
                completion(false, QCoreApplication::translate("vendrel::Connections", "No session library"));
        }, Qt::QueuedConnection);
        return nullptr;
    }
    return connections->runCommand(target, command, marker, std::move(completion));
}

ExecDialogs::ExecDialogs(TerminalController *controller, QWidget *over)
    : RequestSheets(controller, [o = QPointer<QWidget>(over)] { return o.data(); }, defaultSheetMakers(), over) {}

} // namespace vendrel
