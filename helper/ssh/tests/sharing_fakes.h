// Stand-ins around the upstream's sharing code: a connection layer that
// records what it is asked to relay, and a socket that keeps what is
// written to the downstream. Shared by the unit tests and the fuzzer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "network/network.h"
#include "runtime/marshal.h"
#include "ssh/layer.h"
#include "ssh/x11fwd.h"

struct FakeShareConnLayer final : ConnLayer {
    struct Sent {
        unsigned id;
        int type;
        std::string payload;
        std::string note;
    };
    std::vector<Sent> sent;
    std::vector<unsigned> deleted;
    unsigned next_channel = 256;
    int globreqs_queued = 0, no_more_downstreams = 0, rportfwds_removed = 0;
    std::vector<std::string> rportfwds; // "host:port" of live records
    bool refuse_rportfwd = false;
    // The downstream whose channel or request was last taken on: the
    // connection layer routes the server's answers to it.
    ssh_sharing_connstate *last_cs = nullptr;
    // Stands in for the connection layer's records: only ever compared.
    std::vector<char> rportfwd_slots = std::vector<char>(64);
    size_t rportfwd_next = 0;

    ssh_rportfwd *rportfwd_alloc(const char *shost, int sport, const char *, int, int,
                                 const char *, PortFwdRecord *, ssh_sharing_connstate *cs) override {
        last_cs = cs;
        if (refuse_rportfwd || rportfwd_next >= rportfwd_slots.size())
            return nullptr;
        rportfwds.push_back(std::string(shost) + ":" + std::to_string(sport));
        return reinterpret_cast<ssh_rportfwd *>(&rportfwd_slots[rportfwd_next++]);
    }
    void rportfwd_remove(ssh_rportfwd *) override { rportfwds_removed++; }
    // Substitute X11 authorities, all alike.
    std::vector<X11FakeAuth> x11auths = std::vector<X11FakeAuth>(64);
    size_t x11auth_next = 0;
    int x11auths_removed = 0;
    X11FakeAuth *add_sharing_x11_display(int proto, ssh_sharing_connstate *cs,
                                         share_channel *chan) override {
        if (x11auth_next >= x11auths.size())
            abort();
        X11FakeAuth *a = &x11auths[x11auth_next++];
        a->proto = proto;
        a->protoname = x11_authnames[proto];
        strcpy(a->datastring, "f00dfeedf00dfeedf00dfeedf00dfeed");
        a->share_cs = cs;
        a->share_chan = chan;
        return a;
    }
    void remove_sharing_x11_display(X11FakeAuth *) override { x11auths_removed++; }
    void send_packet_from_downstream(unsigned id, int type, const void *pkt, int len,
                                     const char *note) override {
        sent.push_back({id, type, std::string(static_cast<const char *>(pkt), size_t(len)),
                        note ? note : ""});
    }
    unsigned alloc_sharing_channel(ssh_sharing_connstate *cs) override {
        last_cs = cs;
        return next_channel++;
    }
    void delete_sharing_channel(unsigned localid) override { deleted.push_back(localid); }
    void sharing_queue_global_request(ssh_sharing_connstate *cs) override {
        last_cs = cs;
        globreqs_queued++;
    }
    void sharing_no_more_downstreams() override { no_more_downstreams++; }
    bool agent_forwarding_permitted() override { return false; }
    void terminal_size(int, int) override {}
    void stdout_unthrottle(size_t) override {}
    size_t stdin_backlog() override { return 0; }
    void throttle_all_channels(bool) override {}
    bool ldisc_option(int) override { return false; }
    bool get_wants_user_input() override { return false; }
    void got_user_input() override {}
};

// The downstream's end as the upstream sees it. close() only marks it:
// the test owns the object.
struct FakeShareSocket final : Socket {
    Plug *plg = nullptr;
    std::string written;
    bool closed = false;
    Plug *plug(Plug *p) override {
        Plug *old = plg;
        if (p)
            plg = p;
        return old;
    }
    void close() override { closed = true; }
    size_t write(const void *d, size_t n) override {
        if (!closed)
            written.append(static_cast<const char *>(d), n);
        return 0;
    }
    size_t write_oob(const void *d, size_t n) override { return write(d, n); }
    void write_eof() override {}
    void set_frozen(bool) override {}
    const char *socket_error() override { return nullptr; }
    EndpointInfo *endpoint_info(bool) override { return nullptr; }
};

// Bare packets: length, type, payload.
inline std::string share_packet(int type, const std::string &payload) {
    std::string p(4, '\0');
    uint32_t n = uint32_t(payload.size() + 1);
    PUT_32BIT_MSB_FIRST(&p[0], n);
    p += char(type);
    return p + payload;
}
inline std::string be32(uint32_t v) {
    std::string s(4, '\0');
    PUT_32BIT_MSB_FIRST(&s[0], v);
    return s;
}
inline std::string sshstr(const std::string &s) { return be32(uint32_t(s.size())) + s; }
