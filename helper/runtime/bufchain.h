// bufchain: a first-in first-out byte queue of chained blocks. Adding bytes
// can wake an idempotent callback of the event loop.
#pragma once

#include <cstddef>

#include "marshal.h"

struct IdempotentCallback;
using bufchain_queue_fn = void (*)(IdempotentCallback *ic);

struct bufchain_granule;

struct bufchain {
    bufchain_granule *head = nullptr, *tail = nullptr;
    size_t buffersize = 0;
    bufchain_queue_fn queue_idempotent_callback = nullptr;
    IdempotentCallback *ic = nullptr;
    // Cleared for a queue of bytes exactly as the network carried them
    // (an SSH-2 connection's raw input: ciphertext, and key exchange in
    // the clear before it), which are no secret; every other queue wipes.
    bool wipe = true;
};

// The header of one block; the data area follows it in the same allocation.
struct bufchain_granule {
    bufchain_granule *next;
    char *bufpos, *bufend, *bufmax;
};

void bufchain_init(bufchain *ch);
void bufchain_clear(bufchain *ch);
size_t bufchain_size(bufchain *ch);
void bufchain_set_callback_inner(bufchain *ch, IdempotentCallback *ic,
                                 bufchain_queue_fn queue_fn);
void bufchain_add(bufchain *ch, const void *data, size_t len);
ptrlen bufchain_prefix(bufchain *ch);
void bufchain_consume(bufchain *ch, size_t len);
void bufchain_fetch(bufchain *ch, void *data, size_t len);
void bufchain_fetch_consume(bufchain *ch, void *data, size_t len);
bool bufchain_try_fetch(bufchain *ch, void *data, size_t len);
bool bufchain_try_consume(bufchain *ch, size_t len);
bool bufchain_try_fetch_consume(bufchain *ch, void *data, size_t len);
size_t bufchain_fetch_consume_up_to(bufchain *ch, void *data, size_t len);
// The first blocks' contents, at most `max` of them, for one gathering
// write; returns how many were stored.
size_t bufchain_prefixes(bufchain *ch, ptrlen *out, size_t max);
// Room for at least `min` bytes straight after the queued ones, in one
// run (a new block of `want` bytes, at least `min`, when the last block
// lacks it); returns its start and stores its length in `room`. Bytes
// written there join the queue with bufchain_commit, which wakes the
// callback as bufchain_add does; a reader can so fill the queue itself.
char *bufchain_tail_room(bufchain *ch, size_t min, size_t want, size_t *room);
void bufchain_commit(bufchain *ch, size_t len);
// Overwrites `len` queued bytes starting `offset` bytes from the front;
// they must all be queued.
void bufchain_overwrite(bufchain *ch, size_t offset, const void *data, size_t len);
