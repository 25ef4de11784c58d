// Public keys as text: the OpenSSH one-line form, the RFC 4716 block and
// the SSH-1 line, written and (the first two) read.
#include <cstring>

#include "crypto/mpint.h"
#include "crypto/rsa.h"
#include "keys/keyfile.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// Converts public key blobs to text lines or blocks and back. The writers put base64 of the blob
// into a BinarySink or a new string, and pass comments through pubkey_comment_sanitise so that a
// line break in a comment cannot split the output. The two readers share next_line and
// base64_decode_groups, and decode into a temporary blob. They check the algorithm name at its
// front, and then append it to the caller's sink and hand over the name and comment through
// loadpub_results. A failed read therefore changes nothing of the caller's except *error and the
// source position.
const char rfc4716_begin[] = "---- BEGIN SSH2 PUBLIC KEY ----";
const char rfc4716_end[] = "---- END SSH2 PUBLIC KEY ----";

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The next line of the input, without its line end; a line ends at LF, CR
// or CRLF. Returns false at the end of the input.
bool next_line(BinarySource *src, ptrlen *line) {
    // A blank line still returns true with length 0, so callers can tell it from the end of the
    // input. A final line end does not produce an extra empty line.
    if (get_avail(src) == 0)
        return false;
    *line = get_nonchars(src, "\r\n");
    // The first get_byte consumes the line end. After a CR, a directly following LF is consumed
    // too, so that CRLF does not show up as an extra blank line.
    if (get_avail(src) > 0 && get_byte(src) == '\r' && get_avail(src) > 0 &&
        *static_cast<const char *>(get_ptr(src)) == '\n')
        get_byte(src);
    return true;
}

// Decodes whole four-character groups of text; a partial group is left in
// pending for the caller (the RFC 4716 body runs groups across lines).
void base64_decode_groups(BinarySink *bs, ptrlen text, char *pending, size_t *npending) {
    const char *p = static_cast<const char *>(text.ptr);
    for (size_t i = 0; i < text.len; i++) {
        pending[(*npending)++] = p[i];
        // At most three characters are waiting when this returns, so pending needs room for four
        // and *npending must start at 0. Six characters of text, for instance, decode one group
        // and leave two waiting.
        if (*npending == 4) {
            unsigned char out[3];
            int n = base64_decode_atom(pending, out);
            // The atom decoder reports how many bytes it produced, which padding can make fewer
            // than three, so just that many are appended.
            put_data(bs, out, size_t(n));
            *npending = 0;
        }
    }
}

// RFC 4716 section 3.3: no line is longer than 72 bytes; a longer header
// line goes on in the next line after a backslash. Breaks fall between
// characters, never inside an escape pair or a UTF-8 sequence.
constexpr size_t RFC4716_LINE_MAX = 72;

// Gives the number of bytes from pos that a fold must keep together; pos must lie inside the line.
// A backslash takes the byte after it, and a UTF-8 lead byte takes its continuation bytes up to
// four in total, so E2 82 AC counts as 3.
size_t header_unit_length(const strbuf *line, size_t pos) {
    unsigned char c = line->u[pos];
    size_t len = 1;
    if (c == '\\')
        len = 2;
    else if (c >= 0xC0)
        while (pos + len < line->len && len < 4 && (line->u[pos + len] & 0xC0) == 0x80)
            len++;
    // A pair cut short by the end of the line is trimmed, so the caller never steps past the end.
    return pos + len <= line->len ? len : line->len - pos;
}

// Writes pieces of at most 71 bytes plus a backslash until the rest fits in 72. A header of 100
// plain ASCII bytes becomes 71 bytes with a backslash, then 29. A unit is at most four bytes long,
// so each round moves forward and the loop ends.
void put_folded_header(BinarySink *bs, const strbuf *line) {
    size_t start = 0;
    while (line->len - start > RFC4716_LINE_MAX) {
        size_t cut = start;
        while (cut < line->len) {
            size_t unit = header_unit_length(line, cut);
            // One byte of the limit is kept for the backslash. If an escape pair would fill bytes
            // 71 and 72, the cut comes after 70 and the pair moves to the next line.
            if (cut + unit - start > RFC4716_LINE_MAX - 1)
                break;
            cut += unit;
        }
        put_data(bs, line->u + start, cut - start);
        put_datalit(bs, "\\\n");
        start = cut;
    }
    put_data(bs, line->u + start, line->len - start);
    put_byte(bs, '\n');
}

