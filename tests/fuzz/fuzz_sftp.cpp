// SFTP replies from a server through SFTP mode's decoders. The input is a
// script of steps: one byte (which decoder, and the size a read asked
// for) and an SSH string (the reply: type byte and body after the id).
//
// Invariants: every decoder either fails with an error text or returns
// what the packet held (names and handles as sent, reads never beyond what
// was asked); a failed decoder leaves no names behind; the status code of
// a failure is the server's (0 to 0x7FFFFFFF) or -1.
#include <cstring>
#include <string>
#include <vector>

#include "frontend/sftp.h"
#include "frontend/sftp_ops.h"
#include "fuzz_check.h"
#include "runtime/marshal.h"

namespace {

void check_error(const SftpError &err) {
    FUZZ_CHECK(!err.text.empty());
    FUZZ_CHECK(err.code >= -1);
}

void run_step(unsigned char how, ptrlen raw) {
    SftpReply r;
    BinarySource src(raw);
    r.type = get_byte(&src);
    ptrlen rest = get_data(&src, get_avail(&src));
    r.body.assign(static_cast<const char *>(rest.ptr), rest.len);
    SftpError err;
    switch (how % 6) {
    case 0: {
        std::string handle = "unchanged";
        if (sftp_reply_handle(r, &handle, &err)) {
            FUZZ_CHECK(r.type == SSH_FXP_HANDLE);
            FUZZ_CHECK(handle.size() + 4 <= r.body.size());
        } else {
            check_error(err);
            FUZZ_CHECK(handle == "unchanged");
        }
        break;
    }
    case 1: {
        fxp_attrs attrs{};
        if (!sftp_reply_attrs(r, &attrs, &err))
            check_error(err);
        break;
    }
    case 2: {
        std::vector<SftpName> names;
        if (sftp_reply_names(r, &names, &err)) {
            for (const SftpName &n : names)
                FUZZ_CHECK(n.longname.find('\0') == std::string::npos);
        } else {
            check_error(err);
            FUZZ_CHECK(names.empty());
        }
        break;
    }
    case 3: {
        size_t want = how >> 3;
        std::string data;
        if (sftp_reply_data(r, want, &data, &err))
            FUZZ_CHECK(data.size() <= want);
        else
            check_error(err);
        break;
    }
    case 4: {
        std::string home;
        if (sftp_reply_home(r, &home))
            FUZZ_CHECK(home.find('\0') == std::string::npos);
        break;
    }
    default:
        if (sftp_reply_ok(r, &err))
            FUZZ_CHECK(err.code == SSH_FX_OK);
        else
            check_error(err);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BinarySource script(make_ptrlen(data, size));
    for (int steps = 0; steps < 64; steps++) {
        unsigned char how = get_byte(&script);
        ptrlen reply = get_string(&script);
        if (get_err(&script))
            break;
        run_step(how, reply);
    }
    return 0;
}
