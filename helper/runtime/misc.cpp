// String and text utilities: heap strings, line reading, C-literal output,
// connection descriptions and the local-time snapshot. The growing
// formatter is in format.cpp, wildcard matching in wildcard.cpp.
#include "runtime/misc.h"

#include <climits>
#include <cstring>
#include <ctime>

#include "runtime/backend.h"
#include "runtime/memory.h"

// Joins its arguments in two passes, one to measure and one to copy. The list must end with a null
// char pointer, the only thing that stops either loop. A null s1 gives an empty string; the caller
// frees the result.
char *dupcat_fn(const char *s1, ...) {
    size_t total = 0;
    va_list ap;

    va_start(ap, s1);
    for (const char *s = s1; s; s = va_arg(ap, const char *))
        total += strlen(s);
    va_end(ap);

    char *ret = snewn<char>(total + 1);
    char *p = ret;
    // A list that has been walked cannot be read again, so it is restarted for the second pass.
    va_start(ap, s1);
    for (const char *s = s1; s; s = va_arg(ap, const char *)) {
        size_t n = strlen(s);
        memcpy(p, s, n);
        p += n;
    }
    va_end(ap);
    *p = '\0';
    return ret;
}

char *dupstr(const char *s) {
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    char *ret = snewn<char>(n + 1);
    memcpy(ret, s, n + 1);
    return ret;
}

// Returns one line with its newline kept, or null when nothing could be read. A last line without
// a newline is still returned.
secret_str fgetline(FILE *fp) {
    char *ret = nullptr;
    size_t size = 0, len = 0;
    sgrowarrayn_nm(ret, size, len, 512);
    ret[0] = '\0';

    while (len == 0 || ret[len - 1] != '\n') {
        size_t room = size - len;
        // fgets takes its size as an int.
        if (room > INT_MAX)
            room = INT_MAX;
        if (!fgets(ret + len, int(room), fp))
            break;
        len += strlen(ret + len);
        if (len > 0 && ret[len - 1] == '\n')
            break;
        // The line was longer than the buffer, so grow it and go on reading at len, over the
        // terminator.
        sgrowarrayn_nm(ret, size, len, 512);
    }

    // Ownership is taken before the empty check, so the early return releases the buffer too.
    secret_str line(ret);
    if (len == 0)
        return nullptr;
    line.get()[len] = '\0';
    return line;
}

// Writes only the escaped text; the surrounding quotes are left to the caller.
void BinarySink_put_c_string_literal(BinarySink *bs, ptrlen str) {
    const unsigned char *p = static_cast<const unsigned char *>(str.ptr);
    for (size_t i = 0; i < str.len; i++) {
        unsigned char c = p[i];
        switch (c) {
        case '\b': put_datalit(bs, "\\b"); break;
        case '\t': put_datalit(bs, "\\t"); break;
        case '\n': put_datalit(bs, "\\n"); break;
        case '\r': put_datalit(bs, "\\r"); break;
        case '"':  put_datalit(bs, "\\\""); break;
        case '\\': put_datalit(bs, "\\\\"); break;
        default:
            if (c >= 0x20 && c <= 0x7E) {
                put_byte(bs, c);
            } else {
                char oct[5];
                // Three digits are always written, so a digit that follows cannot join the escape:
                // byte 1 and then '2' become \0012. The next call sends four characters, without
                // the terminator.
                snprintf(oct, sizeof(oct), "\\%03o", unsigned(c));
                put_data(bs, oct, 4);
            }
            break;
        }
    }
}

void write_c_string_literal(FILE *fp, ptrlen str) {
    stdio_sink sink;
    stdio_sink_init(&sink, fp);
    BinarySink_put_c_string_literal(&sink, str);
}

sfree_ptr<char> default_description(const BackendVtable *vt, const char *host, int port) {
    // A default_port of 0 means there is none, so the port is then always shown. With a default of
    // 22, port 22 is left out and 2222 is named.
    if (vt->default_port != 0 && port == vt->default_port)
        return sfree_ptr<char>(dupprintf("%s connection to %s", vt->displayname_lc, host));
    return sfree_ptr<char>(
        dupprintf("%s connection to %s port %d", vt->displayname_lc, host, port));
}

bool strstartswith(const char *s, const char *t) {
    return strncmp(s, t, strlen(t)) == 0;
}

bool strendswith(const char *s, const char *t) {
    size_t slen = strlen(s), tlen = strlen(t);
    // The length test must come first, or slen - tlen would wrap and point outside s.
    return slen >= tlen && strcmp(s + (slen - tlen), t) == 0;
}

int nullstrcmp(const char *a, const char *b) {
    if (a == nullptr && b == nullptr)
        return 0;
    // Null sorts before any string, even an empty one.
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    return strcmp(a, b);
}

int string_length_for_printf(size_t len) {
    // printf ignores a negative precision, so an unclamped conversion could lose the limit.
    return len > size_t(INT_MAX) ? INT_MAX : int(len);
}

struct tm ltime() {
    time_t t = time(nullptr);
    vn_assert(t != time_t(-1));
    struct tm tm;
    // localtime_r fills the local struct and not a static one shared between threads.
    struct tm *converted = localtime_r(&t, &tm);
    vn_assert(converted != nullptr);
    return tm;
}