void put_comment(BinarySink *bs, const char *comment) {
    sfree_ptr<char> clean(pubkey_comment_sanitise(ptrlen_from_asciz(comment)));
    put_datapl(bs, ptrlen_from_asciz(clean.get()));
}

} // namespace

// Returns a new string that the caller frees. Each control byte, including tab, line ends and NUL,
// becomes one space, so the length stays the same; bytes from 0x80 up are kept, which leaves UTF-8
// text intact.
char *pubkey_comment_sanitise(ptrlen comment) {
    char *out = mkstr(comment);
    for (size_t i = 0; i < comment.len; i++)
        if (is_control_byte((unsigned char)out[i]))
            out[i] = ' ';
    return out;
}

// The blob starts with its algorithm name as a length-prefixed string. A blob too short for that
// gives an empty name, not an error.
ptrlen pubkey_blob_to_alg_name(ptrlen blob) {
    BinarySource src(blob);
    ptrlen name = get_string(&src);
    return get_err(&src) ? make_ptrlen("", 0) : name;
}

const keyalg *pubkey_blob_to_alg(ptrlen blob) {
    BinarySource src(blob);
    ptrlen name = get_string(&src);
    return get_err(&src) ? nullptr : find_pubkey_alg_len(name);
}

// --- writers ----------------------------------------------------------------

static void ssh2_put_openssh_line(BinarySink *bs, const char *comment, ptrlen blob) {
    BinarySource src(blob);
    ptrlen alg = get_string(&src);
    // A malformed blob still yields a line, with a placeholder in the name field, because this
    // writer has no way to report failure.
    if (get_err(&src))
        put_datalit(bs, "INVALID-ALGORITHM");
    else
        put_datapl(bs, alg);
    put_byte(bs, ' ');
    base64_encode_bs(bs, blob, 0);
    // A null comment writes no separator, while an empty one leaves a trailing space.
    // openssh_loadpub reads these back as null and as an empty string.
    if (comment) {
        put_byte(bs, ' ');
        put_comment(bs, comment);
    }
}

char *ssh2_pubkey_openssh_str_internal(const char *comment, ptrlen blob) {
    strbuf *sb = strbuf_new();
    ssh2_put_openssh_line(sb, comment, blob);
    // The buffer is turned into the returned string, which the caller then owns.
    return strbuf_to_str(sb);
}

char *ssh2_pubkey_openssh_str(userkey_view ukp) {
    strbuf_ptr blob = strbuf_make();
    ssh_key_public_blob(ukp.key, blob.get());
    char *out = ssh2_pubkey_openssh_str_internal(ukp.comment, ptrlen_from_strbuf(blob.get()));
    blob.reset();
    return out;
}

void ssh2_write_pubkey_bs(BinarySink *bs, const char *comment, ptrlen blob, int keytype) {
    if (keytype == KEYFILE_SSH2_PUBLIC_OPENSSH) {
        ssh2_put_openssh_line(bs, comment, blob);
        put_byte(bs, '\n');
        return;
    }
    // The OpenSSH form has returned above, so just one other key type is valid here.
    vn_assert(keytype == KEYFILE_SSH2_PUBLIC_RFC4716);
    put_datapl(bs, ptrlen_from_asciz(rfc4716_begin));
    put_byte(bs, '\n');
    if (comment) {
        strbuf_ptr header = strbuf_make();
        put_datalit(header.get(), "Comment: \"");
        // Control bytes are replaced before quoting, so the header is one logical line until
        // put_folded_header breaks it.
        sfree_ptr<char> clean(pubkey_comment_sanitise(ptrlen_from_asciz(comment)));
        for (const char *p = clean.get(); *p; p++) {
            // The quote and the backslash get an escape that rfc4716_unquote removes again: a"b is
            // written as "a\"b".
            if (*p == '"' || *p == '\\')
                put_byte(header.get(), '\\');
            put_byte(header.get(), (unsigned char)*p);
        }
        put_byte(header.get(), '"');
        // Folding comes last because the header name, the quotes and the added escapes count
        // towards the line limit.
        put_folded_header(bs, header.get());
    }
    // Lines of 64 characters stay below the 72-byte limit. No newline is added before the end
    // marker, so the encoder has to finish its last line itself.
    if (blob.len)
        base64_encode_bs(bs, blob, 64);
    put_datapl(bs, ptrlen_from_asciz(rfc4716_end));
    put_byte(bs, '\n');
}

