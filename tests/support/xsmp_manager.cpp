// xsmp_manager: a desktop session manager for tests, speaking X11's session
// management protocol (XSMP) through libSM, as a desktop's own does. It
// prints "SESSION_MANAGER=<address>" first; a program started with that
// variable registers with it. Commands on standard input, one a line:
//   logout    a SaveYourself to every client: shutdown, interaction allowed
// Events on standard output, one a line: "registered <id>",
// "interact-request", "interact-done cancel=<0|1>",
// "save-yourself-done success=<0|1>", "closed". Interaction is granted at
// once when asked for. Clients are accepted without authentication (host
// based, local sockets only). It ends when its standard input closes.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

namespace {

// Pairs the session management connection with the ICE connection that carries it, because the
// main loop knows only the latter when a connection breaks.
struct Client {
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
};

std::vector<IceConn> g_conns; // every ICE connection, a client's or not yet
std::vector<Client> g_clients;

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Flushes after each line: standard output to a pipe is block buffered, and a test waiting for an
// event would otherwise not see it.
void say(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::putchar('\n');
    std::fflush(stdout);
}

// A client that names an earlier id gets that id back unchecked; a new client gets a generated
// one. Returning 0 tells libSM that registration failed.
Status registerClient(SmsConn sms, SmPointer, char *previousId) {
    char *id = previousId ? previousId : SmsGenerateClientID(sms);
    if (!id)
        return 0;
    SmsRegisterClientReply(sms, id);
    say("registered %s", id);
    return 1; // libSM keeps the id

}

// Granted without a queue, so several clients may interact at the same time.
void interactRequest(SmsConn sms, SmPointer, int) {
    say("interact-request");
    SmsInteract(sms);
}

void interactDone(SmsConn, SmPointer, Bool cancel) { say("interact-done cancel=%d", cancel ? 1 : 0); }

// A save asked for by a client is ignored; only the logout command starts one. The callback still
// has to exist because newClient announces it in the mask.
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// Phase two is granted at once, without waiting for the other clients to finish phase one.
void phase2Request(SmsConn sms, SmPointer) { SmsSaveYourselfPhase2(sms); }

void saveYourselfDone(SmsConn, SmPointer, Bool success) {
    say("save-yourself-done success=%d", success ? 1 : 0);
}

// Takes a client out of both lists and closes its connection. Both a polite close and a broken
// connection end here, so "closed" is printed once per client.
void forget(SmsConn sms) {
    for (auto it = g_clients.begin(); it != g_clients.end(); ++it)
        if (it->sms == sms) {
            // Copied out first, because the erase below invalidates the iterator.
            IceConn ice = it->ice;
            g_clients.erase(it);
            // Frees only the session management side; the ICE connection under it has to be closed
            // separately.
            SmsCleanUp(sms);
            // The main loop looks connections up in this list before touching them, so a closed
            // one must leave it.
            g_conns.erase(std::remove(g_conns.begin(), g_conns.end(), ice), g_conns.end());
            // Without this, closing could first negotiate with the peer, which may already be
            // gone, instead of closing straight away.
            IceSetShutdownNegotiation(ice, False);
            IceCloseConnection(ice);
            say("closed");
            return;
        }
}

void closeConnection(SmsConn sms, SmPointer, int count, char **reasons) {
    SmFreeReasons(count, reasons);
    forget(sms);
}

// libSM hands the properties over to the callback, so each one and then the array is freed here;
// nothing is stored.
void setProperties(SmsConn, SmPointer, int count, SmProp **props) {
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names) {
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

// Answers with an empty list, so that a client waiting for the reply is not left hanging.
void getProperties(SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }

// libSM calls this when a client opens the session management protocol on an accepted connection.
// The mask must name each callback filled in here, since libSM takes only the fields it names.
Status newClient(SmsConn sms, SmPointer, unsigned long *mask, SmsCallbacks *cb, char **) {
    *cb = {};
    cb->register_client.callback = registerClient;
    cb->interact_request.callback = interactRequest;
    cb->interact_done.callback = interactDone;
    cb->save_yourself_request.callback = saveYourselfRequest;
    cb->save_yourself_phase2_request.callback = phase2Request;
    cb->save_yourself_done.callback = saveYourselfDone;
    cb->close_connection.callback = closeConnection;
    cb->set_properties.callback = setProperties;
    cb->delete_properties.callback = deleteProperties;
    cb->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    g_clients.push_back({sms, SmsGetIceConnection(sms)});
    return 1;
}

Bool acceptAnyHost(char *) { return True; }

} // namespace

int main() {
    char error[256] = {};
    // Comes before listening, because it registers the protocol and newClient with the ICE
    // library.
    if (!SmsInitialize("vendrel-tests", "1.0", newClient, nullptr, acceptAnyHost, sizeof error, error)) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 1;
    }
    // Only the local socket: a test's manager is reachable from this host alone.
    std::vector<IceListenObj> local;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], acceptAnyHost);
        char *id = IceGetListenConnectionString(listeners[i]);
        // The transport name leads the connection string, so comparing six characters keeps
        // "local/..." and passes over "tcp/...".
        if (id && std::strncmp(id, "local/", 6) == 0)
            local.push_back(listeners[i]);
        std::free(id);
    }
    if (local.empty()) {
        std::fprintf(stderr, "xsmp_manager: no local socket\n");
        return 1;
    }
    // Joins the addresses into the one comma-separated string that clients expect in
    // SESSION_MANAGER.
    char *address = IceComposeNetworkIdList(int(local.size()), local.data());
    say("SESSION_MANAGER=%s", address);
    std::free(address);

    std::string input;
    for (;;) {
        // Rebuilt every round in a fixed order: standard input, listeners, connections. The index
        // k below walks the results in that same order, so a change to one needs the same change
        // to the other.
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (IceListenObj l : local)
            fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
        // A copy, because accepting and closing change g_conns during the round while the poll
        // results still match the old list.
        const std::vector<IceConn> conns = g_conns;
        for (IceConn c : conns)
            fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        std::size_t k = 0;
        if (fds[k++].revents) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                IceFreeListenObjs(count, listeners); // removes the sockets
                return 0; // the test is done
            }
            input.append(buffer, std::size_t(n));
            // Handles each complete line and keeps an unfinished one: "log" waits in the buffer
            // until "out" and a newline arrive.
            for (std::size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
                if (input.compare(0, nl, "logout") == 0)
                    for (const Client &c : g_clients)
                        SmsSaveYourself(c.sms, SmSaveBoth, True, SmInteractStyleAny, False);
            }
        }
        for (IceListenObj l : local) {
            if (fds[k++].revents) {
                IceAcceptStatus status;
                // The new connection joins the poll in the next round; its handshake is carried
                // out by IceProcessMessages then.
                IceConn c = IceAcceptConnection(l, &status);
                if (c)
                    g_conns.push_back(c);
            }
        }
        for (IceConn c : conns) {
            if (!fds[k++].revents)
                continue;
            // One closed while another's messages were handled is gone.
            if (std::find(g_conns.begin(), g_conns.end(), c) == g_conns.end())
                continue;
            // The callbacks set in newClient run inside this call, so g_clients and g_conns may
            // have changed when it returns.
            const IceProcessMessagesStatus result = IceProcessMessages(c, nullptr, nullptr);
            if (result == IceProcessMessagesIOError || IceConnectionStatus(c) == IceConnectRejected) {
                auto client = std::find_if(g_clients.begin(), g_clients.end(),
                                           [&](const Client &x) { return x.ice == c; });
                if (client != g_clients.end()) {
                    forget(client->sms);
                } else {
                    // A connection that never became a client has no session management side to
                    // clean up, and no "closed" is printed for it.
                    g_conns.erase(std::remove(g_conns.begin(), g_conns.end(), c), g_conns.end());
                    IceCloseConnection(c);
                }
            }
        }
    }
}
