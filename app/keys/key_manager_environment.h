// The three models every key-manager sheet and the SSH Keys page work
// over: the saved sessions, the registry that opens the hidden command
// connections, and the managed keys. All are held weakly: a sheet left
// open while its window closes must not keep them alive.
#pragma once

#include <QPointer>

#include "app/keys/model/key_library.h"
#include "app/library/model/session_library.h"
#include "app/terminal/connections.h"

namespace vendrel {

struct KeyManagerEnvironment {
    QPointer<SessionLibrary> library;
    QPointer<Connections> connections;
    QPointer<KeyLibrary> keys;
};

} // namespace vendrel
