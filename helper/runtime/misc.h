// String and text utilities: heap strings made by printf, concatenation and
// duplication; line reading; wildcard matching; C-literal output; the
// default connection description; a local-time snapshot. Every returned
// string belongs to the caller (safefree, or burnstr when it held a secret).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "defs.h"
#include "marshal.h"
#include "memory.h"

char *dupprintf(const char *fmt, ...) VN_PRINTF_LIKE(1, 2);
char *dupvprintf(const char *fmt, va_list ap);
char *dupvprintf_inner(char *buf, size_t oldlen, size_t *sizeptr, const char *fmt,
                       va_list ap);
char *dupcat_fn(const char *s1, ...);
#define dupcat(...) dupcat_fn(__VA_ARGS__, (const char *)nullptr)
char *dupstr(const char *s);
// dupprintf's text as an owned string, for text that holds no secret.
std::string str_printf(const char *fmt, ...) VN_PRINTF_LIKE(1, 2);
std::string str_vprintf(const char *fmt, va_list ap);

// Owner of a stdio stream, closed when it goes. Where fclose's result
// matters (a file being written), release() it and close it by hand.
using file_ptr = std::unique_ptr<FILE, free_with<fclose>>;

// The next line with its line feed, or null at the end. Wiped when it goes:
// some of the files read this way hold secrets.
secret_str fgetline(FILE *fp);

int wc_match(const char *wildcard, const char *target);
int wc_match_pl(const char *wildcard, ptrlen target);
const char *wc_error(int value);
bool wc_unescape(char *output, const char *wildcard);

void write_c_string_literal(FILE *fp, ptrlen str);

struct BackendVtable;
sfree_ptr<char> default_description(const BackendVtable *vt, const char *host, int port);

bool strstartswith(const char *s, const char *t);
bool strendswith(const char *s, const char *t);
int nullstrcmp(const char *a, const char *b);

struct tm ltime();

// Multibyte and wide strings converted through the character-set library
// (code page CP_ACP is the locale's encoding); the lengths leave out the
// terminator.
wchar_t *dup_mb_to_wc_c(int codepage, const char *string, size_t len, size_t *outlen_p);
wchar_t *dup_mb_to_wc(int codepage, const char *string);
char *dup_wc_to_mb_c(int codepage, const wchar_t *string, size_t len, const char *defchr,
                     size_t *outlen_p);
char *dup_wc_to_mb(int codepage, const wchar_t *string, const char *defchr);

// The build text both helpers send in their hello frame.
extern const char *const ver;
