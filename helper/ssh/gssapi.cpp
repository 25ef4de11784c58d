// The GSSAPI client: libraries opened with dlopen, their functions found
// with dlsym, and the wrappers the SSH layers call. The function types
// follow the GSSAPI C bindings.
#include "ssh/gssapi.h"

#include <cstring>
#include <memory>

#include <dlfcn.h>

#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"

// Turns up to four GSSAPI libraries into interchangeable tables of operations, one of which a
// connection uses. ssh_gss_choose_library loads the list on first use, through ssh_gss_setup and
// add_library; callers then reach the op_ wrappers through the chosen library's ops, and the
// wrappers call the real functions through its fns. The wrappers share one gssapi_ssh_gss_ctx:
// op_acquire_cred creates it, op_init_sec_context advances it, the MIC wrappers use it and
// op_release_cred destroys it. It also keeps the status codes that op_display_status turns into
// text. ssh_gss_state_free comes last, since it still needs the library.
const char *ssh_gss_library_names[3] = {"libgssapi.so.2", "libgssapi_krb5.so.2", "libgss.so.1"};

namespace {

using OM_uint32 = gss_OM_uint32;
using gss_OID = gss_OID_desc *;
using gss_buffer_t = gss_buffer_desc *;
using gss_cred_id_t = void *;
using gss_channel_bindings_t = void *;
// Passed by pointer into the loaded library, so the order and types of the fields have to match
// the C bindings.
struct gss_OID_set_desc {
    size_t count;
    gss_OID elements;
};
using gss_OID_set = gss_OID_set_desc *;

constexpr OM_uint32 GSS_S_COMPLETE = 0, GSS_S_CONTINUE_NEEDED = 1;
// The routine-error field of a major status, and its bad-name value.
constexpr OM_uint32 GSS_ROUTINE_ERROR(OM_uint32 maj) { return maj & (0xFFu << 16); }
constexpr OM_uint32 GSS_S_BAD_NAME = 2u << 16;
constexpr OM_uint32 GSS_C_INDEFINITE = 0xFFFFFFFFu;
constexpr int GSS_C_INITIATE = 1;
constexpr OM_uint32 GSS_C_DELEG_FLAG = 1, GSS_C_MUTUAL_FLAG = 2, GSS_C_INTEG_FLAG = 32;
constexpr int GSS_C_GSS_CODE = 1, GSS_C_MECH_CODE = 2;
constexpr OM_uint32 GSS_C_QOP_DEFAULT = 0;

// 1.2.840.113554.1.2.2 and 1.2.840.113554.1.2.1.4.
unsigned char krb5_oid_bytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};
unsigned char hostbased_oid_bytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x04};
// The arrays hold no terminator, so the length has to come from sizeof. They are not const because
// elements is a plain void pointer.
gss_OID_desc krb5_oid = {sizeof(krb5_oid_bytes), krb5_oid_bytes};
gss_OID_desc hostbased_oid = {sizeof(hostbased_oid_bytes), hostbased_oid_bytes};

} // namespace

// Each signature must match the C binding exactly: dlsym returns untyped pointers, so neither
// compiler nor loader would notice a difference. A field added here also needs a row in
// bind_functions, or it stays null and the first call through it crashes.
struct gssapi_functions {
    OM_uint32 (*delete_sec_context)(OM_uint32 *, gss_ctx_handle *, gss_buffer_t);
    OM_uint32 (*display_status)(OM_uint32 *, OM_uint32, int, gss_OID, OM_uint32 *,
                                gss_buffer_t);
    OM_uint32 (*get_mic)(OM_uint32 *, gss_ctx_handle, OM_uint32, gss_buffer_t, gss_buffer_t);
    OM_uint32 (*verify_mic)(OM_uint32 *, gss_ctx_handle, gss_buffer_t, gss_buffer_t,
                            OM_uint32 *);
    OM_uint32 (*import_name)(OM_uint32 *, gss_buffer_t, gss_OID, gss_name_handle *);
    OM_uint32 (*init_sec_context)(OM_uint32 *, gss_cred_id_t, gss_ctx_handle *, gss_name_handle,
                                  gss_OID, OM_uint32, OM_uint32, gss_channel_bindings_t,
                                  gss_buffer_t, gss_OID *, gss_buffer_t, OM_uint32 *,
                                  OM_uint32 *);
    OM_uint32 (*release_buffer)(OM_uint32 *, gss_buffer_t);
    OM_uint32 (*release_cred)(OM_uint32 *, gss_cred_id_t *);
    OM_uint32 (*release_name)(OM_uint32 *, gss_name_handle *);
    OM_uint32 (*acquire_cred)(OM_uint32 *, gss_name_handle, OM_uint32, gss_OID_set, int,
                              gss_cred_id_t *, gss_OID_set *, OM_uint32 *);
    OM_uint32 (*inquire_cred_by_mech)(OM_uint32 *, gss_cred_id_t, gss_OID, gss_name_handle *,
                                      OM_uint32 *, OM_uint32 *, int *);
};

