// The questions put to the user before a connection goes on: whether to
// trust a host key, and whether to accept an algorithm below the warning
// line. Each returns the seat's reply (normally pending, with the final
// answer through the callback).
#pragma once

#include "runtime/seat.h"

struct Conf;
struct keyobj;

SeatPromptReply verify_ssh_host_key(Seat *seat, Conf *conf, const char *host, int port,
                                    keyobj *key, const char *keytype, char *keystr,
                                    const char *keydisp, char **fingerprints, int ca_count,
                                    seat_reply_fn_t callback, void *ctx);

enum WeakCryptoReason { WCR_BELOW_THRESHOLD = 0, WCR_TERRAPIN = 1, WCR_TERRAPIN_AVOIDABLE = 2 };
SeatPromptReply confirm_weak_crypto_primitive(Seat *seat, const char *algtype,
                                              const char *algname, seat_reply_fn_t callback,
                                              void *ctx, WeakCryptoReason reason);

// The first cached host-key type is below the warning line while the
// server also offers better types that are not cached.
SeatPromptReply confirm_weak_cached_hostkey(Seat *seat, const char *algname,
                                            const char *const *betteralgs, size_t nbetter,
                                            seat_reply_fn_t callback, void *ctx);
