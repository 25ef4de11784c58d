/*
 * Runs an outside program to its end and gathers its output, and uses that to ask a Python module
 * for a named secret.
 */
#include "tests/support/qt/test_tools.h"

#include <QProcess>

namespace vendrel::test {

ToolRun runTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    // A program that fails to start or overruns two minutes leaves the result at its defaults:
    // empty output and code -1.
    if (p.waitForFinished(120000)) {
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    return r;
}

// The name is pasted into a quoted Python literal, so it must hold no quotes or backslashes.
Secret testSecret(const char *name) {
    ToolRun r = runTool(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import sys; sys.path.insert(0, '%1'); import test_secrets; "
                                        "sys.stdout.write(test_secrets.get('%2'))")
                             .arg(QStringLiteral(VN_SOURCE_DIR "/tests/support"), QLatin1String(name))});
    Secret s(std::string_view(r.out.constData(), std::size_t(r.out.size())));
    wipe(r.out);
    return s;
}

} // namespace vendrel::test
