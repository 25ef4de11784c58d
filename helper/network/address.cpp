// Socket addresses: name lookup through the system resolver, Unix-socket
// paths, unresolved names left to a proxy, and the questions asked of them.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include "network/network.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

// Builds and queries SocketAddress objects of three kinds: IP with a list of resolved entries,
// UNIX with a path in hostname, and UNRESOLVED with just a name. A failed lookup still returns an
// object, with its error text set, so callers must look at sk_addr_error before using the result.
// Where one address is wanted, the first entry stands for the list. Objects are reference counted
// through sk_addr_dup and sk_addr_free.
static void set_hostname(SocketAddress *addr, const char *name) {
    snprintf(addr->hostname, sizeof(addr->hostname), "%s", name);
}

SocketAddress *sk_namelookup(const char *host, sfree_ptr<char> *canonicalname,
                             int address_family) {
    // A leading slash marks a Unix-socket path, which bypasses the resolver.
    if (host[0] == '/') {
        canonicalname->reset(dupstr(host));
        return unix_sock_addr(host);
    }

    SocketAddress *addr = new SocketAddress;
    addr->superfamily = UNRESOLVED;
    set_hostname(addr, host);

    addrinfo hints = {};
    hints.ai_family = address_family == ADDRFAMILY_IPV4   ? AF_INET
                      : address_family == ADDRFAMILY_IPV6 ? AF_INET6
                                                          : AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;

    // The resolver gets a trimmed copy, while hostname keeps the text as given.
    sfree_ptr<char> trimmed = host_strduptrim(host);
    addrinfo *ai = nullptr;
    int err = getaddrinfo(trimmed.get(), nullptr, &hints, &ai);
    if (err != 0) {
        // EAI_SYSTEM means the real cause is in errno, which must be read before another call
        // changes it.
        addr->error.reset(dupstr(err == EAI_SYSTEM ? strerror(errno) : gai_strerror(err)));
        return addr;
    }

    addr->superfamily = IP;
    for (addrinfo *p = ai; p; p = p->ai_next) {
        if (p->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sk_addr_entry e = {};
        memcpy(&e.sa, p->ai_addr, p->ai_addrlen);
        e.len = p->ai_addrlen;
        addr->entries.push_back(e);
    }
    // The canonical name belongs to the list, so it is copied before freeaddrinfo.
    canonicalname->reset(dupstr(ai->ai_canonname ? ai->ai_canonname : host));
    freeaddrinfo(ai);
    // Happens when every result was skipped as too large. The object then looks like any other
    // failed lookup.
    if (addr->entries.empty()) {
        addr->superfamily = UNRESOLVED;
        addr->error.reset(dupstr("No addresses found"));
    }
    return addr;
}

SocketAddress *sk_nonamelookup(const char *host) {
    // No error is set, which sets this deliberately unresolved name apart from a failed lookup.
    SocketAddress *addr = new SocketAddress;
    addr->superfamily = UNRESOLVED;
    set_hostname(addr, host);
    return addr;
}

SocketAddress *unix_sock_addr(const char *path) {
    SocketAddress *addr = new SocketAddress;
    addr->superfamily = UNIX;
    // snprintf returns the full length of the path even when it had to cut it, so the test below
    // still notices an overlong one.
    int n = snprintf(addr->hostname, sizeof(addr->hostname), "%s", path);
    if (n < 0)
        addr->error.reset(dupstr("snprintf failed"));
    else if (n > SK_UNIX_PATH_MAX)
        addr->error.reset(dupstr("socket pathname too long"));
    return addr;
}

SocketAddress *sk_addr_from_entries(const char *name, const std::vector<sk_addr_entry> &e) {
    SocketAddress *addr = new SocketAddress;
    addr->superfamily = IP;
    addr->entries = e;
    set_hostname(addr, name);
    return addr;
}

static bool format_entry(const sk_addr_entry &e, char *buf, size_t buflen) {
    // NI_NUMERICHOST asks for the address in digits and so avoids a reverse lookup.
    return getnameinfo(reinterpret_cast<const sockaddr *>(&e.sa), e.len, buf, socklen_t(buflen),
                       nullptr, 0, NI_NUMERICHOST) == 0;
}

void sk_getaddr(SocketAddress *addr, char *buf, int buflen) {
    if (buflen <= 0)
        return;
    // An IP object can have no entries, since sk_addr_from_entries accepts an empty list; it then
    // shows its hostname.
    if (addr->superfamily == IP && !addr->entries.empty()) {
        if (!format_entry(addr->entries.front(), buf, size_t(buflen)))
            snprintf(buf, size_t(buflen), "<unknown>");
    } else {
        snprintf(buf, size_t(buflen), "%s", addr->hostname);
    }
}

bool sk_addr_needs_port(SocketAddress *addr) { return addr->superfamily == IP; }

bool sk_hostname_is_local(const char *name) {
    // Judges the text alone; no lookup is made.
    return !strcmp(name, "localhost") || !strcmp(name, "::1") || !strncmp(name, "127.", 4);
}

static bool entry_is_local(const sk_addr_entry &e) {
    switch (e.sa.ss_family) {
    case AF_INET: {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(&e.sa);
        return (ntohl(sin->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(&e.sa);
        return IN6_IS_ADDR_LOOPBACK(&sin6->sin6_addr);
    }
    case AF_UNIX:
        return true;
    default:
        return false;
    }
}

// Every address must be local: a name whose list mixes loopback with a
// public address may be reached over the public one, so it is not local.
bool sk_address_is_local(SocketAddress *addr) {
    switch (addr->superfamily) {
    case UNIX:
        return true;
    case UNRESOLVED:
        return false;
    case IP:
        // With no entries the loop below would find nothing to object to and the answer would be
        // true.
        if (addr->entries.empty())
            return false;
        for (const auto &e : addr->entries)
            if (!entry_is_local(e))
                return false;
        return true;
    }
    return false;
}

bool sk_address_is_special_local(SocketAddress *addr) { return addr->superfamily == UNIX; }

int sk_addrtype(SocketAddress *addr) {
    // Classifies by the first entry, the same one sk_addrcopy copies, so the type tells a caller
    // how many bytes to expect.
    if (addr->superfamily != IP || addr->entries.empty())
        return ADDRTYPE_NAME;
    switch (addr->entries.front().sa.ss_family) {
    case AF_INET:
        return ADDRTYPE_IPV4;
    case AF_INET6:
        return ADDRTYPE_IPV6;
    default:
        return ADDRTYPE_NAME;
    }
}

void sk_addrcopy(SocketAddress *addr, char *buf) {
    // Callers check sk_addrtype first. buf must hold 4 bytes for IPv4 or 16 for IPv6, and the
    // bytes stay in network order.
    vn_assert(addr->superfamily == IP && !addr->entries.empty());
    const sk_addr_entry &e = addr->entries.front();
    if (e.sa.ss_family == AF_INET)
        memcpy(buf, &reinterpret_cast<const sockaddr_in *>(&e.sa)->sin_addr, 4);
    else if (e.sa.ss_family == AF_INET6)
        memcpy(buf, &reinterpret_cast<const sockaddr_in6 *>(&e.sa)->sin6_addr, 16);
    else
        vn_unreachable("sk_addrcopy on an address of an unknown family");
}

SocketAddress *sk_addr_dup(SocketAddress *addr) {
    // Returns the same object, not a copy, so a change made through one holder is seen by the
    // others. Each call needs its own sk_addr_free.
    addr->refcount++;
    return addr;
}

void sk_addr_free(SocketAddress *addr) {
    if (!addr || --addr->refcount > 0)
        return;
    delete addr;
}

// The text still belongs to addr and must not be used after the last sk_addr_free.
const char *sk_addr_error(SocketAddress *addr) { return addr->error.get(); }

SocketAddress *platform_get_x11_unix_address(const char *path, int displaynum) {
    SocketAddress *addr = new SocketAddress;
    addr->superfamily = UNIX;
    // A null path selects the conventional socket name, so display 0 gives /tmp/.X11-unix/X0.
    int n = path ? snprintf(addr->hostname, sizeof(addr->hostname), "%s", path)
                 : snprintf(addr->hostname, sizeof(addr->hostname), "/tmp/.X11-unix/X%d",
                            displaynum);
    if (n < 0)
        addr->error.reset(dupstr("snprintf failed"));
    else if (size_t(n) >= sizeof(addr->hostname))
        addr->error.reset(dupstr("X11 UNIX name too long"));
    return addr;
}

int net_service_lookup(const char *service) {
    servent *se = getservbyname(service, nullptr);
    // s_port is in network byte order. An unknown service gives 0.
    return se ? ntohs(uint16_t(se->s_port)) : 0;
}

sfree_ptr<char> get_hostname() {
    size_t size = 256;
    for (;;) {
        sfree_ptr<char> buf(snewn<char>(size));
        // A truncated name may come back without a terminator, so success counts only if a NUL is
        // found in the buffer.
        if (gethostname(buf.get(), size) == 0 && memchr(buf.get(), '\0', size)) {
            return buf;
        }
        // Worked out before the buffer is freed, because it still searches it and reads errno.
        bool toolong = errno == ENAMETOOLONG || memchr(buf.get(), '\0', size) == nullptr;
        buf.reset();
        // Sizes double from 256 up to a last try at 65536; an error other than a short buffer ends
        // the loop at once.
        if (!toolong || size >= 65536)
            return nullptr;
        size *= 2;
    }
}
