// Packet records and the packet queues.
#include <cstring>
#include <new>

#include "runtime/memory.h"
#include "ssh/packet.h"

// ---------------------------------------------------------------------------
// Packets

RxPacket *ssh_new_pktin(size_t maxlen) {
    // The record is built by placement new at the start of a raw block, so it must be released
    // with ssh_free_pktin, never with delete.
    void *block = safemalloc(sizeof(RxPacket) + maxlen, 1, 0);
    auto *pkt = new (block) RxPacket;
    pkt->data = reinterpret_cast<unsigned char *>(pkt + 1);
    pkt->maxlen = maxlen;
    return pkt;
}

// The caller must go on with the returned pointer, as the old packet is freed when it has to grow.
// Type, sequence and bytes are carried over; src, formal_size, wipe_on_free and the queue links
// start afresh, so the packet must not be on a queue.
RxPacket *ssh_grow_pktin(RxPacket *pkt, size_t maxlen) {
    if (maxlen <= pkt->maxlen)
        return pkt;
    RxPacket *n = ssh_new_pktin(maxlen);
    n->type = pkt->type;
    n->sequence = pkt->sequence;
    // The packet keeps no count of the bytes filled so far, so the whole old capacity is copied.
    memcpy(n->data, pkt->data, pkt->maxlen);
    ssh_free_pktin(pkt);
    return n;
}

void ssh_free_pktin(RxPacket *pkt) {
    // Size and flag are read now because the record's fields may not be used after its destructor
    // has run.
    size_t total = sizeof(RxPacket) + pkt->maxlen;
    const bool wipe = pkt->wipe_on_free;
    pkt->~RxPacket();
    // The payload was decrypted in place: wipe all of it, unless it was
    // channel data that is handed on in the clear anyway.
    if (wipe)
        smemclr(pkt, total);
    safefree(pkt);
}

// p must not point into this packet's own data: growing frees the old block before the copy is
// made.
void TxPacket::write(const void *p, size_t n) {
    memcpy(ssh_pktout_append(this, n), p, n);
}

unsigned char *ssh_pktout_append(TxPacket *pkt, size_t n) {
    if (pkt->length + n > pkt->maxlen) {
        // A quarter more than needed plus 256, so that small appends rarely reallocate: 100 bytes
        // into an empty packet allocate 381. The old block is wiped before it is freed, so
        // outgrown copies leave no contents behind.
        size_t newmax = (pkt->length + n) * 5 / 4 + 256;
        auto *nd = static_cast<unsigned char *>(safemalloc(newmax, 1, 0));
        if (pkt->data) {
            memcpy(nd, pkt->data, pkt->length);
            smemclr(pkt->data, pkt->maxlen);
            safefree(pkt->data);
        }
        pkt->data = nd;
        pkt->maxlen = newmax;
    }
    unsigned char *at = pkt->data + pkt->length;
    // The n bytes count at once, though the caller has yet to fill them, and the returned pointer
    // holds only until the next append that grows the packet. formal_size follows the length, so
    // appending to a queued packet would upset the queue's total.
    pkt->length += n;
    pkt->formal_size = pkt->length;
    return at;
}

TxPacket *ssh_new_packet() { return new TxPacket; }

void ssh_free_pktout(TxPacket *pkt) {
    if (pkt->data) {
        smemclr(pkt->data, pkt->maxlen);
        safefree(pkt->data);
    }
    delete pkt;
}

// ---------------------------------------------------------------------------
// The free list of popped received packets

