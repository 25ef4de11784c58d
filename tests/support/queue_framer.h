// A packet framer that carries packets only: a test or fuzz target pushes
// received packets into in_pq and pops what the layers send from out_pq.
#pragma once

#include <cstring>

#include "ssh/layer.h"

struct QueueFramer final : PacketFramer {
    QueueFramer() : PacketFramer(0xFFFFFFFFu) { ssh_bpp_common_setup(this); }
    void handle_input() override {}
    void handle_output() override {}
    TxPacket *new_pktout(int type) override {
        TxPacket *pkt = ssh_new_packet();
        pkt->type = type;
        memset(ssh_pktout_append(pkt, 5), 0, 5);
        put_byte(pkt, static_cast<unsigned char>(type));
        pkt->prefix = pkt->length;
        return pkt;
    }
    void queue_disconnect(const char *msg, int category) override {
        ssh2_bpp_queue_disconnect(this, msg, category);
    }
};
