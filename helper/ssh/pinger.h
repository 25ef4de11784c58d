// The keepalive timer: makes a backend send a ping special at a fixed
// interval, whatever other traffic passes.
#pragma once

struct Conf;
struct Backend;
struct Pinger;

Pinger *pinger_new(Conf *conf, Backend *backend);
void pinger_reconfig(Pinger *pinger, Conf *oldconf, Conf *newconf);
void pinger_free(Pinger *pinger);
