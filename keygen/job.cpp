// One key job: generate a key or load an existing private key file, then
// answer with the key in every stored and exported form.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <unistd.h>

#include "crypto/ecdsa.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "keygen/keygen.h"
#include "keys/foreign.h"
#include "keys/keyfile.h"
#include "keys/zvk.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

// The extra entropy read is sized by the bits field, which is not checked
// for EdDSA; a hostile size must not make the helper read hundreds of
// megabytes, so the read is capped at the largest RSA size's share.
static constexpr size_t MAX_EXTRA_ENTROPY = VN_KEYJOB_RSA_MAX_BITS / 8;

// Callers return straight after this, so a job answers with a single result frame, either this one
// or the one from send_result.
static void send_failure(const char *text) {
    strbuf_ptr sb = strbuf_make();
    put_byte(sb.get(), VN_KEYJOB_FAILED);
    put_stringz(sb.get(), text);
    send_frame(VN_FRAME_KEYJOB_RESULT, sb.get());
}

static void send_progress(void *, unsigned percent) {
    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), percent);
    send_frame(VN_FRAME_KEYJOB_PROGRESS, sb.get());
}

strbuf *openssh_private_blob(userkey_view key, const char *passphrase) {
    // Built in memory: the private key never touches the disk here.
    return export_ssh2_sb(KEYFILE_OPENSSH_NEW, key, passphrase);
}

// Gives back all n bytes or an empty block, with the reason on standard error; a partly filled
// buffer is not returned.
secret_block get_random_data(size_t n) {
    const char *path = access("/dev/urandom", R_OK) == 0  ? "/dev/urandom"
                       : access("/dev/random", R_OK) == 0 ? "/dev/random"
                                                          : nullptr;
    if (!path) {
        fputs("zarvogen: cannot find a readable random number source; use --random-device\n",
              stderr);
        return {};
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "zarvogen: %s: open: %s\n", path, strerror(errno));
        return {};
    }
    secret_block buf(snewn<unsigned char>(n ? n : 1), n);
    size_t got = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so it continues
    // from got. End of file has to count as failure, or the loop would never finish.
    while (got < n) {
        ssize_t r = read(fd, buf.data() + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            fprintf(stderr, "zarvogen: %s: read: %s\n", path,
                    r < 0 ? strerror(errno) : "unexpected end of file");
            close(fd);
            return {};
        }
        got += size_t(r);
    }
    close(fd);
    return buf;
}

// The caller owns the returned buffer. The fields carry no tags, so their order is the format:
// status, native file, OpenSSH file, public key line, RFC 4716 text, fingerprint, description. An
// empty passphrase becomes null first, so both private forms treat it as none.
strbuf *keygen_result_payload(userkey_view key, const char *passphrase, unsigned format_byte) {
    const char *pass = passphrase && *passphrase ? passphrase : nullptr;

    zvk_save_parameters params = zvk_save_default_parameters;
    // Any byte other than VN_KEYJOB_FORMAT_V2 selects version 3; an unknown value is not refused.
    params.format_version = format_byte == VN_KEYJOB_FORMAT_V2 ? 2 : 3;
    strbuf_ptr native(zvk_save_sb(key, pass, &params));
    strbuf_ptr openssh(openssh_private_blob(key, pass));

    secret_str publine(ssh2_pubkey_openssh_str(key));
    strbuf_ptr blob = strbuf_make();
    ssh_key_public_blob(key.key, blob.get());
    strbuf_ptr rfc4716 = strbuf_make();
    ssh2_write_pubkey_bs(rfc4716.get(), key.comment, ptrlen_from_strbuf(blob.get()),
                         KEYFILE_SSH2_PUBLIC_RFC4716);
    secret_str fingerprint(ssh2_fingerprint(key.key, FINGERPRINT_SHA256));
    secret_str desc(ssh_keyalg_desc(ssh_key_alg(key.key)));

    // Holds the private key (in the clear when there is no passphrase).
    strbuf *sb = strbuf_new_nm();
    put_byte(sb, VN_KEYJOB_OK);
    // A private form that could not be made goes out as an empty string, which keeps the fields
    // after it in place.
    put_string(sb, native ? native->u : nullptr, native ? native->len : 0);
    put_string(sb, openssh ? openssh->u : nullptr, openssh ? openssh->len : 0);
    put_stringz(sb, publine.get());
    put_string(sb, rfc4716->u, rfc4716->len);
    put_stringz(sb, fingerprint.get());
    put_stringz(sb, desc.get());
    return sb;
}

static void send_result(userkey_view key, const char *passphrase, unsigned format_byte) {
    strbuf_ptr payload(keygen_result_payload(key, passphrase, format_byte));
    send_frame(VN_FRAME_KEYJOB_RESULT, payload.get());
}

