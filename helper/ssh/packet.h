// Packets and the queues that carry them between the framer and the
// protocol layers. Arrival on a queue wakes its consumer through an
// idempotent callback, so nothing is ever handled re-entrantly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/callback.h"
#include "runtime/marshal.h"

struct PacketQueueNode {
    PacketQueueNode *next = nullptr, *prev = nullptr;
    size_t formal_size = 0;
    bool on_free_queue = false;
};

// A received packet; its payload lives in the same allocation, right after
// the record. `src` reads the payload after the type byte.
struct RxPacket : PacketQueueNode {
    int type = 0;
    unsigned long sequence = 0;
    BinarySource src;
    unsigned char *data = nullptr; // the packet's bytes, in place
    size_t maxlen = 0;             // bytes allocated at data
    // Cleared by the framer for channel data alone: those bytes go on to
    // the terminal, a local file or socket in the clear, so a wipe of this
    // transient copy would protect nothing. Every other packet is wiped.
    bool wipe_on_free = true;
};
// A packet able to hold maxlen bytes; ssh_free_pktin wipes (see
// wipe_on_free) and frees.
RxPacket *ssh_new_pktin(size_t maxlen);
// The same packet moved into a larger block (the old one is wiped).
RxPacket *ssh_grow_pktin(RxPacket *pkt, size_t maxlen);
void ssh_free_pktin(RxPacket *pkt);

// A packet being built; a BinarySink appending to its data.
struct TxPacket final : PacketQueueNode, BinarySink {
    size_t prefix = 0; // first byte shown by packet logging
    size_t length = 0;
    int type = 0;
    size_t minlen = 0; // total wire length to pad up to, or 0
    unsigned char *data = nullptr;
    size_t maxlen = 0;
    unsigned downstream_id = 0;
    const char *additional_log_text = nullptr;

    void write(const void *p, size_t n) override;
};
TxPacket *ssh_new_packet();
void ssh_free_pktout(TxPacket *pkt);
// Room for n more bytes at the end; returns where they go.
unsigned char *ssh_pktout_append(TxPacket *pkt, size_t n);

// A circular list around a sentinel. `after` is what makes it a queue of
// RxPacket or of TxPacket (popping a received packet defers its freeing).
struct PacketQueueBase {
    PacketQueueNode end;
    size_t total_size = 0;
    IdempotentCallback *ic = nullptr;
    // Queued when a pop leaves the queue empty (a framer waiting to report
    // the end of its input after the layers have seen everything).
    IdempotentCallback *drained_ic = nullptr;
    PacketQueueNode *(*after)(PacketQueueBase *q, PacketQueueNode *prev, bool pop) = nullptr;

    PacketQueueBase();
    PacketQueueBase(const PacketQueueBase &) = delete;
    PacketQueueBase &operator=(const PacketQueueBase &) = delete;
};
PacketQueueNode *pq_in_after(PacketQueueBase *q, PacketQueueNode *prev, bool pop);
PacketQueueNode *pq_out_after(PacketQueueBase *q, PacketQueueNode *prev, bool pop);
struct PktInQueue : PacketQueueBase {
    PktInQueue() { after = pq_in_after; }
};
struct PktOutQueue : PacketQueueBase {
    PktOutQueue() { after = pq_out_after; }
};

void pq_in_init(PktInQueue *pq);
void pq_out_init(PktOutQueue *pq);
void pq_in_clear(PktInQueue *pq);
void pq_out_clear(PktOutQueue *pq);
void pq_base_push(PacketQueueBase *pq, PacketQueueNode *node);
void pq_base_push_front(PacketQueueBase *pq, PacketQueueNode *node);
void pq_base_concatenate(PacketQueueBase *dest, PacketQueueBase *q1, PacketQueueBase *q2);

inline bool pq_empty(const PacketQueueBase *pq) { return pq->end.next == &pq->end; }
inline void pq_push(PktInQueue *pq, RxPacket *p) { pq_base_push(pq, p); }
inline void pq_push(PktOutQueue *pq, TxPacket *p) { pq_base_push(pq, p); }
inline void pq_push_front(PktInQueue *pq, RxPacket *p) { pq_base_push_front(pq, p); }
inline void pq_push_front(PktOutQueue *pq, TxPacket *p) { pq_base_push_front(pq, p); }
inline RxPacket *pq_after(PktInQueue *pq, PacketQueueNode *prev, bool pop) {
    return static_cast<RxPacket *>(pq->after(pq, prev, pop));
}
inline TxPacket *pq_after(PktOutQueue *pq, PacketQueueNode *prev, bool pop) {
    return static_cast<TxPacket *>(pq->after(pq, prev, pop));
}
inline RxPacket *pq_peek(PktInQueue *pq) { return pq_after(pq, &pq->end, false); }
inline TxPacket *pq_peek(PktOutQueue *pq) { return pq_after(pq, &pq->end, false); }
inline RxPacket *pq_pop(PktInQueue *pq) { return pq_after(pq, &pq->end, true); }
inline TxPacket *pq_pop(PktOutQueue *pq) { return pq_after(pq, &pq->end, true); }
inline void pq_concatenate(PktInQueue *d, PktInQueue *a, PktInQueue *b) {
    pq_base_concatenate(d, a, b);
}
inline void pq_concatenate(PktOutQueue *d, PktOutQueue *a, PktOutQueue *b) {
    pq_base_concatenate(d, a, b);
}

// Frees every received packet popped since the last pass (run from the
// main loop, so a popped packet stays readable until the callback ends).
void pktin_free_queue_callback(void *ctx);

// Packet-log settings of one SSH object, shared by its framers. Passwords
// and other secrets the client sends are always blanked: no setting puts a
// secret into a log file in the clear.
struct PacketLogSettings {
    bool omit_data = false;
    int kexctx = 0, authctx = 0;
};
