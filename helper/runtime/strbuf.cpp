/*
 * Implements the growable byte buffer, keeping a terminator at index len and u pointing at the
 * same memory as s. Plain writes, the dup functions and the agent query helpers all grow it
 * through strbuf_append, while formatted output lets the formatter grow it. A buffer's life ends
 * in either strbuf_free, which wipes it, or strbuf_to_str, which hands its memory to the caller
 * unwiped.
 */
#include "strbuf.h"

#include <new>

#include "misc.h"

static constexpr size_t STRBUF_INITIAL = 512;

strbuf *strbuf_new_general(bool nm) {
    void *mem = safemalloc(1, sizeof(strbuf), 0);
    strbuf *buf = new (mem) strbuf();
    buf->nm_ = nm;
    buf->size_ = STRBUF_INITIAL;
    buf->s = snewn<char>(buf->size_);
    buf->u = reinterpret_cast<unsigned char *>(buf->s);
    buf->len = 0;
    buf->s[0] = '\0';
    return buf;
}

strbuf *strbuf_new() { return strbuf_new_general(false); }
strbuf *strbuf_new_nm() { return strbuf_new_general(true); }

strbuf *strbuf_dup(ptrlen pl) {
    strbuf *buf = strbuf_new();
    put_datapl(buf, pl);
    return buf;
}

strbuf *strbuf_dup_nm(ptrlen pl) {
    strbuf *buf = strbuf_new_nm();
    put_datapl(buf, pl);
    return buf;
}

void *strbuf_append(strbuf *buf, size_t n) {
    // The len + 1 counts the terminator as used space. Growing may move the memory, so u is
    // refreshed and pointers taken earlier become stale.
    buf->s = static_cast<char *>(
        safegrowarray(buf->s, &buf->size_, 1, buf->len + 1, n, buf->nm_));
    buf->u = reinterpret_cast<unsigned char *>(buf->s);
    char *toret = buf->s + buf->len;
    buf->len += n;
    buf->s[buf->len] = '\0';
    return toret;
}

void strbuf::write(const void *data, size_t n) {
    if (n == 0)
        return;
    memcpy(strbuf_append(this, n), data, n);
}

bool strbuf::writefmtv(const char *fmt, va_list ap) {
    s = dupvprintf_inner(s, len, &size_, fmt, ap);
    u = reinterpret_cast<unsigned char *>(s);
    // Counting starts at the old end, so zero bytes already in the buffer do not cut the length
    // short.
    len += strlen(s + len);
    return true;
}

void strbuf_shrink_to(strbuf *buf, size_t new_len) {
    vn_assert(new_len <= buf->len);
    // The bytes given up may be part of a secret: none stays behind the
    // terminator for a later reader of the buffer's memory.
    smemclr(buf->s + new_len, buf->len - new_len);
    buf->len = new_len;
    buf->s[new_len] = '\0';
}

void strbuf_shrink_by(strbuf *buf, size_t amount) {
    vn_assert(amount <= buf->len);
    strbuf_shrink_to(buf, buf->len - amount);
}

bool strbuf_chomp(strbuf *buf, char ch) {
    if (buf->len > 0 && buf->s[buf->len - 1] == ch) {
        strbuf_shrink_by(buf, 1);
        return true;
    }
    return false;
}

void strbuf_free(strbuf *buf) {
    if (!buf)
        return;
    smemclr(buf->s, buf->size_);
    safefree(buf->s);
    buf->~strbuf();
    safefree(buf);
}

char *strbuf_to_str(strbuf *buf) {
    char *s = buf->s;
    buf->~strbuf();
    safefree(buf);
    return s;
}

strbuf *strbuf_new_for_agent_query() {
    strbuf *buf = strbuf_new();
    strbuf_append(buf, 4);
    return buf;
}

void strbuf_finalise_agent_query(strbuf *buf) {
    vn_assert_msg(buf->len >= 5, "agent query too short to finalise");
    // The length field does not count itself: with len 9 the first four bytes become 0, 0, 0, 5.
    PUT_32BIT_MSB_FIRST(buf->u, uint32_t(buf->len - 4));
}

ptrlen ptrlen_from_strbuf(const strbuf *sb) { return make_ptrlen(sb->u, sb->len); }
