// The directives that apply to one host alias of an OpenSSH client
// configuration, turned into that alias's session settings (the session
// helper's keywords) and notes on what could not be carried over.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vendrel {

struct SSHConfigDirective {
    QString keyword; // lower case
    QString value;   // as the line reader left it
    friend bool operator==(const SSHConfigDirective &, const SSHConfigDirective &) = default;
};

struct SSHConfigMapped {
    QMap<QString, QString> settings;
    QStringList unsupported;
};

// `directives` in the order that counts (global ones first, then each
// applicable block's); single-valued directives keep their first value.
// `homePath` is where "~" points. Pure: reads no file.
SSHConfigMapped mapSSHConfigDirectives(const QList<SSHConfigDirective> &directives,
                                       const QString &homePath);

// "~" alone is the home folder, "~/rest" is home + "/rest"; anything
// else, "~name/..." included, stays as written.
QString expandSSHConfigTilde(const QString &value, const QString &homePath);

} // namespace vendrel
