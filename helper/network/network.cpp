#include "network.h"

// Sockets are created on demand by the backends; there is no process-wide
// resolver or socket state to prepare yet.
void sk_init() {}