namespace {

// Compares the whole major status, so even a purely informational bit such as
// GSS_S_CONTINUE_NEEDED counts as failure. That is why op_init_sec_context does its own mapping.
Ssh_gss_stat stat_of(OM_uint32 maj) {
    return maj == GSS_S_COMPLETE ? SSH_GSS_S_COMPLETE : SSH_GSS_FAILURE;
}

// Hands out a pointer to the static identifier bytes, not a copy, so the caller must not pass this
// buffer to free_tok.
Ssh_gss_stat op_indicate_mech(ssh_gss_library *, Ssh_gss_buf *mech) {
    mech->length = krb5_oid.length;
    mech->value = krb5_oid.elements;
    return SSH_GSS_S_COMPLETE;
}

// Builds the host-based service name: for host "server" the library is given "host@server", 11
// bytes with no terminator counted. The host must not be null.
Ssh_gss_stat op_import_name(ssh_gss_library *lib, const char *host, Ssh_gss_name *name) {
    std::string pname = std::string("host@") + host;
    gss_buffer_desc buf = {pname.size(), pname.data()};
    OM_uint32 min;
    OM_uint32 maj = lib->fns->import_name(&min, &buf, &hostbased_oid, name);
    // Only the routine-error bits are compared, so other bits set in the status cannot hide a bad
    // name: 0x20001 & 0xFF0000 is 0x20000, which is GSS_S_BAD_NAME.
    if (GSS_ROUTINE_ERROR(maj) == GSS_S_BAD_NAME)
        return SSH_GSS_BAD_HOST_NAME;
    return stat_of(maj);
}

Ssh_gss_stat op_release_name(ssh_gss_library *lib, Ssh_gss_name *name) {
    OM_uint32 min;
    return stat_of(lib->fns->release_name(&min, name));
}

// Turns a lifetime in seconds into a wall-clock time: 600 gives ten minutes from now, and 0 gives
// the present moment. An indefinite lifetime becomes -1, the same value a fresh context record
// starts with.
time_t expiry_after(OM_uint32 lifetime) {
    return lifetime == GSS_C_INDEFINITE ? time_t(-1) : time(nullptr) + time_t(lifetime);
}

// Performs one step of the token exchange. *ctx must already come from op_acquire_cred, since it
// is used without a null check. The library creates c->ctx on the first call and continues it on
// later ones, so the caller repeats the call with each token from the peer while the result is
// SSH_GSS_S_CONTINUE_NEEDED. A token left in out is released with free_tok.
Ssh_gss_stat op_init_sec_context(ssh_gss_library *lib, Ssh_gss_ctx *ctx, Ssh_gss_name name,
                                 bool delegate, Ssh_gss_buf *in, Ssh_gss_buf *out,
                                 time_t *expiry, unsigned long *lifetime) {
    gssapi_ssh_gss_ctx *c = *ctx;
    OM_uint32 flags = GSS_C_MUTUAL_FLAG | GSS_C_INTEG_FLAG | (delegate ? GSS_C_DELEG_FLAG : 0);
    OM_uint32 time_rec = 0;
    // The null credential selects the default one, which is why op_acquire_cred need not keep its
    // own. The 0 asks for the default lifetime, and the next null means no channel bindings.
    c->maj_stat = lib->fns->init_sec_context(&c->min_stat, nullptr, &c->ctx, name, &krb5_oid,
                                             flags, 0, nullptr, in, nullptr, out, nullptr,
                                             &time_rec);
    // The library's indefinite value has 32 bits, while unsigned long may have 64, so it is
    // translated to the widest value instead of being passed on as about 4.3 billion seconds.
    if (lifetime)
        *lifetime = time_rec == GSS_C_INDEFINITE ? ~0UL : time_rec;
    if (expiry)
        *expiry = expiry_after(time_rec);
    if (c->maj_stat == GSS_S_COMPLETE)
        return SSH_GSS_S_COMPLETE;
    if (c->maj_stat == GSS_S_CONTINUE_NEEDED)
        return SSH_GSS_S_CONTINUE_NEEDED;
    return SSH_GSS_FAILURE;
}

Ssh_gss_stat op_free_tok(ssh_gss_library *lib, Ssh_gss_buf *tok) {
    OM_uint32 min;
    return stat_of(lib->fns->release_buffer(&min, tok));
}

// Checks that an initiator credential for Kerberos 5 exists and records when it expires. The
// credential itself is not kept. On failure the new record is freed and *ctx is left untouched.
Ssh_gss_stat op_acquire_cred(ssh_gss_library *lib, Ssh_gss_ctx *ctx, time_t *expiry) {
    auto owner = std::make_unique<gssapi_ssh_gss_ctx>();
    gssapi_ssh_gss_ctx *c = owner.get();
    gss_OID_set_desc mechs = {1, &krb5_oid};
    gss_cred_id_t cred = nullptr;
    OM_uint32 time_rec = 0;
    c->maj_stat = lib->fns->acquire_cred(&c->min_stat, nullptr, GSS_C_INDEFINITE, &mechs,
                                         GSS_C_INITIATE, &cred, nullptr, &time_rec);
    if (c->maj_stat != GSS_S_COMPLETE)
        return SSH_GSS_FAILURE;
    // Some results say nothing useful about the expiry, so for 0 or indefinite the credential is
    // asked directly for its initiator lifetime. This has to happen before the credential is
    // released below.
    if (time_rec == 0 || time_rec == GSS_C_INDEFINITE) {
        c->maj_stat = lib->fns->inquire_cred_by_mech(&c->min_stat, cred, &krb5_oid, nullptr,
                                                     &time_rec, nullptr, nullptr);
    }
    OM_uint32 min;
    // Released before the inquiry's result is examined, so that the failure return does not leak
    // it. The separate min keeps the minor status already stored in the record.
    lib->fns->release_cred(&min, &cred);
    if (c->maj_stat != GSS_S_COMPLETE)
        return SSH_GSS_FAILURE;
    c->expiry = expiry_after(time_rec);
    if (expiry)
        *expiry = c->expiry;
    *ctx = owner.release();
    return SSH_GSS_S_COMPLETE;
}

// Despite the name, this deletes the security context and the record; the credential was already
// released in op_acquire_cred. A record whose exchange never started has no context to delete and
// gives SSH_GSS_S_COMPLETE. *ctx becomes null, so a second call returns failure and does not free
// twice.
Ssh_gss_stat op_release_cred(ssh_gss_library *lib, Ssh_gss_ctx *ctx) {
    if (!*ctx)
        return SSH_GSS_FAILURE;
    gssapi_ssh_gss_ctx *c = *ctx;
    OM_uint32 maj = GSS_S_COMPLETE, min;
    if (c->ctx)
        maj = lib->fns->delete_sec_context(&min, &c->ctx, nullptr);
    delete c;
    *ctx = nullptr;
    return stat_of(maj);
}

Ssh_gss_stat op_get_mic(ssh_gss_library *lib, Ssh_gss_ctx ctx, Ssh_gss_buf *in,
                        Ssh_gss_buf *out) {
    if (!ctx)
        return SSH_GSS_FAILURE;
    OM_uint32 min;
    return Ssh_gss_stat(lib->fns->get_mic(&min, ctx->ctx, GSS_C_QOP_DEFAULT, in, out));
}

Ssh_gss_stat op_verify_mic(ssh_gss_library *lib, Ssh_gss_ctx ctx, Ssh_gss_buf *in,
                           Ssh_gss_buf *mic) {
    if (!ctx)
        return SSH_GSS_FAILURE;
    OM_uint32 min;
    // The library takes the message first and its MIC second. The final null says that the quality
    // of protection is not wanted.
    return Ssh_gss_stat(lib->fns->verify_mic(&min, ctx->ctx, in, mic, nullptr));
}

// One status text, or false when the library could not give it.
bool status_text(ssh_gss_library *lib, OM_uint32 code, int type, strbuf *out) {
    // The library keeps its place in ctx: it must be 0 on the first call, and comes back nonzero
    // while more messages remain for the same code. Their texts are appended with nothing between
    // them.
    OM_uint32 ctx = 0, min;
    do {
        gss_buffer_desc msg = {0, nullptr};
        OM_uint32 maj = lib->fns->display_status(&min, code, type, &krb5_oid, &ctx, &msg);
        if (maj != GSS_S_COMPLETE)
            return false;
        put_data(out, msg.value, msg.length);
        lib->fns->release_buffer(&min, &msg);
    } while (ctx != 0);
    return true;
}

// Joins the texts of the stored major and minor codes with a space. It describes the last acquire
// or init step, because the MIC wrappers do not store their codes. If either text is unavailable,
// the partial result is dropped and buf is left unchanged.
Ssh_gss_stat op_display_status(ssh_gss_library *lib, Ssh_gss_ctx ctx, Ssh_gss_buf *buf) {
    if (!ctx)
        return SSH_GSS_FAILURE;
    strbuf *sb = strbuf_new();
    bool ok = status_text(lib, ctx->maj_stat, GSS_C_GSS_CODE, sb);
    put_byte(sb, ' ');
    ok = ok && status_text(lib, ctx->min_stat, GSS_C_MECH_CODE, sb);
    if (!ok) {
        strbuf_free(sb);
        return SSH_GSS_FAILURE;
    }
    buf->length = sb->len;
    // This memory comes from the strbuf and not from the GSSAPI library, so it must not be
    // released with free_tok.
    buf->value = strbuf_to_str(sb);
    return SSH_GSS_S_COMPLETE;
}

Ssh_gss_stat op_free_mic(ssh_gss_library *lib, Ssh_gss_buf *mic) { return op_free_tok(lib, mic); }

// Filled by position, so the order must follow the fields of ssh_gss_operations. Entries with the
// same signature, such as free_tok and free_mic, could be swapped without a compile error.
constexpr ssh_gss_operations wrapper_ops = {
    op_indicate_mech, op_import_name, op_release_name, op_init_sec_context, op_free_tok,
    op_acquire_cred,  op_release_cred, op_get_mic,     op_verify_mic,       op_free_mic,
    op_display_status,
};

// Finds every function; the name of the first one missing, or null.
const char *bind_functions(void *handle, gssapi_functions *f) {
    struct Row {
        const char *name;
        void **slot;
    };
    // The casts let one loop store into function pointers of different types, relying on the
    // platform giving data and function pointers the same representation, as dlsym itself does.
    const Row rows[] = {
        {"gss_delete_sec_context", reinterpret_cast<void **>(&f->delete_sec_context)},
        {"gss_display_status", reinterpret_cast<void **>(&f->display_status)},
        {"gss_get_mic", reinterpret_cast<void **>(&f->get_mic)},
        {"gss_verify_mic", reinterpret_cast<void **>(&f->verify_mic)},
        {"gss_import_name", reinterpret_cast<void **>(&f->import_name)},
        {"gss_init_sec_context", reinterpret_cast<void **>(&f->init_sec_context)},
        {"gss_release_buffer", reinterpret_cast<void **>(&f->release_buffer)},
        {"gss_release_cred", reinterpret_cast<void **>(&f->release_cred)},
        {"gss_release_name", reinterpret_cast<void **>(&f->release_name)},
        {"gss_acquire_cred", reinterpret_cast<void **>(&f->acquire_cred)},
        {"gss_inquire_cred_by_mech", reinterpret_cast<void **>(&f->inquire_cred_by_mech)},
    };
    for (const Row &r : rows) {
        *r.slot = dlsym(handle, r.name);
        if (!*r.slot)
            return r.name;
    }
    return nullptr;
}

void add_library(ssh_gss_liblist *list, const char *path, int id, char *logmsg_in,
                 LogState *logctx) {
    // Takes ownership at once, so that both early returns free the message.
    sfree_ptr<char> logmsg(logmsg_in);
    // Kerberos libraries keep caches and exit handlers of their own that
    // do not survive being unmapped, so a library once opened stays.
    void *handle = dlopen(path, RTLD_LAZY | RTLD_NODELETE);
    // A library that does not open is skipped without a log line, since few systems have all the
    // names tried.
    if (!handle)
        return;
    auto fns = std::make_unique<gssapi_functions>();
    if (const char *missing = bind_functions(handle, fns.get())) {
        // Never call into a library that does not have the whole set.
        if (logctx)
            logeventf(logctx, "GSSAPI library %s lacks %s: not used", path, missing);
        fns.reset();
        dlclose(handle);
        return;
    }
    // A slot is taken only once every function is bound, so the entries in use are contiguous.
    // ssh_gss_setup makes at most four calls, which is exactly the size of the array.
    ssh_gss_library *lib = &list->libraries[list->nlibraries++];
    lib->id = id;
    lib->gsslogmsg = std::move(logmsg);
    lib->ops = wrapper_ops;
    lib->fns = std::move(fns);
    lib->handle = handle;
}

} // namespace