// Picks the loader by the type found in the file's own contents. ukp keeps the loaded key until
// this returns, while send_result works on a view of it.
static void run_convert(BinarySource *src) {
    ptrlen file = get_string(src);
    ptrlen pass = get_string(src);
    if (get_err(src))
        return send_failure("malformed request");
    unsigned format_byte = get_byte(src);
    if (get_err(src))
        return send_failure("malformed request");
    secret_str passphrase(mkstr(pass));

    BinarySource fsrc[1];
    BinarySource_init(fsrc, file.ptr, file.len);
    int type = key_type_s(fsrc);
    const char *error = nullptr;
    userkey_pair ukp;
    if (type == KEYFILE_ZVK)
        ukp = zvk_load_s(fsrc, passphrase.get(), &error);
    else if (type == KEYFILE_OPENSSH_PEM || type == KEYFILE_OPENSSH_NEW || type == KEYFILE_CORVEX)
        ukp = import_ssh2_s(fsrc, type, passphrase.get(), &error);
    else
        return send_failure("not a supported private key file");

    // This marker stands for a failure, not a key, and is not caught by the null test below, so it
    // has to be compared before ukp is used.
    if (ukp == ssh2_wrong_passphrase)
        return send_failure(VN_KEYJOB_WRONG_PASSPHRASE.data());
    if (!ukp)
        return send_failure(error && *error ? error : "unsupported or unreadable key file");
    send_result(ukp, passphrase.get(), format_byte);
}

// A key object of the generator's own making, or null with *error set.
static keyobj_ptr generate_key(const char *alg, unsigned bits, KeygenProgress *prog,
                              const char **error) {
    // Each null return sets *error, which run_generate passes on unchecked. For the two EdDSA
    // names the curve follows from the name and bits is ignored.
    const std::string_view name(alg);
    if (name == VN_KEYJOB_ALG_ED25519 || name == VN_KEYJOB_ALG_ED448) {
        // eddsa_generate sets vt only after finding the curve, so the object stays in a plain
        // unique_ptr until that succeeds and reaches keyobj_ptr complete. The ECDSA branch does
        // the same.
        auto k = std::make_unique<eddsa_key>();
        if (!eddsa_generate(k.get(), name == VN_KEYJOB_ALG_ED25519 ? 255 : 448)) {
            *error = "unsupported EdDSA key type";
            return nullptr;
        }
        return keyobj_ptr(k.release());
    }
    if (name == VN_KEYJOB_ALG_ECDSA) {
        if (std::find(std::begin(VN_KEYJOB_ECDSA_BITS), std::end(VN_KEYJOB_ECDSA_BITS), bits) ==
            std::end(VN_KEYJOB_ECDSA_BITS)) {
            *error = "unsupported ECDSA curve";
            return nullptr;
        }
        auto k = std::make_unique<ecdsa_key>();
        if (!ecdsa_generate(k.get(), bits)) {
            *error = "ECDSA key generation failed";
            return nullptr;
        }
        return keyobj_ptr(k.release());
    }
    if (name == VN_KEYJOB_ALG_RSA) {
        if (bits < VN_KEYJOB_RSA_MIN_BITS || bits > VN_KEYJOB_RSA_MAX_BITS) {
            *error = "unsupported RSA size";
            return nullptr;
        }
        keyobj_ptr k(rsa_key_new());
        // rsa_generate draws its primes through this context, so it is freed only afterwards. Of
        // the key types here, RSA alone reports through prog.
        PrimeGenerationContext *pgc = primegen_probabilistic.new_context(&primegen_probabilistic);
        rsa_generate(static_cast<rsa_key *>(k.get()), bits, pgc, prog);
        primegen_probabilistic.free_context(pgc);
        return k;
    }
    *error = "unknown key type";
    return nullptr;
}

static void run_generate(BinarySource *src) {
    ptrlen alg_pl = get_string(src);
    unsigned long bits = get_uint32(src);
    ptrlen comment_pl = get_string(src);
    ptrlen pass = get_string(src);
    if (get_err(src))
        return send_failure("malformed request");
    unsigned format_byte = get_byte(src);
    if (get_err(src))
        return send_failure("malformed request");
    secret_str alg(mkstr(alg_pl)), comment(mkstr(comment_pl)), passphrase(mkstr(pass));

    kg_progress prog(send_progress, nullptr);

    // One byte per eight bits of key size: 256 gives 32 bytes, and a size of 0 falls back to 32 as
    // well.
    size_t n = bits ? bits / 8 : 32;
    if (n > MAX_EXTRA_ENTROPY)
        n = MAX_EXTRA_ENTROPY;
    // Has to come before generate_key for the extra bytes to affect the key. A failed read does
    // not end the job, which goes on with the pool as it stands.
    if (secret_block extra = get_random_data(n))
        random_reseed(make_ptrlen(extra.data(), extra.size()));

    const char *error = nullptr;
    keyobj_ptr key = generate_key(alg.get(), unsigned(bits), &prog, &error);
    if (!key)
        return send_failure(error);
    // The view borrows key and comment, locals that live until the frame is written. An empty
    // comment is replaced by the default one.
    send_result({key.get(), *comment ? comment.get() : VN_KEYJOB_DEFAULT_COMMENT.data()},
                passphrase.get(), format_byte);
}

// Handles one request from its op byte to the result. The pool reference spans the whole job
// because run_generate reseeds the pool and draws from it. Every branch sends a frame, so the
// queue is already set up when the last flush runs.
void keygen_run(BinarySource *src) {
    unsigned op = get_byte(src);
    random_ref();
    if (op == VN_KEYJOB_OP_CONVERT)
        run_convert(src);
    else if (op == VN_KEYJOB_OP_GENERATE)
        run_generate(src);
    else
        send_failure("unknown keygen op");
    random_unref();
    flush_to_ui();
}