namespace {

PacketQueueNode pktin_freeq_head = {&pktin_freeq_head, &pktin_freeq_head, 0, true};
IdempotentCallback ic_pktin_free = {pktin_free_queue_callback, nullptr, false};

// Null links mark a node as being on no list, which the push functions assert.
void unlink_node(PacketQueueNode *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

// Before a list's sentinel means at its tail; before its first node means at its front.
void link_before(PacketQueueNode *node, PacketQueueNode *at) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

// A popped packet pushed again leaves the free list first.
void take_off_free_queue(PacketQueueNode *node) {
    // Without this the pending callback would free a packet that is in use on a queue again.
    if (node->on_free_queue) {
        unlink_node(node);
        node->on_free_queue = false;
    }
}

} // namespace

void pktin_free_queue_callback(void *) {
    while (pktin_freeq_head.next != &pktin_freeq_head) {
        PacketQueueNode *node = pktin_freeq_head.next;
        unlink_node(node);
        ssh_free_pktin(static_cast<RxPacket *>(node));
    }
    ic_pktin_free.queued = false;
}

// ---------------------------------------------------------------------------
// Queues

PacketQueueBase::PacketQueueBase() {
    end.next = end.prev = &end;
}

// Only resets the links and the total: packets still queued would be lost, so the queue must be
// empty. The callbacks ic and drained_ic are kept.
void pq_in_init(PktInQueue *pq) {
    pq->end.next = pq->end.prev = &pq->end;
    pq->total_size = 0;
    pq->after = pq_in_after;
}

void pq_out_init(PktOutQueue *pq) {
    pq->end.next = pq->end.prev = &pq->end;
    pq->total_size = 0;
    pq->after = pq_out_after;
}

void pq_base_push(PacketQueueBase *pq, PacketQueueNode *node) {
    take_off_free_queue(node);
    vn_assert(!node->next && !node->prev);
    link_before(node, &pq->end);
    pq->total_size += node->formal_size;
    if (pq->ic)
        queue_idempotent_callback(pq->ic);
}

void pq_base_push_front(PacketQueueBase *pq, PacketQueueNode *node) {
    take_off_free_queue(node);
    vn_assert(!node->next && !node->prev);
    // On an empty queue end.next is the sentinel itself, so this does the same as a push at the
    // back.
    link_before(node, pq->end.next);
    pq->total_size += node->formal_size;
    if (pq->ic)
        queue_idempotent_callback(pq->ic);
}

namespace {

// With prev at the sentinel this looks at the first node, with another node at the one after it.
// prev must still be on q, since a popped node's links no longer lead through the queue.
PacketQueueNode *pq_base_after(PacketQueueBase *q, PacketQueueNode *prev, bool pop) {
    PacketQueueNode *node = prev->next;
    if (node == &q->end)
        return nullptr;
    if (pop) {
        unlink_node(node);
        // Takes off what the push added, so formal_size must not change while the node is queued.
        q->total_size -= node->formal_size;
        if (pq_empty(q) && q->drained_ic)
            queue_idempotent_callback(q->drained_ic);
    }
    return node;
}

} // namespace

PacketQueueNode *pq_in_after(PacketQueueBase *q, PacketQueueNode *prev, bool pop) {
    PacketQueueNode *node = pq_base_after(q, prev, pop);
    if (node && pop) {
        // The popped packet goes straight to the free list, so whoever pops it must not free it;
        // pushing it onto a queue again keeps it alive.
        link_before(node, &pktin_freeq_head);
        node->on_free_queue = true;
        queue_idempotent_callback(&ic_pktin_free);
    }
    return node;
}

// No free list here: a popped TxPacket belongs to the caller, who queues it again or calls
// ssh_free_pktout.
PacketQueueNode *pq_out_after(PacketQueueBase *q, PacketQueueNode *prev, bool pop) {
    return pq_base_after(q, prev, pop);
}

void pq_in_clear(PktInQueue *pq) {
    // The body is empty because each pop already hands its packet over for freeing.
    while (pq_pop(pq)) {
    }
}

void pq_out_clear(PktOutQueue *pq) {
    while (TxPacket *pkt = pq_pop(pq))
        ssh_free_pktout(pkt);
}

void pq_base_concatenate(PacketQueueBase *qdest, PacketQueueBase *q1, PacketQueueBase *q2) {
    // Gather both into a local chain first: qdest may be q1 or q2.
    PacketQueueNode head;
    head.next = head.prev = &head;
    size_t total = q1->total_size + (q2 == q1 ? 0 : q2->total_size);
    for (PacketQueueBase *q : {q1, q2}) {
        if (q == q2 && q2 == q1)
            break;
        if (!pq_empty(q)) {
            // The whole run is spliced in by its two ends, without visiting the packets between
            // them.
            PacketQueueNode *first = q->end.next, *last = q->end.prev;
            first->prev = head.prev;
            head.prev->next = first;
            last->next = &head;
            head.prev = last;
            q->end.next = q->end.prev = &q->end;
            q->total_size = 0;
        }
    }
    // A qdest that is neither source must have been empty from the start, or the links set below
    // would cut off its packets.
    vn_assert(pq_empty(qdest));
    if (head.next != &head) {
        qdest->end.next = head.next;
        qdest->end.prev = head.prev;
        // The outer nodes still point at the local head, which is gone after the return, so they
        // are turned to qdest's sentinel.
        head.next->prev = &qdest->end;
        head.prev->next = &qdest->end;
        qdest->total_size = total;
        if (qdest->ic)
            queue_idempotent_callback(qdest->ic);
    }
}
