// The GSSAPI client: system Kerberos 5 GSSAPI libraries loaded at run time,
// each behind one table of the few operations that GSSAPI user
// authentication and GSSAPI key exchange need. The library types are
// declared here from the C bindings' published form, so nothing of a
// GSSAPI implementation is needed to build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "runtime/memory.h"

struct Conf;
struct LogState;

// The C bindings' types, as far as this client passes them around.
using gss_OM_uint32 = uint32_t;
struct gss_buffer_desc {
    size_t length;
    void *value;
};
struct gss_OID_desc {
    gss_OM_uint32 length;
    void *elements;
};
using gss_name_handle = void *;
using gss_ctx_handle = void *;

// import_name tells a name the library calls bad from other failures.
enum Ssh_gss_stat {
    SSH_GSS_S_COMPLETE = 0,
    SSH_GSS_S_CONTINUE_NEEDED = 1,
    SSH_GSS_BAD_HOST_NAME = 2,
    SSH_GSS_FAILURE = 6,
};

using Ssh_gss_buf = gss_buffer_desc;
using Ssh_gss_name = gss_name_handle;

// One security context (made by acquire_cred).
struct gssapi_ssh_gss_ctx {
    gss_OM_uint32 maj_stat = 0, min_stat = 0;
    gss_ctx_handle ctx = nullptr;
    time_t expiry = -1;
};
using Ssh_gss_ctx = gssapi_ssh_gss_ctx *;

struct ssh_gss_library;

// The operations; each takes its library record first.
struct ssh_gss_operations {
    Ssh_gss_stat (*indicate_mech)(ssh_gss_library *lib, Ssh_gss_buf *mech);
    Ssh_gss_stat (*import_name)(ssh_gss_library *lib, const char *host, Ssh_gss_name *name);
    Ssh_gss_stat (*release_name)(ssh_gss_library *lib, Ssh_gss_name *name);
    Ssh_gss_stat (*init_sec_context)(ssh_gss_library *lib, Ssh_gss_ctx *ctx, Ssh_gss_name name,
                                     bool delegate, Ssh_gss_buf *in, Ssh_gss_buf *out,
                                     time_t *expiry, unsigned long *lifetime);
    Ssh_gss_stat (*free_tok)(ssh_gss_library *lib, Ssh_gss_buf *tok);
    Ssh_gss_stat (*acquire_cred)(ssh_gss_library *lib, Ssh_gss_ctx *ctx, time_t *expiry);
    Ssh_gss_stat (*release_cred)(ssh_gss_library *lib, Ssh_gss_ctx *ctx);
    Ssh_gss_stat (*get_mic)(ssh_gss_library *lib, Ssh_gss_ctx ctx, Ssh_gss_buf *in,
                            Ssh_gss_buf *out);
    Ssh_gss_stat (*verify_mic)(ssh_gss_library *lib, Ssh_gss_ctx ctx, Ssh_gss_buf *in,
                               Ssh_gss_buf *mic);
    Ssh_gss_stat (*free_mic)(ssh_gss_library *lib, Ssh_gss_buf *mic);
    Ssh_gss_stat (*display_status)(ssh_gss_library *lib, Ssh_gss_ctx ctx, Ssh_gss_buf *buf);
};

// The library functions, looked up by name when the library is loaded.
struct gssapi_functions;

// The list's entries and what they own are destroyed only in gssapi.cpp,
// where the function table is complete.
struct ssh_gss_library {
    int id = 0; // 0 libgssapi, 1 libgssapi_krb5, 2 libgss, 3 the user's library
    sfree_ptr<char> gsslogmsg;
    ssh_gss_operations ops{};
    std::unique_ptr<gssapi_functions> fns;
    void *handle = nullptr;
};

struct ssh_gss_liblist {
    ssh_gss_library libraries[4];
    int nlibraries = 0;
};

// Frees what ssh_gss_setup returned.
void ssh_gss_cleanup(ssh_gss_liblist *list);

// What a connection's GSSAPI key exchange and user authentication share.
struct ssh_gss_state {
    std::unique_ptr<ssh_gss_liblist, free_with<ssh_gss_cleanup>> libs;
    ssh_gss_library *lib = nullptr;
    Ssh_gss_name srv_name = nullptr;
    Ssh_gss_ctx ctx = nullptr;
};

// Loads every library that opens and has all the functions; a library
// lacking one is skipped (and logged when there is a log context).
ssh_gss_liblist *ssh_gss_setup(Conf *conf, LogState *logctx = nullptr);
// Loads the list once and chooses the first library, in the GSSLibs
// order, that loaded.
void ssh_gss_choose_library(ssh_gss_state *st, Conf *conf, LogState *logctx);
// Releases the server name and context through the chosen library, then
// the list.
void ssh_gss_state_free(ssh_gss_state *st);

// The names tried, in order, for ids 0 to 2; tests may point them
// elsewhere.
extern const char *ssh_gss_library_names[3];

// The DER form of a mechanism identifier: 6, length, the bytes.
constexpr unsigned char SSH_GSS_OIDTYPE = 0x06;
