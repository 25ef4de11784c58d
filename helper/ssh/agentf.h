// The local end of a forwarded agent connection served in-process: the
// server's byte stream is cut into agent messages, each is passed to the
// local agent in turn, and the replies go back on the channel in order.
#pragma once

struct Channel;
struct ConnChannel;

// The message length above which a request is answered with failure and
// the channel's EOF.
constexpr unsigned long AGENTF_MAX_MESSAGE = 262144 - 4;

Channel *agentf_new(ConnChannel *c);

struct ConnLayer;
// The local end of a forwarded agent channel: a raw relay to the agent's
// socket, or, when that socket fails at once, the in-process channel.
Channel *agent_forwarding_channel_new(ConnLayer *cl, ConnChannel *c);
