// Where the running program was installed from, which decides whether an
// update can be installed in place.
#pragma once

#include <QString>

namespace vendrel {

struct InstallLocation {
    enum class Kind {
        // A tree the user owns, <root>/{bin,libexec,share} with
        // <root>/manifest.json, in a folder the user can write: the
        // installer can stage beside it and swap it by rename.
        SelfUpdatable,
        // Installed by the package manager under /usr: dpkg owns those
        // files, so the update is only offered for download.
        Package,
        Other,
    };
    Kind kind = Kind::Other;
    QString root;

    // From the folder that holds the running program (…/bin).
    static InstallLocation detect(const QString &programDir);
};

} // namespace vendrel
