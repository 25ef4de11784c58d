/*
 * Holds one process-wide maker, which registration replaces and the factory calls.
 */
#include "app/terminal/model/terminal_sftp_model.h"

namespace vendrel {

namespace {

TerminalSftpModelMaker &maker() {
    // Built on first use, so registration works even during another file's static initialisation.
    static TerminalSftpModelMaker m;
    return m;
}

} // namespace

void setTerminalSftpModelMaker(TerminalSftpModelMaker m) { maker() = std::move(m); }

std::unique_ptr<TerminalSftpModel> makeTerminalSftpModel(const QMap<QString, QString> &helperMap,
                                                         const QString &title) {
    if (!maker())
        return nullptr;
    return maker()(helperMap, title);
}

} // namespace vendrel
