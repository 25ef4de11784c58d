/*
 * Keeps a byte queue as a linked list of heap blocks, each a header followed by its data. Bytes
 * enter at the tail, either copied in or written into reserved room and then committed; they leave
 * at the head, where a block is released once it is drained. The size field must equal the sum of
 * bufend - bufpos over the blocks, and head and tail are null together. Fetching copies without
 * removing, so a reader consumes separately or uses a combined call.
 */
#include "bufchain.h"

#include <algorithm>
#include <cstring>

#include "memory.h"

// Counts the header too. It lets many small additions share one block.
static constexpr size_t BUFFER_MIN_GRANULE = 512;

// Adding and committing test ic first, so a queue without a callback never gets here.
static void uninitialised_queue_idempotent_callback(IdempotentCallback *) {
    vn_unreachable("bufchain callback used while uninitialised");
}

void bufchain_init(bufchain *ch) {
    ch->head = ch->tail = nullptr;
    ch->buffersize = 0;
    ch->ic = nullptr;
    ch->queue_idempotent_callback = uninitialised_queue_idempotent_callback;
    ch->wipe = true;
}

// Queued bytes can be typed passwords: a released block is wiped, header
// and every byte that was ever queued in it, before it goes back to the
// allocator. Room past the last byte queued never held any.
static void release_granule(const bufchain *ch, bufchain_granule *b) {
    if (ch->wipe)
        smemclr(b, size_t(b->bufend - reinterpret_cast<char *>(b)));
    safefree(b);
}

void bufchain_clear(bufchain *ch) {
    bufchain_granule *b;
    while ((b = ch->head) != nullptr) {
        // The link lies inside the block, so it has to be read before the release.
        ch->head = b->next;
        release_granule(ch, b);
    }
    ch->tail = nullptr;
    ch->buffersize = 0;
}

size_t bufchain_size(bufchain *ch) { return ch->buffersize; }

void bufchain_set_callback_inner(bufchain *ch, IdempotentCallback *ic,
                                 bufchain_queue_fn queue_fn) {
    ch->queue_idempotent_callback = queue_fn;
    ch->ic = ic;
}

// A new empty block of `grainlen` bytes (header included) at the tail.
static void append_granule(bufchain *ch, size_t grainlen) {
    char *mem = static_cast<char *>(safemalloc(grainlen, 1, 0));
    auto *newbuf = reinterpret_cast<bufchain_granule *>(mem);
    newbuf->bufpos = newbuf->bufend = mem + sizeof(bufchain_granule);
    newbuf->bufmax = mem + grainlen;
    newbuf->next = nullptr;
    if (ch->tail)
        ch->tail->next = newbuf;
    else
        ch->head = newbuf;
    ch->tail = newbuf;
}

void bufchain_add(bufchain *ch, const void *vdata, size_t len) {
    const char *data = static_cast<const char *>(vdata);
    if (len == 0)
        return;
    ch->buffersize += len;

    // Takes at most two passes with copying: fill the tail, then one new block big enough for the
    // rest. With 10 bytes free and 1000 to add, 10 are copied, a block with room for 990 is
    // appended, and the second pass fills it.
    while (len > 0) {
        if (ch->tail && ch->tail->bufend < ch->tail->bufmax) {
            size_t copylen = std::min(len, size_t(ch->tail->bufmax - ch->tail->bufend));
            memcpy(ch->tail->bufend, data, copylen);
            data += copylen;
            len -= copylen;
            ch->tail->bufend += copylen;
        }
        if (len > 0)
            append_granule(ch, std::max(sizeof(bufchain_granule) + len, BUFFER_MIN_GRANULE));
    }

    if (ch->ic)
        ch->queue_idempotent_callback(ch->ic);
}

// The room is not counted until it is committed. Until then an addition would use the same room,
// and consuming the last queued byte would release the block under the caller's pointer.
char *bufchain_tail_room(bufchain *ch, size_t min, size_t want, size_t *room) {
    if (!ch->tail || size_t(ch->tail->bufmax - ch->tail->bufend) < min)
        append_granule(ch, sizeof(bufchain_granule) + std::max(min, want));
    *room = size_t(ch->tail->bufmax - ch->tail->bufend);
    return ch->tail->bufend;
}

