// strbuf: a growable NUL-terminated byte buffer that is also a BinarySink.
// It is wiped when freed; the non-moving variant (strbuf_new_nm) also never
// leaves old contents behind when it grows, for secrets.
#pragma once

#include <cstddef>
#include <memory>

#include "marshal.h"
#include "memory.h"

struct strbuf final : BinarySink {
    char *s = nullptr;          // always NUL-terminated at index len
    unsigned char *u = nullptr; // the same bytes, unsigned
    size_t len = 0;

    void write(const void *data, size_t n) override;
    bool writefmtv(const char *fmt, va_list ap) override;

    size_t capacity() const { return size_; }
    bool nonmoving() const { return nm_; }

  private:
    friend strbuf *strbuf_new_general(bool nm);
    friend char *strbuf_to_str(strbuf *buf);
    friend void strbuf_free(strbuf *buf);
    friend void *strbuf_append(strbuf *buf, size_t n);
    strbuf() = default;
    ~strbuf() = default;
    size_t size_ = 0;
    bool nm_ = false;
};

strbuf *strbuf_new();
strbuf *strbuf_new_nm();
strbuf *strbuf_new_general(bool nm);
strbuf *strbuf_dup(ptrlen pl);
strbuf *strbuf_dup_nm(ptrlen pl);
void strbuf_free(strbuf *buf);
char *strbuf_to_str(strbuf *buf);
void *strbuf_append(strbuf *buf, size_t n);
void strbuf_shrink_to(strbuf *buf, size_t new_len);
void strbuf_shrink_by(strbuf *buf, size_t amount);
bool strbuf_chomp(strbuf *buf, char ch);
strbuf *strbuf_new_for_agent_query();
void strbuf_finalise_agent_query(strbuf *buf);

using strbuf_deleter = free_with<strbuf_free>;
using strbuf_ptr = std::unique_ptr<strbuf, strbuf_deleter>;
inline strbuf_ptr strbuf_make() { return strbuf_ptr(strbuf_new()); }
inline strbuf_ptr strbuf_make_nm() { return strbuf_ptr(strbuf_new_nm()); }
