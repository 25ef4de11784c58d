// The SSH agent client: queries to the agent listening on the Unix socket
// named by SSH_AUTH_SOCK, answered asynchronously through the main loop or
// synchronously with a time limit, and plain connections to it for agent
// forwarding.
#pragma once

#include <cstddef>

#include "runtime/memory.h"

struct strbuf;
struct Plug;
struct Socket;
struct LogState;

struct agent_pending_query;

// Replies longer than this (length field included) are refused: the
// query then ends with no reply.
constexpr size_t AGENT_MAX_REPLY = 262144;
// The longest socket path tried; a longer one fails at once.
constexpr size_t AGENT_MAX_SOCKET_PATH = 103;

// A reply from the agent, length field included. It may carry secrets (a
// signature, a challenge's answer), so it is wiped when let go. An empty
// one stands for no reply.
using agent_reply = secret_block;

// Receives the reply, now the receiver's.
using agent_callback_fn = void (*)(void *ctx, agent_reply reply);

// SSH_AUTH_SOCK is set and not empty.
bool agent_exists();
// A stream socket to the agent, or an error socket saying why not.
Socket *agent_connect(Plug *plug);

// Sends a request made by strbuf_new_for_agent_query (the query fills in
// its length). With a callback the query normally stays pending: the
// result is the query and the callback gets the reply later. When the
// query fails at once, or without a callback, the reply (or an empty one)
// comes back through *out and the result is null. A query
// without a callback waits at most agent_sync_timeout_ms for the reply.
// Failures the caller cannot see (no socket could be made) go to logctx.
agent_pending_query *agent_query(strbuf *request, agent_reply *out, agent_callback_fn callback,
                                 void *ctx, LogState *logctx = nullptr);
// Stops the query: the socket is closed and nothing is delivered.
void agent_cancel_query(agent_pending_query *q);

// The time limit of synchronous queries (milliseconds); tests shorten it.
extern int agent_sync_timeout_ms;
