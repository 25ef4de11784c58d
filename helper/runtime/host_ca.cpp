// Host CA record files: "key=value" lines read leniently, written whole.
#include "runtime/host_ca.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/storage.h"

// Creates, reads, writes and deletes the file that holds one CA record. Loading fills a fresh
// record from the lines it knows and hands it to the caller, who must release it with
// host_ca_free(). Saving makes the directories, then writes the fields under the names that
// loading looks for. Older MatchHosts lines are turned into an expression on loading, so a later
// save writes them as Validity.
host_ca *host_ca_new() { return new host_ca; }

void host_ca_free(host_ca *hca) { delete hca; }

host_ca *host_ca_load(const char *name) {
    FILE *fp = fopen(storage_path(INDEX_HOSTCA, name).c_str(), "r");
    if (!fp)
        return nullptr;

    // Freed on any early exit until release() passes it on. The name comes from the argument, not
    // from the file.
    host_ca_ptr hca(host_ca_new());
    hca->name = name;
    cert_expr_builder_ptr eb;
    for (secret_str owned = fgetline(fp); owned; owned = fgetline(fp)) {
        char *line = owned.get();
        char *eq = strchr(line, '=');
        // Lines without "=" are skipped, as are unknown keys.
        if (eq) {
            *eq = '\0';
            // Only the first "=" splits the line, so base64 padding at the end of a key stays in
            // the value.
            char *value = eq + 1;
            value[strcspn(value, "\r\n")] = '\0';
            if (!strcmp(line, "PublicKey")) {
                hca->ca_public_key.reset(base64_decode_sb(ptrlen_from_asciz(value)));
            } else if (!strcmp(line, "MatchHosts")) {
                // Repeated MatchHosts lines add to one builder, made when the first is met.
                if (!eb)
                    eb.reset(cert_expr_builder_new());
                cert_expr_builder_add(eb.get(), value);
            } else if (!strcmp(line, "Validity")) {
                // Read as a C string, as the matcher reads it: up to any %00.
                strbuf_ptr decoded(percent_decode_sb(ptrlen_from_asciz(value)));
                // Even an empty value sets the expression, which then takes precedence over
                // MatchHosts.
                hca->validity_expression.emplace(decoded->s);
            } else if (!strcmp(line, "PermitRSASHA1")) {
                // A missing line keeps the default from host_ca, and text that is not a number
                // reads as 0, so false.
                hca->permit_rsa_sha1 = atoi(value) != 0;
            } else if (!strcmp(line, "PermitRSASHA256")) {
                hca->permit_rsa_sha256 = atoi(value) != 0;
            } else if (!strcmp(line, "PermitRSASHA512")) {
                hca->permit_rsa_sha512 = atoi(value) != 0;
            }
        }
    }
    fclose(fp);

    // Done after the loop so that the order of the lines does not matter.
    if (eb) {
        // An explicit Validity wins over the older host list.
        if (!hca->validity_expression)
            hca->validity_expression = cert_expr_expression(eb.get());
    }
    return hca.release();
}

sfree_ptr<char> host_ca_save(host_ca *hca) {
    if (hca->name.empty())
        return sfree_ptr<char>(dupstr("CA record must have a name"));

    // The outer directory must exist before the one for CA records.
    for (int index : {INDEX_DIR, INDEX_HOSTCADIR}) {
        std::string dir = storage_path(index, nullptr);
        if (sfree_ptr<char> err = make_dir_path(dir.c_str(), 0700))
            return sfree_ptr<char>(dupprintf(
                "Unable to save CA record: making directory '%s': %s", dir.c_str(), err.get()));
    }

    std::string path = storage_path(INDEX_HOSTCA, hca->name.c_str());
    FILE *fp = fopen(path.c_str(), "w");
    if (!fp)
        return sfree_ptr<char>(dupprintf("Unable to save CA record: opening file '%s': %s",
                                         path.c_str(), strerror(errno)));

    fputs("PublicKey=", fp);
    if (hca->ca_public_key)
        base64_encode_fp(fp, ptrlen_from_strbuf(hca->ca_public_key.get()), 0);
    fputs("\n", fp);
    fputs("Validity=", fp);
    if (hca->validity_expression)
        percent_encode_fp(fp, ptrlen_from_asciz(hca->validity_expression->c_str()), nullptr);
    fputs("\n", fp);
    fprintf(fp, "PermitRSASHA1=%d\n", int(hca->permit_rsa_sha1));
    fprintf(fp, "PermitRSASHA256=%d\n", int(hca->permit_rsa_sha256));
    fprintf(fp, "PermitRSASHA512=%d\n", int(hca->permit_rsa_sha512));

    // The error number is kept before fclose(), which may change it.
    bool bad = ferror(fp) != 0;
    int err = errno;
    // Buffered text may reach the disk only here, so a full disk can first show up on closing. An
    // earlier error is kept.
    if (fclose(fp) != 0 && !bad) {
        bad = true;
        err = errno;
    }
    if (bad)
        return sfree_ptr<char>(dupprintf("Unable to save CA record: writing file '%s': %s",
                                         path.c_str(), strerror(err)));
    return nullptr;
}

sfree_ptr<char> host_ca_delete(const char *name) {
    // Without a name there is no record file to point at.
    if (!name || !*name)
        return sfree_ptr<char>(dupstr("CA record must have a name"));
    std::string path = storage_path(INDEX_HOSTCA, name);
    if (remove(path.c_str()) < 0)
        return sfree_ptr<char>(dupprintf("Unable to delete file '%s'", path.c_str()));
    return nullptr;
}
