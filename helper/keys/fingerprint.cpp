// Key fingerprints: "SHA256:" and unpadded base64, or colon-separated MD5
// hex, of a public blob, after the algorithm name and key size.
#include <cstring>

#include "crypto/hash.h"
#include "keys/keyfile.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// Turns public key blobs into printable fingerprints, with ssh2_fingerprint_blob doing the work
// and the functions that take a keyobj first writing out its public blob. Each hash comes in a
// plain and a certificate type: the two hash alike, but for a certificate the plain type switches
// to the base key's blob first. The double fingerprint asks for both types and joins them when
// they differ. The array functions hold one string per type, indexed by the type's value.
FingerprintType ssh_fptype_from_cert(FingerprintType fptype) {
    if (fptype == FINGERPRINT_MD5_CERT)
        return FINGERPRINT_MD5;
    if (fptype == FINGERPRINT_SHA256_CERT)
        return FINGERPRINT_SHA256;
    return fptype;
}

// Types that already refer to the certificate pass through unchanged, so applying this twice does
// no harm.
FingerprintType ssh_fptype_to_cert(FingerprintType fptype) {
    if (fptype == FINGERPRINT_MD5)
        return FINGERPRINT_MD5_CERT;
    if (fptype == FINGERPRINT_SHA256)
        return FINGERPRINT_SHA256_CERT;
    return fptype;
}

static void put_fingerprint_hash(BinarySink *bs, ptrlen blob, FingerprintType fptype) {
    if (fptype == FINGERPRINT_SHA256 || fptype == FINGERPRINT_SHA256_CERT) {
        unsigned char digest[32];
        hash_simple(&ssh_sha256, blob, digest);
        strbuf_ptr b64(base64_encode_sb(make_ptrlen(digest, sizeof(digest)), 0));
        // A 32-byte digest encodes to 44 characters ending in one '=', so 43 remain.
        while (b64->len && b64->s[b64->len - 1] == '=')
            strbuf_shrink_by(b64.get(), 1);
        put_datalit(bs, "SHA256:");
        put_datapl(bs, ptrlen_from_strbuf(b64.get()));
    } else {
        unsigned char digest[16];
        hash_simple(&ssh_md5, blob, digest);
        for (size_t i = 0; i < sizeof(digest); i++)
            put_fmt(bs, "%s%02x", i ? ":" : "", digest[i]);
    }
}

char *ssh2_fingerprint_blob(ptrlen blob, FingerprintType fptype) {
    // The range check relies on the MD5 type having the lowest value and the SHA-256 certificate
    // type the highest.
    vn_assert(fptype >= FINGERPRINT_MD5 && fptype <= FINGERPRINT_SHA256_CERT);
    strbuf_ptr out = strbuf_make();

    // The plain types describe the key without its certificate: both the
    // hash and the prefix come from the certified base key, so that a
    // certificate's plain fingerprint reads exactly like its base key's.
    strbuf_ptr base_blob;
    const keyalg *alg = pubkey_blob_to_alg(blob);
    // The last comparison holds only for the plain types, which ssh_fptype_from_cert leaves alone.
    if (alg && alg->is_certificate && ssh_fptype_from_cert(fptype) == fptype) {
        // If the certificate cannot be parsed, blob stays as it was and the certificate itself is
        // hashed.
        if (keyobj_ptr key{ssh_key_new_pub(alg, blob)}) {
            base_blob = strbuf_make();
            ssh_key_public_blob(ssh_key_base_key(key.get()), base_blob.get());
            // blob now points into base_blob, which must therefore live until the hash has been
            // taken.
            blob = ptrlen_from_strbuf(base_blob.get());
        }
    }

    BinarySource src(blob);
    ptrlen name = get_string(&src);
    // A blob without a readable name gets no prefix at all, just the hash. A readable but unknown
    // name is printed without a size.
    if (!get_err(&src)) {
        alg = find_pubkey_alg_len(name);
        if (alg)
            put_fmt(out.get(), "%.*s %d ", PTRLEN_PRINTF(name), ssh_key_public_bits(alg, blob));
        else
            put_fmt(out.get(), "%.*s ", PTRLEN_PRINTF(name));
    }
    put_fingerprint_hash(out.get(), blob, fptype);

    base_blob.reset();
    return strbuf_to_str(out.release());
}

static strbuf_ptr key_public_blob(keyobj *key) {
    strbuf_ptr blob = strbuf_make();
    ssh_key_public_blob(key, blob.get());
    return blob;
}

char *ssh2_fingerprint(keyobj *key, FingerprintType fptype) {
    strbuf_ptr blob = key_public_blob(key);
    char *out = ssh2_fingerprint_blob(ptrlen_from_strbuf(blob.get()), fptype);
    blob.reset();
    return out;
}

// Neither form of hash contains a space, so the last space is the one before it. With no prefix
// there is no space, and the whole string is the hash.
static const char *fingerprint_hash_part(const char *fp) {
    const char *space = strrchr(fp, ' ');
    return space ? space + 1 : fp;
}

char *ssh2_double_fingerprint_blob(ptrlen blob, FingerprintType fptype) {
    sfree_ptr<char> plain(ssh2_fingerprint_blob(blob, ssh_fptype_from_cert(fptype)));
    sfree_ptr<char> cert(ssh2_fingerprint_blob(blob, ssh_fptype_to_cert(fptype)));
    const char *cert_hash = fingerprint_hash_part(cert.get());
    // Only the hashes are compared, since the prefixes can differ too. For a key that is not a
    // certificate both calls hash the same blob, and the plain string is returned alone.
    if (strcmp(fingerprint_hash_part(plain.get()), cert_hash) != 0)
        return dupprintf("%s (with certificate: %s)", plain.get(), cert_hash);
    return plain.release();
}

char *ssh2_double_fingerprint(keyobj *key, FingerprintType fptype) {
    strbuf_ptr blob = key_public_blob(key);
    char *out = ssh2_double_fingerprint_blob(ptrlen_from_strbuf(blob.get()), fptype);
    blob.reset();
    return out;
}

fingerprints_ptr ssh2_all_fingerprints_for_blob(ptrlen blob) {
    fingerprints_ptr fps(snewn<char *>(SSH_N_FPTYPES));
    // All slots are cleared before any is filled, so the array never holds an uninitialised
    // pointer.
    for (int i = 0; i < SSH_N_FPTYPES; i++)
        fps[i] = nullptr;
    for (int i = 0; i < SSH_N_FPTYPES; i++)
        fps[i] = ssh2_fingerprint_blob(blob, FingerprintType(i));
    return fps;
}

fingerprints_ptr ssh2_all_fingerprints(keyobj *key) {
    strbuf_ptr blob = key_public_blob(key);
    return ssh2_all_fingerprints_for_blob(ptrlen_from_strbuf(blob.get()));
}

// fps must be an array of SSH_N_FPTYPES slots. The strings go first because they are reached
// through the array.
void ssh2_free_all_fingerprints(char **fps) {
    for (int i = 0; i < SSH_N_FPTYPES; i++)
        safefree(fps[i]);
    safefree(fps);
}

// preferred is used directly as an index and must be a valid type. The MD5 fallback is returned
// without a look at its slot.
FingerprintType ssh2_pick_fingerprint(char **fps, FingerprintType preferred) {
    // SSH-1 keys have only the MD5 entry.
    return fps[preferred] ? preferred : FINGERPRINT_MD5;
}

FingerprintType ssh2_pick_default_fingerprint(char **fps) {
    return ssh2_pick_fingerprint(fps, FingerprintType(SSH_FPTYPE_DEFAULT));
}
