// Saves N sessions into the session library of the current XDG folders,
// through the library itself, so the cold-start benchmark starts vendrel
// over a store written as the application writes it.
//
//   seed_sessions COUNT
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>

#include "app/library/model/session_library.h"
#include "core/sessions/session_store.h"
#include "core/settings/preferences.h"

using namespace vendrel;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_sessions COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    Preferences preferences(Preferences::defaultFilePath());
    SessionStore store(SessionStore::defaultRoot());
    SessionLibrary library(store, preferences);
    for (int i = 0; i < count; ++i) {
        SettingsMap settings{{QStringLiteral("HostName"), QStringLiteral("host%1.example.net").arg(i)},
                             {QStringLiteral("UserName"), QStringLiteral("deploy")}};
        library.save(SavedSession(QUuid::createUuid(), QStringLiteral("Server %1").arg(i),
                                  QStringLiteral("Folder %1").arg(i % 25), settings));
    }
    std::printf("%lld sessions\n", static_cast<long long>(library.sessions().size()));
    return library.sessions().size() >= count ? 0 : 1;
}
