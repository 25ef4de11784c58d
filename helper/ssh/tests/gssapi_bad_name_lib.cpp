// A stand-in GSSAPI library for tests: it has every function the client
// looks up, refuses every service name as a bad name (what no real
// Kerberos library does for "host@" names) and fails everything else.
// The signatures are the client's own, so calls through its pointers match.
#include "ssh/gssapi.h"

namespace {
using OM_uint32 = gss_OM_uint32;
using gss_buffer_t = gss_buffer_desc *;
using gss_OID = gss_OID_desc *;
constexpr OM_uint32 GSS_S_BAD_NAME = 2u << 16;
constexpr OM_uint32 GSS_S_FAILURE = 13u << 16;

OM_uint32 fail(OM_uint32 *minor) {
    if (minor)
        *minor = 0;
    return GSS_S_FAILURE;
}
} // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT OM_uint32 gss_delete_sec_context(OM_uint32 *m, gss_ctx_handle *, gss_buffer_t) {
    return fail(m);
}
EXPORT OM_uint32 gss_display_status(OM_uint32 *m, OM_uint32, int, gss_OID, OM_uint32 *,
                                    gss_buffer_t) {
    return fail(m);
}
EXPORT OM_uint32 gss_get_mic(OM_uint32 *m, gss_ctx_handle, OM_uint32, gss_buffer_t,
                             gss_buffer_t) {
    return fail(m);
}
EXPORT OM_uint32 gss_verify_mic(OM_uint32 *m, gss_ctx_handle, gss_buffer_t, gss_buffer_t,
                                OM_uint32 *) {
    return fail(m);
}
EXPORT OM_uint32 gss_import_name(OM_uint32 *m, gss_buffer_t, gss_OID, gss_name_handle *name) {
    if (name)
        *name = nullptr;
    fail(m);
    return GSS_S_BAD_NAME;
}
EXPORT OM_uint32 gss_init_sec_context(OM_uint32 *m, void *, gss_ctx_handle *, gss_name_handle,
                                      gss_OID, OM_uint32, OM_uint32, void *, gss_buffer_t,
                                      gss_OID *, gss_buffer_t, OM_uint32 *, OM_uint32 *) {
    return fail(m);
}
EXPORT OM_uint32 gss_release_buffer(OM_uint32 *m, gss_buffer_t) { return fail(m); }
EXPORT OM_uint32 gss_release_cred(OM_uint32 *m, void **) { return fail(m); }
EXPORT OM_uint32 gss_release_name(OM_uint32 *m, gss_name_handle *) { return fail(m); }
EXPORT OM_uint32 gss_acquire_cred(OM_uint32 *m, gss_name_handle, OM_uint32, void *, int, void **,
                                  void **, OM_uint32 *) {
    return fail(m);
}
EXPORT OM_uint32 gss_inquire_cred_by_mech(OM_uint32 *m, void *, gss_OID, gss_name_handle *,
                                          OM_uint32 *, OM_uint32 *, int *) {
    return fail(m);
}
