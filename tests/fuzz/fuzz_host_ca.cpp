// Host CA records as stored: any file text loads, and what loads saves and
// loads again to the same record.
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/storage.h"

namespace {

// A missing key and a zero-length key both give the empty string, so the comparison after
// reloading treats them as equal.
std::string key_of(const host_ca *h) {
    return h->ca_public_key ? std::string(h->ca_public_key->s, h->ca_public_key->len)
                            : std::string();
}

void write_file(const char *name, const uint8_t *data, size_t size) {
    char *path = make_filename(INDEX_HOSTCA, name);
    // Opening fails if the folder does not exist yet, so a record must have been saved first. Mode
    // "wb" truncates, so nothing of the previous input remains.
    FILE *fp = fopen(path, "wb");
    FUZZ_CHECK(fp);
    fwrite(data, 1, size, fp);
    fclose(fp);
    safefree(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The static initialiser runs once per process, on the first input and before the first
    // write_file.
    static bool dirs = [] {
        // Saving an empty record makes the folders the records live in.
        host_ca *h = host_ca_new();
        h->name = "fuzz-setup";
        host_ca_save(h);
        host_ca_free(h);
        return true;
    }();
    (void)dirs;
    write_file("fuzz", data, size);
    host_ca *h = host_ca_load("fuzz");
    // Even a zero-byte file must give a record, not null.
    FUZZ_CHECK(h);
    if (h->validity_expression) {
        std::string msg;
        if (!cert_expr_valid(h->validity_expression->c_str(), &msg, nullptr))
            FUZZ_CHECK(!msg.empty());
    }
    // The new name sends the save to a second file, so the reload reads what host_ca_save wrote,
    // not the raw input.
    h->name = "fuzz-again";
    FUZZ_CHECK(!host_ca_save(h));
    host_ca *again = host_ca_load("fuzz-again");
    FUZZ_CHECK(again);
    FUZZ_CHECK(key_of(again) == key_of(h));
    // An absent expression and an empty one count as the same here.
    FUZZ_CHECK(again->validity_expression.value_or("") == h->validity_expression.value_or(""));
    FUZZ_CHECK(again->permit_rsa_sha1 == h->permit_rsa_sha1 &&
               again->permit_rsa_sha256 == h->permit_rsa_sha256 &&
               again->permit_rsa_sha512 == h->permit_rsa_sha512);
    host_ca_free(again);
    host_ca_free(h);
    return 0;
}