ssh_gss_liblist *ssh_gss_setup(Conf *conf, LogState *logctx) {
    auto *list = new ssh_gss_liblist();
    for (int id = 0; id < 3; id++)
        add_library(list, ssh_gss_library_names[id], id,
                    dupprintf("Using GSSAPI from %s", ssh_gss_library_names[id]), logctx);
    const Filename *custom = conf_get_filename(conf, CONF_GSSCustom);
    if (custom && !filename_is_null(custom)) {
        const char *path = filename_to_str(custom);
        // The id is fixed at 3 whatever loaded before, so an id is not an index: if only ids 1 and
        // 3 load, they sit at positions 0 and 1.
        add_library(list, path, 3,
                    dupprintf("Using GSSAPI from user-specified library '%s'", path), logctx);
    }
    return list;
}

void ssh_gss_cleanup(ssh_gss_liblist *list) {
    if (!list)
        return;
    // A library we called into stays loaded (its handle is not closed): a
    // GSSAPI library keeps process-wide state (its configuration,
    // per-thread data with destructors) that is not safe to unmap while the
    // process runs. Opening it again later only counts up its references.
    delete list;
}

void ssh_gss_choose_library(ssh_gss_state *st, Conf *conf, LogState *logctx) {
    if (!st->libs)
        st->libs.reset(ssh_gss_setup(conf, logctx));
    st->lib = nullptr;
    // The outer loop walks the preference order and the inner one looks for that id. With the
    // order 2, 0, 1, 3 and only ids 0 and 3 loaded, 2 finds nothing and 0 is chosen. If nothing
    // loaded, st->lib stays null, which callers must check.
    for (int i = 0; i < 4 && !st->lib; i++) {
        int want = conf_get_int_int(conf, CONF_GSSLibs, i);
        for (int j = 0; j < st->libs->nlibraries; j++)
            if (st->libs->libraries[j].id == want) {
                st->lib = &st->libs->libraries[j];
                break;
            }
    }
}

void ssh_gss_state_free(ssh_gss_state *st) {
    // The name and context belong to the library that made them, and st->lib points into the list,
    // so both are released before libs is reset. Clearing the fields afterwards makes a second
    // call harmless.
    if (st->lib) {
        if (st->srv_name)
            st->lib->ops.release_name(st->lib, &st->srv_name);
        if (st->ctx)
            st->lib->ops.release_cred(st->lib, &st->ctx);
    }
    st->srv_name = nullptr;
    st->ctx = nullptr;
    st->lib = nullptr;
    st->libs.reset();
}
