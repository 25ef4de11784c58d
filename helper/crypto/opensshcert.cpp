// OpenSSH certificates: parsing and re-encoding the certificate blob, the
// base key inside it, and the operations that read the certificate.
#include "crypto/opensshcert.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "crypto/key_components.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"

// Wraps an ordinary SSH key together with the certificate issued for it, so that the pair can be
// used as a key in its own right. The three constructors share one parser, which keeps the
// certificate fields and rebuilds the base key's public blob; the base algorithm then makes the
// inner key, and signing, verifying and private export are passed on to that key. Encoding runs
// the other way: one function writes the bytes the CA signed, used both for the public blob and
// for checking the CA's signature. Host checking first picks a configured CA, then runs the
// certificate's own checks.
char *(*opensshcert_fingerprint_blob)(ptrlen blob, FingerprintType fptype) = nullptr;

namespace {

// What differs between certificate families. The three arrays hold part numbers: the order of the
// base public fields in the certificate, of the fields in the base key's OpenSSH private blob, and
// of the fields stored after the certificate in a certified private key. The two names are the one
// expected at the head of the certificate blob and the one put at the head of the rebuilt base
// public blob.
struct opensshcert_extra {
    const unsigned *pub_fmt;
    size_t npub;
    const unsigned *base_ossh_fmt;
    size_t nbase;
    const unsigned *cert_ossh_fmt;
    size_t ncert;
    const char *cert_key_ssh_id;
    const char *base_key_ssh_id;
};

// A parsed certificate and its inner key. The strbufs hold the contents of the wire strings
// without their length prefixes; principals, critical_options and extensions are themselves packed
// lists of strings, which are walked again wherever they are needed.
struct opensshcert_key final : keyobj {
    strbuf_ptr nonce, key_id, principals, critical_options, extensions, reserved, signature_key,
        signature;
    uint64_t serial = 0, valid_after = 0, valid_before = 0;
    uint32_t type = 0;
    // Empty when the shared parser returns. The constructors must fill it or discard the whole
    // object, because the other operations use it without a null test.
    std::unique_ptr<keyobj, keyobj_deleter> basekey;
};

// These are the values of the type field on the wire, so they can't be renumbered.
constexpr uint32_t SSH_CERT_TYPE_USER = 1, SSH_CERT_TYPE_HOST = 2;
// Part numbers must stay below this. The largest in the layouts is 5, for RSA.
constexpr size_t MAX_FIELDS = 8;

// Valid only for the certificate rows defined at the end, whose extra pointer refers to an
// opensshcert_extra; the cast itself checks nothing.
const opensshcert_extra *extra_of(const keyalg *a) {
    return static_cast<const opensshcert_extra *>(a->extra);
}
opensshcert_key *cert_of(keyobj *k) { return static_cast<opensshcert_key *>(k); }

// The members free (and the strbufs wipe) themselves.
void cert_release(opensshcert_key *ck) { delete ck; }

// Parses a certificate blob; the base key's public blob is written to
// basepub. Null on any read error or a wrong name.
opensshcert_key *opensshcert_new_shared(const keyalg *self, ptrlen blob, strbuf *basepub) {
    // Reads run in wire order: name, nonce, base public fields, then the certificate's own fields
    // with the signature last. The caller owns the result, whose basekey is still empty.
    const opensshcert_extra *ex = extra_of(self);
    BinarySource src(blob);
    if (!ptrlen_eq_string(get_string(&src), ex->cert_key_ssh_id))
        return nullptr;
    opensshcert_key *ck = new opensshcert_key;
    ck->vt = self;
    ck->nonce.reset(strbuf_dup(get_string(&src)));
    // Name plus public fields is the normal public blob of the base key, so the base algorithm can
    // parse it without knowing about certificates. In the certificate the nonce stands between the
    // two, which is why the blob has to be rebuilt.
    put_stringz(basepub, ex->base_key_ssh_id);
    for (size_t i = 0; i < ex->npub; i++)
        put_stringpl(basepub, get_string(&src));
    ck->serial = get_uint64(&src);
    ck->type = uint32_t(get_uint32(&src));
    ck->key_id.reset(strbuf_dup(get_string(&src)));
    ck->principals.reset(strbuf_dup(get_string(&src)));
    ck->valid_after = get_uint64(&src);
    ck->valid_before = get_uint64(&src);
    ck->critical_options.reset(strbuf_dup(get_string(&src)));
    ck->extensions.reset(strbuf_dup(get_string(&src)));
    ck->reserved.reset(strbuf_dup(get_string(&src)));
    ck->signature_key.reset(strbuf_dup(get_string(&src)));
    ck->signature.reset(strbuf_dup(get_string(&src)));
    // A failed read leaves the error set on the source, so one test after the last field covers
    // them all. Any new field must be read above this point.
    if (get_err(&src)) {
        cert_release(ck);
        return nullptr;
    }
    return ck;
}

keyobj *opensshcert_new_pub(const keyalg *self, ptrlen pub) {
    strbuf_ptr basepub = strbuf_make();
    opensshcert_key *ck = opensshcert_new_shared(self, pub, basepub.get());
    if (!ck)
        return nullptr;
    // The base algorithm judges the public fields themselves; the parser has only split them into
    // strings. If it refuses them, the half-built certificate is released here.
    ck->basekey.reset(ssh_key_new_pub(self->base_alg, ptrlen_from_strbuf(basepub.get())));
    if (!ck->basekey) {
        cert_release(ck);
        return nullptr;
    }
    return ck;
}

keyobj *opensshcert_new_priv(const keyalg *self, ptrlen pub, ptrlen priv) {
    strbuf_ptr basepub = strbuf_make();
    opensshcert_key *ck = opensshcert_new_shared(self, pub, basepub.get());
    if (!ck)
        return nullptr;
    // The private part comes separately and holds no certificate data; the public half is taken
    // from the certificate.
    ck->basekey.reset(ssh_key_new_priv(self->base_alg, ptrlen_from_strbuf(basepub.get()), priv));
    if (!ck->basekey) {
        cert_release(ck);
        return nullptr;
    }
    return ck;
}

// Fields of one layout stored into numbered slots; a slot filled twice
// must hold the same bytes both times.
struct field_slots {
    // These are views into the caller's buffers, which must outlive the slots. An entry means
    // something only when its set flag is true.
    ptrlen v[MAX_FIELDS];
    bool set[MAX_FIELDS] = {};
    bool put(unsigned n, ptrlen f) {
        vn_assert(n < MAX_FIELDS);
        if (set[n])
            return ptrlen_eq_ptrlen(v[n], f);
        v[n] = f;
        set[n] = true;
        return true;
    }
    // Writes the chosen parts in the order fmt gives. It stops at the first empty slot, so on
    // false the sink may already hold some of the parts.
    bool write(const unsigned *fmt, size_t n, BinarySink *bs) const {
        for (size_t i = 0; i < n; i++) {
            if (!set[fmt[i]])
                return false;
            put_stringpl(bs, v[fmt[i]]);
        }
        return true;
    }
};

// Reads the certificate, then the fields that follow it, and merges them with the public fields
// from the certificate into the layout the base algorithm expects. For RSA the certificate
// supplies parts 0 and 1 and the source supplies 2, 3, 4, 5; the base blob is then written as 1,
// 0, 2, 3, 4, 5.
keyobj *opensshcert_new_priv_openssh(const keyalg *self, BinarySource *src) {
    const opensshcert_extra *ex = extra_of(self);
    ptrlen certblob = get_string(src);
    if (get_err(src))
        return nullptr;
    strbuf_ptr basepub = strbuf_make();
    opensshcert_key *ck = opensshcert_new_shared(self, certblob, basepub.get());
    if (!ck)
        return nullptr;
    field_slots slots;
    bool ok = true;
    BinarySource pubsrc(ptrlen_from_strbuf(basepub.get()));
    // Skipped because the layouts number only the fields after the name.
    get_string(&pubsrc); // the base algorithm name
    for (size_t i = 0; i < ex->npub; i++)
        ok = slots.put(ex->pub_fmt[i], get_string(&pubsrc)) && ok;
    // The put call stands before "&& ok" so that the string is still read after a mismatch and the
    // source keeps its position. For Ed25519, part 0 comes both from the certificate and from
    // here, so a private key stored with another key's certificate is caught by the comparison in
    // put.
    for (size_t i = 0; i < ex->ncert; i++)
        ok = slots.put(ex->cert_ossh_fmt[i], get_string(src)) && ok;
    strbuf_ptr basepriv = strbuf_make_nm();
    // The read error has to be looked at before writing, since a slot filled by a failed read
    // still counts as set.
    ok = ok && !get_err(src) && slots.write(ex->base_ossh_fmt, ex->nbase, basepriv.get());
    if (ok) {
        BinarySource bsrc(ptrlen_from_strbuf(basepriv.get()));
        ck->basekey.reset(ssh_key_new_priv_openssh(self->base_alg, &bsrc));
    }
    // Covers both a failed merge, where no base key was tried, and a base algorithm that refused
    // the merged blob.
    if (!ck->basekey) {
        cert_release(ck);
        return nullptr;
    }
    return ck;
}

void opensshcert_freekey(keyobj *k) { cert_release(cert_of(k)); }

char *opensshcert_invalid(keyobj *k, unsigned flags) {
    return ssh_key_invalid(cert_of(k)->basekey.get(), flags);
}
// The signature is the base key's own; nothing from the certificate goes into it.
void opensshcert_sign(keyobj *k, ptrlen data, unsigned flags, BinarySink *bs) {
    ssh_key_sign(cert_of(k)->basekey.get(), data, flags, bs);
}
bool opensshcert_verify(keyobj *k, ptrlen sig, ptrlen data) {
    return ssh_key_verify(cert_of(k)->basekey.get(), sig, data);
}

// Writes everything the CA's signature covers, which is the whole certificate blob up to the
// signature field. Order and encoding must mirror opensshcert_new_shared exactly: a difference
// would make valid signatures fail and would also change the public blob built from it.
void opensshcert_signature_preimage(opensshcert_key *ck, BinarySink *bs) {
    const opensshcert_extra *ex = extra_of(ck->vt);
    put_stringz(bs, ex->cert_key_ssh_id);
    put_stringpl(bs, ptrlen_from_strbuf(ck->nonce.get()));
    strbuf_ptr basepub = strbuf_make();
    ssh_key_public_blob(ck->basekey.get(), basepub.get());
    BinarySource src(ptrlen_from_strbuf(basepub.get()));
    // Drops the base key's name, as the certificate's own name has already been written. The
    // remaining bytes are copied as they are, with their length prefixes, so no layout table is
    // needed here.
    get_string(&src);
    put_data(bs, get_ptr(&src), get_avail(&src));
    put_uint64(bs, ck->serial);
    put_uint32(bs, ck->type);
    for (strbuf *sb : {ck->key_id.get(), ck->principals.get()})
        put_stringpl(bs, ptrlen_from_strbuf(sb));
    put_uint64(bs, ck->valid_after);
    put_uint64(bs, ck->valid_before);
    for (strbuf *sb : {ck->critical_options.get(), ck->extensions.get(), ck->reserved.get(),
                       ck->signature_key.get()})
        put_stringpl(bs, ptrlen_from_strbuf(sb));
}

void opensshcert_public_blob(keyobj *k, BinarySink *bs) {
    opensshcert_key *ck = cert_of(k);
    opensshcert_signature_preimage(ck, bs);
    put_stringpl(bs, ptrlen_from_strbuf(ck->signature.get()));
}

void opensshcert_private_blob(keyobj *k, BinarySink *bs) {
    ssh_key_private_blob(cert_of(k)->basekey.get(), bs);
}

// The reverse of opensshcert_new_priv_openssh: the certificate as one string, then those base
// fields that cert_ossh_fmt lists. For RSA the base blob fills slots 1, 0, 2, 3, 4, 5 and parts 2,
// 3, 4, 5 are written, leaving out the public numbers that the certificate already carries. For
// Ed25519 both parts are written, so the public one appears twice.
void opensshcert_openssh_blob(keyobj *k, BinarySink *bs) {
    opensshcert_key *ck = cert_of(k);
    const opensshcert_extra *ex = extra_of(ck->vt);
    strbuf_ptr cert = strbuf_make();
    opensshcert_public_blob(k, cert.get());
    put_stringpl(bs, ptrlen_from_strbuf(cert.get()));
    strbuf_ptr base = strbuf_make_nm();
    ssh_key_openssh_blob(ck->basekey.get(), base.get());
    BinarySource src(ptrlen_from_strbuf(base.get()));
    field_slots slots;
    for (size_t i = 0; i < ex->nbase; i++)
        slots.put(ex->base_ossh_fmt[i], get_string(&src));
    bool ok = slots.write(ex->cert_ossh_fmt, ex->ncert, bs);
    // The error test matters as well as ok, because a base blob with too few fields would still
    // mark its slots as set.
    vn_assert_msg(ok && !get_err(&src), "base key's OpenSSH blob does not match its layout");
}

bool opensshcert_has_private(keyobj *k) { return ssh_key_has_private(cert_of(k)->basekey.get()); }
char *opensshcert_cache_str(keyobj *k) { return ssh_key_cache_str(cert_of(k)->basekey.get()); }
keyobj *opensshcert_base_key(keyobj *k) { return cert_of(k)->basekey.get(); }

// Writes the CA key's blob with no length prefix, so that it can be compared byte for byte with a
// configured CA key.
void opensshcert_ca_public_blob(keyobj *k, BinarySink *bs) {
    put_datapl(bs, ptrlen_from_strbuf(cert_of(k)->signature_key.get()));
}
void opensshcert_cert_id_string(keyobj *k, BinarySink *bs) {
    put_datapl(bs, ptrlen_from_strbuf(cert_of(k)->key_id.get()));
}

// Null for a type other than user or host; callers then show the number instead.
const char *cert_type_word(uint32_t type) {
    return type == SSH_CERT_TYPE_USER ? "user" : type == SSH_CERT_TYPE_HOST ? "host" : nullptr;
}

// Stops at the first failed check, writes one message to error and returns false; on success
// nothing is written. The signature is verified before the type, dates, principals and options are
// looked at, so messages about those fields concern data that the CA did sign.
bool opensshcert_check_cert(keyobj *k, bool host, ptrlen principal, uint64_t time,
                            const ca_options *opts, BinarySink *error) {
    opensshcert_key *ck = cert_of(k);
    ptrlen cakey = ptrlen_from_strbuf(ck->signature_key.get());

    // The CA key with the algorithm its own blob names.
    BinarySource ksrc(cakey);
    const keyalg *kalg = find_pubkey_alg_len(get_string(&ksrc));
    // This key is built only to find out whether the CA blob parses, so that a bad key and a
    // mismatched signature type give different messages. The key used for verifying is made
    // further down.
    keyobj_ptr probe(kalg ? ssh_key_new_pub(kalg, cakey) : nullptr);
    if (!probe) {
        put_fmt(error, "Certificate's signing key is invalid");
        return false;
    }
    // Refusing certificates as signers keeps the chain one level deep.
    if (kalg->is_certificate) {
        put_fmt(error, "Certificate is signed with a certified key "
                       "(forbidden by OpenSSH certificate specification)");
        return false;
    }

    // Again with the algorithm the signature names, which picks the RSA
    // signature hash.
    BinarySource ssrc(ptrlen_from_strbuf(ck->signature.get()));
    // An RSA key blob is named ssh-rsa whatever hash is used, while the signature blob names the
    // hash as well, for example rsa-sha2-256. Only the signature can therefore select the right
    // verifier.
    const keyalg *salg = find_pubkey_alg_len(get_string(&ssrc));
    std::unique_ptr<keyobj, keyobj_deleter> ca(salg ? ssh_key_new_pub(salg, cakey) : nullptr);
    if (!ca) {
        put_fmt(error, "Certificate's signing key does not match signature type");
        return false;
    }
    // These options limit how the CA signed the certificate, not how the certified key signs
    // later. Other CA key types have no such switch and pass straight through.
    if ((salg == &ssh_rsa && !opts->permit_rsa_sha1) ||
        (salg == &ssh_rsa_sha256 && !opts->permit_rsa_sha256) ||
        (salg == &ssh_rsa_sha512 && !opts->permit_rsa_sha512)) {
        put_fmt(error,
                "Certificate signature uses '%s' signature type (forbidden by user "
                "configuration)",
                salg->ssh_id);
        return false;
    }

    strbuf_ptr preimage = strbuf_make();
    opensshcert_signature_preimage(ck, preimage.get());
    if (!ssh_key_verify(ca.get(), ptrlen_from_strbuf(ck->signature.get()),
                        ptrlen_from_strbuf(preimage.get()))) {
        put_fmt(error, "Certificate's signature is invalid");
        return false;
    }

    // A user certificate must not pass as a host key even if a name in it matches. A certificate
    // of type 7 checked for a host gives "Certificate type is unknown value 7; expected host".
    uint32_t want = host ? SSH_CERT_TYPE_HOST : SSH_CERT_TYPE_USER;
    if (ck->type != want) {
        put_fmt(error, "Certificate type is ");
        if (const char *w = cert_type_word(ck->type))
            put_fmt(error, "%s", w);
        else
            put_fmt(error, "unknown value %u", unsigned(ck->type));
        put_fmt(error, "; expected %s", host ? "host" : "user");
        return false;
    }

    // The period includes valid_after and excludes valid_before: with 100 and 200, times 100 to
    // 199 pass and 200 counts as expired. The unlimited values 0 and UINT64_MAX need no special
    // case here.
    if (time < ck->valid_after) {
        put_fmt(error, "Certificate is not valid until ");
        opensshcert_time_to_iso8601(error, ck->valid_after);
        return false;
    }
    if (time >= ck->valid_before) {
        put_fmt(error, "Certificate expired at ");
        opensshcert_time_to_iso8601(error, ck->valid_before);
        return false;
    }

    // An empty list places no limit on the principal, as the OpenSSH certificate format defines.
    // Otherwise one entry must equal the principal byte for byte; wildcards and letter case get no
    // special handling.
    if (ck->principals->len) {
        BinarySource src(ptrlen_from_strbuf(ck->principals.get()));
        bool found = false;
        while (get_avail(&src)) {
            ptrlen p = get_string(&src);
            if (get_err(&src)) {
                put_fmt(error, "Certificate's valid principals list is incorrectly formatted");
                return false;
            }
            if (ptrlen_eq_ptrlen(p, principal)) {
                found = true;
                break;
            }
        }
        if (!found) {
            const char *word = host ? "hostname" : "username";
            put_fmt(error, "Certificate's %s list [", word);
            // Walks the list a second time to quote it in the message, as in: hostname list ["a",
            // "b"] does not contain expected hostname "c". No error test is needed, since the
            // first walk reached the end of the same bytes without one.
            BinarySource again(ptrlen_from_strbuf(ck->principals.get()));
            const char *sep = "";
            while (get_avail(&again)) {
                ptrlen p = get_string(&again);
                put_fmt(error, "%s\"", sep);
                put_c_string_literal(error, p);
                put_fmt(error, "\"");
                sep = ", ";
            }
            put_fmt(error, "] does not contain expected %s \"", word);
            put_c_string_literal(error, principal);
            put_fmt(error, "\"");
            return false;
        }
    }

    // An option marked critical must be refused by software that does not implement it, and none
    // is implemented here, so a non-empty list always fails. Reading the first name and data pair
    // serves only to choose the message and to name the option.
    if (ck->critical_options->len) {
        BinarySource src(ptrlen_from_strbuf(ck->critical_options.get()));
        ptrlen name = get_string(&src);
        get_string(&src);
        if (get_err(&src)) {
            put_fmt(error, "Certificate's critical options list is incorrectly formatted");
        } else {
            put_fmt(error, "Certificate specifies an unsupported critical option \"");
            put_c_string_literal(error, name);
            put_fmt(error, "\"");
        }
        return false;
    }
    return true;
}

// Dialog items, laid out as the seat's dialog text expects.
// text_pair takes the heap text it is given (dupstr, dupprintf, a
// fingerprint) and releases it once copied.
void text_pair(SeatDialogText *t, const char *label, char *owned_value) {
    sfree_ptr<char> value(owned_value);
    t->items.push_back(SeatDialogTextItem{DTK_MORE_INFO_KEY, label});
    t->items.push_back(SeatDialogTextItem{DTK_MORE_INFO_VALUE_SHORT, value.get()});
}

// Text from the certificate is the CA's (or an attacker's) choice: strip
// control characters before it reaches the user's screen.
char *clean_text(ptrlen text) {
    std::unique_ptr<StripCtrlChars, free_with<stripctrl_free>> scc(
        stripctrl_new(nullptr, false, L'?'));
    return stripctrl_string_ptrlen(scc.get(), text);
}

// The caller owns the returned text and must free it; callers here hold it in an sfree_ptr.
char *time_text(uint64_t t) {
    strbuf *sb = strbuf_new();
    opensshcert_time_to_iso8601(sb, t);
    return strbuf_to_str(sb);
}

// Builds a description for the user and judges nothing: an expired or badly signed certificate is
// described like any other. Malformed lists are shown up to the point where parsing fails. The
// caller releases the result with opensshcert_cert_info_free.
SeatDialogText *opensshcert_cert_info(keyobj *k) {
    opensshcert_key *ck = cert_of(k);
    auto *t = new SeatDialogText;
    bool user = ck->type == SSH_CERT_TYPE_USER, hostcert = ck->type == SSH_CERT_TYPE_HOST;

    text_pair(t, "Certificate type",
              user       ? dupstr("user authentication key")
              : hostcert ? dupstr("host key")
                         : dupprintf("unknown type %u", unsigned(ck->type)));

    {
        // Joins the names with commas, such as "alice,bob", and cleans the joined text once before
        // display.
        strbuf_ptr held = strbuf_make();
        strbuf *names = held.get();
        BinarySource src(ptrlen_from_strbuf(ck->principals.get()));
        const char *sep = "";
        while (get_avail(&src)) {
            ptrlen p = get_string(&src);
            if (get_err(&src))
                break;
            put_fmt(names, "%s", sep);
            put_datapl(names, p);
            sep = ",";
        }
        char *clean = clean_text(ptrlen_from_strbuf(names));
        text_pair(t, user ? "Valid user names" : hostcert ? "Valid host names" : "Valid principals",
                  clean);
    }

    char *validity;
    // The ends of the 64-bit range stand for no limit, so they are put into words rather than
    // printed as dates.
    bool from_start = ck->valid_after == 0, forever = ck->valid_before == UINT64_MAX;
    if (from_start && forever) {
        validity = dupstr("forever");
    } else if (from_start) {
        sfree_ptr<char> b(time_text(ck->valid_before));
        validity = dupprintf("until %s", b.get());
    } else if (forever) {
        sfree_ptr<char> a(time_text(ck->valid_after));
        validity = dupprintf("after %s", a.get());
    } else {
        sfree_ptr<char> a(time_text(ck->valid_after)), b(time_text(ck->valid_before));
        validity = dupprintf("%s - %s", a.get(), b.get());
    }
    text_pair(t, "Validity period", validity);

    // These options and permissions describe what a login may do, so they are left out for host
    // certificates and unknown types.
    if (user) {
        BinarySource src(ptrlen_from_strbuf(ck->critical_options.get()));
        while (get_avail(&src)) {
            ptrlen name = get_string(&src);
            // An option's data is itself a packed string: the outer read yields the data field,
            // and the read from it below yields the text inside.
            BinarySource data(get_string(&src));
            if (get_err(&src))
                break;
            ptrlen value = get_string(&data);
            const char *label = ptrlen_eq_string(name, "source-address") ? "Permitted client IP addresses"
                                : ptrlen_eq_string(name, "force-command") ? "Forced remote command"
                                                                          : nullptr;
            if (label)
                text_pair(t, label, clean_text(value));
        }

        static const struct {
            const char *ext, *label;
        } perms[] = {
            {"permit-X11-forwarding", "X11 forwarding permitted"},
            {"permit-agent-forwarding", "Agent forwarding permitted"},
            {"permit-port-forwarding", "Port forwarding permitted"},
            {"permit-pty", "PTY allocation permitted"},
            {"permit-user-rc", "Running user ~/.ssh.rc permitted"},
        };
        // One flag per row of perms; the size here and the bounds of both loops must change along
        // with the table. Only missing permissions are listed, so a certificate carrying just
        // permit-pty sets present[3] and gives four lines saying "no".
        bool present[5] = {};
        BinarySource esrc(ptrlen_from_strbuf(ck->extensions.get()));
        while (get_avail(&esrc)) {
            ptrlen name = get_string(&esrc);
            get_string(&esrc);
            if (get_err(&esrc))
                break;
            for (size_t i = 0; i < 5; i++)
                if (ptrlen_eq_string(name, perms[i].ext))
                    present[i] = true;
        }
        for (size_t i = 0; i < 5; i++)
            if (!present[i])
                text_pair(t, perms[i].label, dupstr("no"));
    }

    text_pair(t, "Certificate ID string", clean_text(ptrlen_from_strbuf(ck->key_id.get())));
    text_pair(t, "Certificate serial number",
              dupprintf("%llu", (unsigned long long)ck->serial));
    // Without a fingerprint function both fingerprint lines are left out. The second one covers
    // the complete certificate with its signature, so two certificates for the same key differ
    // there.
    if (opensshcert_fingerprint_blob) {
        text_pair(t, "Fingerprint of signing CA key",
                  opensshcert_fingerprint_blob(ptrlen_from_strbuf(ck->signature_key.get()),
                                               FINGERPRINT_SHA256));
        strbuf_ptr full = strbuf_make();
        opensshcert_public_blob(k, full.get());
        text_pair(t, "Fingerprint including certificate",
                  opensshcert_fingerprint_blob(ptrlen_from_strbuf(full.get()),
                                               FINGERPRINT_SHA256_CERT));
    }
    return t;
}

// Numbered names of list entries, "%s_%u".
void add_numbered_text(key_components *kc, const char *name, unsigned n, ptrlen value) {
    sfree_ptr<char> nm(dupprintf("%s_%u", name, n));
    key_components_add_text_pl(kc, nm.get(), value);
}

// Starts from the base key's components and appends the certificate's under names beginning with
// cert_, which keeps the two sets apart. The caller owns the result.
key_components *opensshcert_components(keyobj *k) {
    opensshcert_key *ck = cert_of(k);
    key_components *kc = ssh_key_components(ck->basekey.get());
    key_components_add_binary(kc, "cert_nonce", ptrlen_from_strbuf(ck->nonce.get()));
    key_components_add_uint(kc, "cert_serial", ck->serial);
    if (const char *w = cert_type_word(ck->type))
        key_components_add_text(kc, "cert_type", w);
    else
        key_components_add_uint(kc, "cert_type", ck->type);
    key_components_add_text_pl(kc, "cert_key_id", ptrlen_from_strbuf(ck->key_id.get()));
    {
        BinarySource src(ptrlen_from_strbuf(ck->principals.get()));
        for (unsigned n = 0; get_avail(&src); n++) {
            ptrlen p = get_string(&src);
            if (get_err(&src))
                break;
            add_numbered_text(kc, "cert_valid_principal", n, p);
        }
    }
    key_components_add_uint(kc, "cert_valid_after", ck->valid_after);
    key_components_add_uint(kc, "cert_valid_before", ck->valid_before);
    // The raw number is always listed; a date is added only when the value is a real limit.
    if (ck->valid_after != 0) {
        sfree_ptr<char> s(time_text(ck->valid_after));
        key_components_add_text(kc, "cert_valid_after_date", s.get());
    }
    if (ck->valid_before != UINT64_MAX) {
        sfree_ptr<char> s(time_text(ck->valid_before));
        key_components_add_text(kc, "cert_valid_before_date", s.get());
    }
    // Both lists hold name and data pairs, so one loop serves them. The first critical option
    // becomes cert_critical_option_0 with its data in cert_critical_option_data_0; n ties the two
    // together.
    for (auto [list, base] : {std::pair{ck->critical_options.get(), "cert_critical_option"},
                              std::pair{ck->extensions.get(), "cert_extension"}}) {
        BinarySource src(ptrlen_from_strbuf(list));
        sfree_ptr<char> dataname(dupcat(base, "_data"));
        for (unsigned n = 0; get_avail(&src); n++) {
            ptrlen name = get_string(&src);
            if (get_err(&src))
                break;
            add_numbered_text(kc, base, n, name);
            ptrlen data = get_string(&src);
            if (get_err(&src))
                break;
            add_numbered_text(kc, dataname.get(), n, data);
        }
    }
    ptrlen cakey = ptrlen_from_strbuf(ck->signature_key.get());
    key_components_add_binary(kc, "cert_ca_key", cakey);
    BinarySource ksrc(cakey);
    ptrlen caalg = get_string(&ksrc);
    key_components_add_text_pl(kc, "cert_ca_key_algorithm_id", caalg);
    const keyalg *a = find_pubkey_alg_len(caalg);
    // The CA key is broken down only if its algorithm is known and accepts the blob. Otherwise the
    // raw blob and the algorithm name added above are all that is reported.
    if (keyobj_ptr ca{a ? ssh_key_new_pub(a, cakey) : nullptr}) {
        std::unique_ptr<key_components, key_components_deleter> cakc(
            ssh_key_components(ca.get()));
        // Each component is copied under a cert_ca_key_ prefix because cakc, which owns the
        // originals, is destroyed at the end of this block.
        for (const key_component &c : cakc->components) {
            std::string nm = "cert_ca_key_" + c.name;
            key_components_add_copy(kc, nm.c_str(), &c);
        }
    }
    key_components_add_binary(kc, "cert_ca_sig", ptrlen_from_strbuf(ck->signature.get()));
    return kc;
}

// Finds the size from the blob alone, without creating a key. Name and nonce are skipped and the
// base public blob is rebuilt as in opensshcert_new_shared; a truncated blob gives 0.
int opensshcert_pubkey_bits(const keyalg *self, ptrlen blob) {
    strbuf_ptr basepub = strbuf_make();
    BinarySource src(blob);
    get_string(&src);
    get_string(&src);
    put_stringz(basepub.get(), extra_of(self)->base_key_ssh_id);
    for (size_t i = 0; i < extra_of(self)->npub; i++)
        put_stringpl(basepub.get(), get_string(&src));
    if (get_err(&src))
        return 0;
    return ssh_key_public_bits(self->base_alg, ptrlen_from_strbuf(basepub.get()));
}

unsigned opensshcert_supported_flags(const keyalg *self) {
    return ssh_keyalg_supported_flags(self->base_alg);
}

// The search list for the two lookups below. A certificate algorithm missing here could not be
// found from its base algorithm.
const keyalg *const cert_rows[] = {
    &opensshcert_ssh_dsa,           &opensshcert_ssh_rsa,
    &opensshcert_ssh_rsa_sha256,    &opensshcert_ssh_rsa_sha512,
    &opensshcert_ssh_ecdsa_ed25519, &opensshcert_ssh_ecdsa_nistp256,
    &opensshcert_ssh_ecdsa_nistp384, &opensshcert_ssh_ecdsa_nistp521,
};

const char *opensshcert_alternate_ssh_id(const keyalg *self, unsigned flags) {
    const char *base = ssh_keyalg_alternate_ssh_id(self->base_alg, flags);
    for (const keyalg *row : cert_rows)
        if (!strcmp(base, row->base_alg->ssh_id))
            return row->ssh_id;
    return self->ssh_id;
}

char *opensshcert_alg_desc(const keyalg *self) {
    sfree_ptr<char> base(ssh_keyalg_desc(self->base_alg));
    return dupcat(base.get(), " cert");
}

bool opensshcert_variable_size(const keyalg *self) {
    return ssh_keyalg_variable_size(self->base_alg);
}

// Finds the certificate counterpart of a base algorithm, comparing by address. A base without one
// gives back self, so the result is not null.
const keyalg *opensshcert_related_alg(const keyalg *self, const keyalg *base) {
    for (const keyalg *row : cert_rows)
        if (row->base_alg == base)
            return row;
    return self;
}

// Layouts: part numbers of the fields, in the order each form lists them.
constexpr unsigned dsa_pub_fmt[] = {0, 1, 2, 3}, dsa_base_ossh_fmt[] = {0, 1, 2, 3, 4},
                   dsa_cert_ossh_fmt[] = {4};
// The public blob lists part 0 before part 1, while the OpenSSH private form wants 1 before 0.
// This swap is why fields go through numbered slots instead of being copied in sequence.
constexpr unsigned rsa_pub_fmt[] = {0, 1}, rsa_base_ossh_fmt[] = {1, 0, 2, 3, 4, 5},
                   rsa_cert_ossh_fmt[] = {2, 3, 4, 5};
// Part 0 is in both the public and the certificate layout, so it arrives twice when a private key
// is loaded and must agree.
constexpr unsigned eddsa_pub_fmt[] = {0}, eddsa_base_ossh_fmt[] = {0, 1},
                   eddsa_cert_ossh_fmt[] = {0, 1};
constexpr unsigned ecdsa_pub_fmt[] = {0, 1}, ecdsa_base_ossh_fmt[] = {0, 1, 2},
                   ecdsa_cert_ossh_fmt[] = {2};

// Taking the counts with std::size keeps each one in step with its array when a layout changes.
#define CERT_EXTRA(var, fam, certname, basename)                                              \
    constexpr opensshcert_extra var = {                                                        \
        fam##_pub_fmt,       std::size(fam##_pub_fmt),       fam##_base_ossh_fmt,              \
        std::size(fam##_base_ossh_fmt), fam##_cert_ossh_fmt, std::size(fam##_cert_ossh_fmt),   \
        certname,            basename};
CERT_EXTRA(dsa_extra, dsa, "ssh-dss-cert-v01@openssh.com", "ssh-dss")
CERT_EXTRA(rsa_extra, rsa, "ssh-rsa-cert-v01@openssh.com", "ssh-rsa")
CERT_EXTRA(ed25519_extra, eddsa, "ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519")
CERT_EXTRA(p256_extra, ecdsa, "ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-sha2-nistp256")
CERT_EXTRA(p384_extra, ecdsa, "ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-sha2-nistp384")
CERT_EXTRA(p521_extra, ecdsa, "ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa-sha2-nistp521")
#undef CERT_EXTRA

} // namespace

// The entries are positional, so their order must follow the fields of keyalg. All rows share the
// same functions; what varies is the names, the layout table and the base algorithm.
#define CERT_ROW(desc, ssh_id, cache_id, extra, base)                                          \
    constinit const keyalg desc = {opensshcert_new_pub,                                        \
                                   opensshcert_new_priv,                                       \
                                   opensshcert_new_priv_openssh,                               \
                                   opensshcert_freekey,                                        \
                                   opensshcert_invalid,                                        \
                                   opensshcert_sign,                                           \
                                   opensshcert_verify,                                         \
                                   opensshcert_public_blob,                                    \
                                   opensshcert_private_blob,                                   \
                                   opensshcert_openssh_blob,                                   \
                                   opensshcert_has_private,                                    \
                                   opensshcert_cache_str,                                      \
                                   opensshcert_components,                                     \
                                   opensshcert_base_key,                                       \
                                   opensshcert_ca_public_blob,                                 \
                                   opensshcert_check_cert,                                     \
                                   opensshcert_cert_id_string,                                 \
                                   opensshcert_cert_info,                                      \
                                   opensshcert_pubkey_bits,                                    \
                                   opensshcert_supported_flags,                                \
                                   opensshcert_alternate_ssh_id,                               \
                                   opensshcert_alg_desc,                                       \
                                   opensshcert_variable_size,                                  \
                                   opensshcert_related_alg,                                    \
                                   ssh_id,                                                     \
                                   cache_id,                                                   \
                                   &extra,                                                     \
                                   true,                                                       \
                                   &base};
// The three RSA rows share rsa_extra and a cache id because they describe the same certificate
// blob and key; they differ in the negotiated name and in the base algorithm, which sets the
// signature hash.
CERT_ROW(opensshcert_ssh_dsa, "ssh-dss-cert-v01@openssh.com", "opensshcert-ssh-dss", dsa_extra,
         ssh_dsa)
CERT_ROW(opensshcert_ssh_rsa, "ssh-rsa-cert-v01@openssh.com", "opensshcert-ssh-rsa", rsa_extra,
         ssh_rsa)
CERT_ROW(opensshcert_ssh_rsa_sha256, "rsa-sha2-256-cert-v01@openssh.com", "opensshcert-ssh-rsa",
         rsa_extra, ssh_rsa_sha256)
CERT_ROW(opensshcert_ssh_rsa_sha512, "rsa-sha2-512-cert-v01@openssh.com", "opensshcert-ssh-rsa",
         rsa_extra, ssh_rsa_sha512)
CERT_ROW(opensshcert_ssh_ecdsa_ed25519, "ssh-ed25519-cert-v01@openssh.com",
         "opensshcert-ssh-ed25519", ed25519_extra, ssh_ecdsa_ed25519)
CERT_ROW(opensshcert_ssh_ecdsa_nistp256, "ecdsa-sha2-nistp256-cert-v01@openssh.com",
         "opensshcert-ecdsa-sha2-nistp256", p256_extra, ssh_ecdsa_nistp256)
CERT_ROW(opensshcert_ssh_ecdsa_nistp384, "ecdsa-sha2-nistp384-cert-v01@openssh.com",
         "opensshcert-ecdsa-sha2-nistp384", p384_extra, ssh_ecdsa_nistp384)
CERT_ROW(opensshcert_ssh_ecdsa_nistp521, "ecdsa-sha2-nistp521-cert-v01@openssh.com",
         "opensshcert-ecdsa-sha2-nistp521", p521_extra, ssh_ecdsa_nistp521)
#undef CERT_ROW

void opensshcert_time_to_iso8601(BinarySink *bs, uint64_t time) {
    time_t t = time_t(time);
    struct tm tm;
    char buf[64];
    // Times beyond what the C library can show are clamped to its limit.
    if (uint64_t(t) != time || !gmtime_r(&t, &tm) ||
        !strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S UTC", &tm)) {
        t = time_t(253402300799LL); // 9999-12-31 23:59:59
        gmtime_r(&t, &tm);
        strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S UTC", &tm);
    }
    put_datapl(bs, ptrlen_from_asciz(buf));
}

// Matches the plain new in opensshcert_cert_info.
void opensshcert_cert_info_free(SeatDialogText *text) { delete text; }

// Looks for a configured CA whose key equals the certificate's signing key and whose validity
// expression accepts this host and port, then leaves the decision to check_cert. Matching the CA
// key alone proves nothing, since anyone can copy that key into a certificate; the signature is
// verified in check_cert.
bool opensshcert_check_host_with_cas(keyobj *cert, const char *hostname, unsigned port,
                                     uint64_t now, host_ca *const *cas, size_t ncas,
                                     BinarySink *error) {
    if (!ssh_key_alg(cert)->is_certificate) {
        put_fmt(error, "Host key is not a certificate");
        return false;
    }
    strbuf_ptr cakey = strbuf_make();
    cert->vt->ca_public_blob(cert, cakey.get());
    for (size_t i = 0; i < ncas; i++) {
        host_ca *hca = cas[i];
        // Empty entries and entries without a key are passed over, as are entries without a
        // validity expression below: a CA with no stated scope applies to no host.
        if (!hca || !hca->ca_public_key ||
            !ptrlen_eq_ptrlen(ptrlen_from_strbuf(hca->ca_public_key.get()),
                              ptrlen_from_strbuf(cakey.get())))
            continue;
        if (!hca->validity_expression ||
            !cert_expr_match_str(hca->validity_expression->c_str(), hostname, port))
            continue;
        // The RSA hash permissions belong to the matched CA, so two CAs can have different
        // policies.
        ca_options opts = {hca->permit_rsa_sha1, hca->permit_rsa_sha256, hca->permit_rsa_sha512};
        // The first matching entry decides. If its check fails, later entries are not tried, and
        // the error text gives that check's reason rather than the general message below.
        return cert->vt->check_cert(cert, true, ptrlen_from_asciz(hostname), now, &opts, error);
    }
    put_fmt(error, "Certificate is not signed by a trusted certification authority for this host");
    return false;
}
