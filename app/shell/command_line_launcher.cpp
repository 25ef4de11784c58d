/*
 * Turns a raw argument list into at most one opened connection. launch() sends the list through
 * filterSystemArguments and then absoluteFileArguments before the parser sees it, and stops at the
 * first stage that leaves nothing to open. launchIfNeeded() puts a once-only guard in front of it,
 * while launch() can run any number of times and neither reads nor sets that guard.
 */
#include "app/shell/command_line_launcher.h"

#include <QCoreApplication>
#include <QDir>

#include "app/library/model/session_library.h"
#include "app/terminal/connections.h"
#include "core/base/zarvo_command_line.h"

namespace vendrel {

QStringList filterSystemArguments(const QStringList &arguments) {
    QStringList kept;
    bool dropNext = false;
    for (const QString &argument : arguments) {
        if (dropNext) {
            dropNext = false;
            continue;
        }
        if (argument.startsWith(u"-psn_"))
            continue;
        // The following argument goes unseen, whatever it looks like: "-NSx", "-load", "name"
        // keeps only "name".
        if (argument.startsWith(u"-NS") || argument.startsWith(u"-Apple")) {
            dropNext = true;
            continue;
        }
        kept.append(argument);
    }
    return kept;
}

QStringList absoluteFileArguments(const QStringList &arguments, const QString &workingDirectory) {
    static const QStringList fileOptions = {QStringLiteral("-i"), QStringLiteral("-cert"), QStringLiteral("-m"),
                                            QStringLiteral("-sessionlog")};
    QStringList out = arguments;
    const QDir base(workingDirectory);
    // Stopping one short of the end leaves an option without a value as it is, for the parser to
    // judge.
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        if (!fileOptions.contains(out[i]))
            continue;
        // Stepping onto the value keeps it from being read as an option itself: in "-i -m key" the
        // "-m" is the file and "key" stays untouched.
        ++i;
        // An empty value stays empty, as resolving it would give the folder itself. From /home/u,
        // "keys/../id" becomes /home/u/id.
        if (!out[i].isEmpty() && QDir::isRelativePath(out[i]))
            out[i] = QDir::cleanPath(base.absoluteFilePath(out[i]));
    }
    return out;
}

CommandLineLauncher::CommandLineLauncher(SessionLibrary &library, Connections &connections,
                                         std::function<void()> showLibrary)
    : library_(library), connections_(connections), showLibrary_(std::move(showLibrary)) {}

void CommandLineLauncher::launchIfNeeded(const QStringList &arguments, const QString &workingDirectory) {
    if (handled_)
        return;
    // Set before launching, so an empty or invalid command line uses up the one run too.
    handled_ = true;
    launch(arguments, workingDirectory);
}

void CommandLineLauncher::launch(const QStringList &arguments, const QString &workingDirectory) {
    const QStringList rest = filterSystemArguments(arguments);
    if (rest.isEmpty())
        return;
    const auto parsed = ZarvoCommandLine::parse(absoluteFileArguments(rest, workingDirectory));
    if (const auto *error = std::get_if<ZarvoCommandLine::ParseError>(&parsed)) {
        library_.setLastError(QCoreApplication::translate("Shell", "Invalid command-line arguments: ") +
                              error->toString());
        return;
    }
    const auto &line = std::get<ZarvoCommandLine>(parsed);
    if (!line.hasTarget())
        return;
    const auto request = library_.request(line);
    if (!request)
        return;
    if (showLibrary_)
        showLibrary_();
    connections_.open(*request);
}

} // namespace vendrel