void ssh2_write_pubkey(FILE *fp, const char *comment, ptrlen blob, int keytype) {
    stdio_sink ss;
    stdio_sink_init(&ss, fp);
    ssh2_write_pubkey_bs(&ss, comment, blob, keytype);
}

// The order is bit count, exponent, modulus, in decimal, as rsa1_loadpub_s expects. Exponent 17
// and modulus 3233 would give "12 17 3233", since 3233 needs 12 bits.
char *ssh1_pubkey_str(rsa_key *key) {
    sfree_ptr<char> e(mp_get_decimal(key->exponent.get())), n(mp_get_decimal(key->modulus.get()));
    strbuf *sb = strbuf_new();
    put_fmt(sb, "%zu %s %s", mp_get_nbits(key->modulus.get()), e.get(), n.get());
    if (key->comment) {
        put_byte(sb, ' ');
        put_comment(sb, key->comment.get());
    }
    return strbuf_to_str(sb);
}

void ssh1_write_pubkey(FILE *fp, rsa_key *key) {
    sfree_ptr<char> line(ssh1_pubkey_str(key));
    fprintf(fp, "%s\n", line.get());
}

// --- readers ----------------------------------------------------------------

static void loadpub_results(sfree_ptr<char> alg, sfree_ptr<char> comment,
                            sfree_ptr<char> *algorithm, sfree_ptr<char> *commentptr) {
    // Either output pointer may be null; the string meant for it is then freed when the parameter
    // goes out of scope.
    if (algorithm)
        *algorithm = std::move(alg);
    if (commentptr)
        *commentptr = std::move(comment);
}

// Reads one line and leaves the rest of the source unread. On success *error is not touched, so
// callers must go by the return value.
bool openssh_loadpub(BinarySource *src, sfree_ptr<char> *algorithm, BinarySink *bs,
                     sfree_ptr<char> *commentptr, const char **error) {
    // The result of next_line is not tested: with no input the line stays empty and the check for
    // a blob below refuses it.
    ptrlen line = make_ptrlen("", 0);
    next_line(src, &line);

    BinarySource ls(line);
    ptrlen name = get_nonchars(&ls, " ");
    if (get_avail(&ls) == 0) {
        *error = "no key blob in OpenSSH public key file";
        return false;
    }
    get_byte(&ls);
    ptrlen b64 = get_nonchars(&ls, " ");
    bool has_comment = get_avail(&ls) > 0;
    if (has_comment)
        get_byte(&ls);
    // The comment is the whole rest of the line, so it may contain spaces.
    ptrlen comment = make_ptrlen(get_ptr(&ls), get_avail(&ls));

    // With whole groups guaranteed, nothing is left in pending after the decoding. Two spaces
    // after the name give an empty blob, which passes here but fails the length test below.
    if (b64.len % 4 != 0) {
        *error = "invalid length for base64 data in OpenSSH public key file";
        return false;
    }
    strbuf_ptr blob = strbuf_make();
    char pending[4];
    size_t npending = 0;
    base64_decode_groups(blob.get(), b64, pending, &npending);

    // The name in the text must equal the one inside the blob. For ssh-rsa the blob needs at least
    // 11 bytes: the length 7 in four bytes, then the seven letters. The size test comes first so
    // that the other two do not read past the end.
    if (blob->len < 4 + name.len || GET_32BIT_MSB_FIRST(blob->u) != name.len ||
        memcmp(blob->u + 4, name.ptr, name.len) != 0) {
        blob.reset();
        *error = "key algorithms do not match in OpenSSH public key file";
        return false;
    }

    put_datapl(bs, ptrlen_from_strbuf(blob.get()));
    blob.reset();
    loadpub_results(sfree_ptr<char>(mkstr(name)),
                    sfree_ptr<char>(has_comment ? pubkey_comment_sanitise(comment) : nullptr),
                    algorithm, commentptr);
    return true;
}

// An RFC 4716 Comment value: one pair of enclosing quotes goes, and each
// backslash escape gives the character after it.
static char *rfc4716_unquote(ptrlen value) {
    const char *v = static_cast<const char *>(value.ptr);
    size_t len = value.len;
    // The minimum of two keeps a lone quote from counting as both the opening and the closing one.
    if (len >= 2 && v[0] == '"' && v[len - 1] == '"') {
        v++;
        len -= 2;
    }
    strbuf *sb = strbuf_new();
    for (size_t i = 0; i < len; i++) {
        // A backslash at the very end has nothing to escape and is kept as an ordinary character.
        if (v[i] == '\\' && i + 1 < len)
            i++;
        put_byte(sb, (unsigned char)v[i]);
    }
    sfree_ptr<char> raw(strbuf_to_str(sb));
    return pubkey_comment_sanitise(ptrlen_from_asciz(raw.get()));
}