void bufchain_commit(bufchain *ch, size_t len) {
    if (len == 0)
        return;
    vn_assert(ch->tail && len <= size_t(ch->tail->bufmax - ch->tail->bufend));
    ch->tail->bufend += len;
    ch->buffersize += len;
    if (ch->ic)
        ch->queue_idempotent_callback(ch->ic);
}

// Shows the front block alone, so the result may be shorter than the queue. It points into the
// block and dies with it once consumed. The queue must not be empty.
ptrlen bufchain_prefix(bufchain *ch) {
    vn_assert(ch->head);
    return make_ptrlen(ch->head->bufpos, size_t(ch->head->bufend - ch->head->bufpos));
}

void bufchain_consume(bufchain *ch, size_t len) {
    vn_assert(ch->buffersize >= len);
    while (len > 0) {
        vn_assert(ch->head != nullptr);
        size_t remlen = size_t(ch->head->bufend - ch->head->bufpos);
        // An exact fit also releases the block, so no drained block stays at the head. A block
        // that was reserved but never filled has length 0 and is dropped on the way to the next.
        if (len >= remlen) {
            bufchain_granule *tmp = ch->head;
            ch->head = tmp->next;
            if (!ch->head)
                ch->tail = nullptr;
            release_granule(ch, tmp);
            ch->buffersize -= remlen;
            len -= remlen;
        } else {
            ch->head->bufpos += len;
            ch->buffersize -= len;
            len = 0;
        }
    }
}

void bufchain_fetch(bufchain *ch, void *vdata, size_t len) {
    vn_assert(ch->buffersize >= len);
    char *data = static_cast<char *>(vdata);
    // The assertion above guarantees enough bytes in the chain, so b cannot become null while len
    // is above 0.
    for (bufchain_granule *b = ch->head; len > 0; b = b->next) {
        size_t remlen = std::min(len, size_t(b->bufend - b->bufpos));
        memcpy(data, b->bufpos, remlen);
        data += remlen;
        len -= remlen;
    }
}

void bufchain_fetch_consume(bufchain *ch, void *data, size_t len) {
    bufchain_fetch(ch, data, len);
    bufchain_consume(ch, len);
}

bool bufchain_try_fetch(bufchain *ch, void *data, size_t len) {
    if (ch->buffersize < len)
        return false;
    bufchain_fetch(ch, data, len);
    return true;
}

bool bufchain_try_consume(bufchain *ch, size_t len) {
    if (ch->buffersize < len)
        return false;
    bufchain_consume(ch, len);
    return true;
}

bool bufchain_try_fetch_consume(bufchain *ch, void *data, size_t len) {
    if (ch->buffersize < len)
        return false;
    bufchain_fetch_consume(ch, data, len);
    return true;
}

size_t bufchain_fetch_consume_up_to(bufchain *ch, void *data, size_t len) {
    // An empty queue gives 0 and leaves the caller's buffer untouched.
    len = std::min(len, ch->buffersize);
    if (len)
        bufchain_fetch_consume(ch, data, len);
    return len;
}

size_t bufchain_prefixes(bufchain *ch, ptrlen *out, size_t max) {
    size_t n = 0;
    for (bufchain_granule *b = ch->head; b && n < max; b = b->next)
        if (b->bufend > b->bufpos)
            out[n++] = make_ptrlen(b->bufpos, size_t(b->bufend - b->bufpos));
    return n;
}

void bufchain_overwrite(bufchain *ch, size_t offset, const void *vdata, size_t len) {
    // Written as two comparisons because offset + len could wrap round.
    vn_assert(offset <= ch->buffersize && len <= ch->buffersize - offset);
    const char *data = static_cast<const char *>(vdata);
    for (bufchain_granule *b = ch->head; len > 0; b = b->next) {
        size_t here = size_t(b->bufend - b->bufpos);
        // With blocks of 4 and 6 bytes, offset 5 and length 3, the first block is skipped, offset
        // becomes 1, and bytes 1 to 3 of the second are replaced.
        if (offset >= here) {
            offset -= here;
            continue;
        }
        size_t n = std::min(len, here - offset);
        memcpy(b->bufpos + offset, data, n);
        data += n;
        len -= n;
        offset = 0;
    }
}

void bufchain_sink::write(const void *data, size_t len) { bufchain_add(ch, data, len); }
void bufchain_sink_init(bufchain_sink *sink, bufchain *ch) { sink->ch = ch; }
