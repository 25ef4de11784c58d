// Running outside tools from an application test (ssh-keygen, python3), and
// this run's value of a named test secret.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/base/secret.h"

namespace vendrel::test {

struct ToolRun {
    QByteArray out;
    QByteArray err;
    int code = -1; // -1 when it did not finish in time or crashed
};
ToolRun runTool(const QString &program, const QStringList &args);

// This run's value of a named secret from tests/support/test_secrets.py (the
// secrets scan looks for it afterwards).
Secret testSecret(const char *name);

} // namespace vendrel::test
