// The keepalive timer: makes a backend send SPECIAL_PING at a fixed
// interval (the PingInterval setting, in seconds; 0 is off).
#pragma once

#include "runtime/memory.h"

struct Conf;
struct Backend;
struct Pinger;

Pinger *pinger_new(Conf *conf, Backend *backend);
void pinger_reconfig(Pinger *pinger, Conf *oldconf, Conf *newconf);
void pinger_free(Pinger *pinger);
using pinger_ptr = std::unique_ptr<Pinger, free_with<pinger_free>>;
