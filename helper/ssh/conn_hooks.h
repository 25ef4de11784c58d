// What the connection layer needs of port forwarding and connection
// sharing. Those are built on their own; until one exists the layer holds
// none and refuses what would need it.
#pragma once

#include <cstddef>

#include "runtime/marshal.h"
#include "runtime/memory.h"

struct Channel;
struct ConnChannel;
struct ConnLayer;
struct Conf;
struct PortFwdRecord;
struct share_channel;

// The port-forwarding manager of one connection.
struct PortFwdManager {
    virtual ~PortFwdManager() = default;
    virtual void config(Conf *conf) = 0;
    // Connects a forwarded channel to its local destination: null and the
    // new local end, or the error text.
    virtual sfree_ptr<char> connect(Channel **chan_ret, const char *hostname, int port,
                                    ConnChannel *c, int addressfamily) = 0;
    // The server refused a remote forwarding: the record is finished.
    virtual void close(PortFwdRecord *pfr) = 0;
};

// A connection-sharing downstream, as the connection layer sees it.
struct ssh_sharing_connstate {
    virtual void got_pkt_from_server(int type, ptrlen payload) = 0;
    virtual void setup_x11_channel(share_channel *share_chan, unsigned upstream_id, unsigned server_id,
                                   unsigned server_currwin, unsigned server_maxpkt,
                                   unsigned client_adjusted_window, const char *peer_addr,
                                   int peer_port, int endian, int protomajor, int protominor,
                                   const void *initial_data, int initial_len) = 0;

  protected:
    ~ssh_sharing_connstate() = default;
};

// The upstream's sharing state of one connection.
struct ssh_sharing_state {
    virtual void set_connlayer(ConnLayer *cl) = 0;
    virtual void activate(const char *server_verstring) = 0;
    virtual int count_downstreams() = 0;

  protected:
    ~ssh_sharing_state() = default;
};