bool rfc4716_loadpub(BinarySource *src, sfree_ptr<char> *algorithm, BinarySink *bs,
                     sfree_ptr<char> *commentptr, const char **error) {
    ptrlen line;
    if (!next_line(src, &line) || !ptrlen_eq_string(line, rfc4716_begin)) {
        *error = "invalid begin line in SSH-2 public key file";
        return false;
    }

    sfree_ptr<char> comment;
    strbuf_ptr blob = strbuf_make();
    char pending[4];
    size_t npending = 0;
    // in_body changes once, at the first line without a colon and space, and header parsing and
    // continuation stop from there on. Base64 has no colon, so a body line is not taken for a
    // header.
    bool in_body = false, ended = false;
    const char *err = nullptr;

    strbuf_ptr joined = strbuf_make();
    while (!err && next_line(src, &line)) {
        if (!in_body && ptrlen_endswith(line, PTRLEN_LITERAL("\\"), nullptr)) {
            // A header line continued on the next lines (RFC 4716 3.3).
            strbuf_shrink_to(joined.get(), 0);
            put_data(joined.get(), line.ptr, line.len - 1);
            bool more = true;
            while (more && next_line(src, &line)) {
                more = ptrlen_endswith(line, PTRLEN_LITERAL("\\"), nullptr);
                put_data(joined.get(), line.ptr, line.len - (more ? 1 : 0));
            }
            // The line now points into joined, which therefore must stay unchanged until this pass
            // is over; it is emptied again at the next continued header.
            line = ptrlen_from_strbuf(joined.get());
        }
        if (!in_body) {
            const char *lp = static_cast<const char *>(line.ptr);
            const char *colon = nullptr;
            for (size_t i = 0; i + 1 < line.len; i++)
                if (lp[i] == ':' && lp[i + 1] == ' ') {
                    colon = lp + i;
                    break;
                }
            if (colon) {
                ptrlen hname = make_ptrlen(lp, size_t(colon - lp));
                // The two bytes of the separator are left out: "Comment: hi" has 11 bytes, 7 of
                // them name, so the value has 2. A repeated Comment header replaces the earlier
                // one.
                ptrlen value = make_ptrlen(colon + 2, line.len - hname.len - 2);
                if (ptrlen_eq_string(hname, "Comment")) {
                    comment.reset(rfc4716_unquote(value));
                } else if (!ptrlen_eq_string(hname, "Subject") &&
                           !ptrlen_startswith(hname, PTRLEN_LITERAL("x-"), nullptr)) {
                    err = "unrecognised header in SSH-2 public key file";
                }
                continue;
            }
            in_body = true;
        }
        // Blank lines are skipped before the first byte is looked at, since they have none.
        if (line.len == 0)
            continue;
        // A dash is not a base64 character, so it can only begin the end marker. Reading stops
        // there and later text stays in the source.
        if (*static_cast<const char *>(line.ptr) == '-') {
            if (!ptrlen_eq_string(line, rfc4716_end))
                err = "invalid end line in SSH-2 public key file";
            ended = true;
            break;
        }
        base64_decode_groups(blob.get(), line, pending, &npending);
    }
    joined.reset();

    if (!err && !ended)
        err = "invalid end line in SSH-2 public key file";
    // The length prefix takes four bytes, so this must come before it is read. It also keeps the
    // subtraction of 4 below from wrapping.
    if (!err && blob->len <= 3)
        err = "not enough data in SSH-2 public key file";
    uint32_t alglen = 0;
    if (!err) {
        alglen = GET_32BIT_MSB_FIRST(blob->u);
        // The name must fit behind its own prefix: in a blob of 20 bytes it can have at most 16.
        if ((alglen & 0x80000000u) || alglen > blob->len - 4)
            err = "invalid algorithm prefix in SSH-2 public key file";
    }
    if (err) {
        blob.reset();
        *error = err;
        return false;
    }

    sfree_ptr<char> alg(mkstr(make_ptrlen(blob->u + 4, alglen)));
    put_datapl(bs, ptrlen_from_strbuf(blob.get()));
    blob.reset();
    loadpub_results(std::move(alg), std::move(comment), algorithm, commentptr);
    return true;
}
