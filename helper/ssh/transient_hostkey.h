// Host keys a server proved during GSSAPI key exchanges, kept so that a
// later key exchange without GSSAPI can be compared with them.
#pragma once

#include <memory>
#include "runtime/memory.h"

struct keyalg;
struct keyobj;
struct ssh_transient_hostkey_cache;

ssh_transient_hostkey_cache *ssh_transient_hostkey_cache_new();
void ssh_transient_hostkey_cache_free(ssh_transient_hostkey_cache *thc);
using ssh_transient_hostkey_cache_deleter = free_with<ssh_transient_hostkey_cache_free>;
using ssh_transient_hostkey_cache_ptr =
    std::unique_ptr<ssh_transient_hostkey_cache, ssh_transient_hostkey_cache_deleter>;
void ssh_transient_hostkey_cache_add(ssh_transient_hostkey_cache *thc, keyobj *key);
bool ssh_transient_hostkey_cache_verify(ssh_transient_hostkey_cache *thc, keyobj *key);
bool ssh_transient_hostkey_cache_has(ssh_transient_hostkey_cache *thc, const keyalg *alg);
bool ssh_transient_hostkey_cache_non_empty(ssh_transient_hostkey_cache *thc);
