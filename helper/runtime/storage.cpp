// Paths of the storage directory, session files, directory listings and
// the random seed file.
#include "runtime/storage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/settings_keywords.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

namespace {

bool dir_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Home directory from the password database, or null.
char *passwd_home() {
    struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? dupstr(pw->pw_dir) : nullptr;
}

char *base_directory() {
    if (const char *env = getenv("ZARVODIR"))
        return dupstr(env);

    const char *home = getenv("HOME");
    char *pwhome = passwd_home();

    char *config;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        config = dupprintf("%s/zarvo", xdg);
    else
        config = dupprintf("%s/.config/zarvo", home ? home : pwhome ? pwhome : "");
    if (dir_exists(config)) {
        safefree(pwhome);
        return config;
    }
    safefree(config);

    char *candidates[3] = {
        home ? dupprintf("%s/.zarvo", home) : nullptr,
        pwhome ? dupprintf("%s/.zarvo", pwhome) : nullptr,
        dupstr("/.zarvo"),
    };
    safefree(pwhome);
    char *chosen = nullptr;
    for (char *c : candidates)
        if (!chosen && c && dir_exists(c))
            chosen = c;
    for (char *c : candidates)
        if (!chosen && c)
            chosen = c;
    for (char *c : candidates)
        if (c != chosen)
            safefree(c);
    return chosen;
}

// An override variable, or "%s/<leaf>" of the base directory.
char *env_or_base(const char *var, const char *leaf) {
    if (const char *env = getenv(var))
        return dupstr(env);
    char *base = base_directory();
    char *ret = dupprintf("%s/%s", base, leaf);
    safefree(base);
    return ret;
}

bool keep_in_filename(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '-' || c == '.' || c == '@' || c == '_';
}

int hexval(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

char *make_session_filename(const char *name) {
    if (!name || !*name)
        name = "Default Settings";
    strbuf *sb = strbuf_new();
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        if (keep_in_filename(*p))
            put_byte(sb, *p);
        else
            put_fmt(sb, "%%%02X", *p);
    }
    return strbuf_to_str(sb);
}

void unescape_session_filename(strbuf *out, const char *filename) {
    for (const char *p = filename; *p;) {
        // A "%" not followed by two hex digits stays as it is (the writer
        // never produces one).
        int hi, lo;
        if (*p == '%' && p[1] && p[2] && (hi = hexval(p[1])) >= 0 && (lo = hexval(p[2])) >= 0) {
            put_byte(out, static_cast<unsigned char>(hi * 16 + lo));
            p += 3;
        } else {
            put_byte(out, static_cast<unsigned char>(*p++));
        }
    }
}

char *make_filename(int index, const char *subname) {
    switch (index) {
    case INDEX_DIR:
        return base_directory();
    case INDEX_HOSTKEYS:
        return env_or_base("ZARVOSSHHOSTKEYS", "sshhostkeys");
    case INDEX_HOSTKEYS_TMP: {
        char *cache = make_filename(INDEX_HOSTKEYS, nullptr);
        char *ret = dupprintf("%s.tmp", cache);
        safefree(cache);
        return ret;
    }
    case INDEX_RANDSEED:
        return env_or_base("ZARVORANDOMSEED", "randomseed");
    case INDEX_SESSIONDIR:
        return env_or_base("ZARVOSESSIONS", "sessions");
    case INDEX_HOSTCADIR:
        return env_or_base("ZARVOSSHHOSTCAS", "sshhostcas");
    case INDEX_SESSION:
    case INDEX_HOSTCA: {
        char *dir = make_filename(index == INDEX_SESSION ? INDEX_SESSIONDIR : INDEX_HOSTCADIR,
                                  nullptr);
        char *escaped = make_session_filename(subname);
        char *ret = dupprintf("%s/%s", dir, escaped);
        safefree(dir);
        safefree(escaped);
        return ret;
    }
    default:
        vn_unreachable("bad index in make_filename");
    }
}

// ---------------------------------------------------------------- session files

// Values may be secrets (ProxyPassword): every value is wiped before its
// memory goes back, whether the entry is replaced or the handle closed.
struct settings_r {
    std::map<std::string, std::string> entries;

    ~settings_r() {
        for (auto &entry : entries)
            smemclr(entry.second.data(), entry.second.size());
    }
    // emplace semantics when `replace` is false: the first value of a key wins.
    void put(std::string_view key, std::string_view value, bool replace) {
        auto [it, added] = entries.try_emplace(std::string(key));
        if (!added && !replace)
            return;
        smemclr(it->second.data(), it->second.size());
        it->second.assign(value);
    }
};

settings_r *open_settings_r(const char *sessionname) {
    char *path = make_filename(INDEX_SESSION, sessionname);
    FILE *fp = fopen(path, "r");
    safefree(path);
    if (!fp)
        return nullptr;
    auto *handle = new settings_r;
    char *line;
    while ((line = fgetline(fp)) != nullptr) {
        char *eq = strchr(line, '=');
        if (eq) {
            *eq = '\0';
            char *value = eq + 1;
            value[strcspn(value, "\r\n")] = '\0';
            // The first line of a key wins.
            handle->put(line, value, false);
        }
        burnstr(line);
    }
    fclose(fp);
    return handle;
}

settings_r *new_settings_r() { return new settings_r; }

void settings_r_set(settings_r *handle, ptrlen key, ptrlen value) {
    handle->put(std::string_view(static_cast<const char *>(key.ptr), key.len),
                std::string_view(static_cast<const char *>(value.ptr), value.len), true);
}

void settings_r_merge(settings_r *handle, const settings_r *from) {
    for (const auto &[key, value] : from->entries)
        handle->put(key, value, true);
}

const char *settings_r_lookup(settings_r *handle, const char *key) {
    if (!handle)
        return nullptr;
    auto it = handle->entries.find(key);
    return it == handle->entries.end() ? nullptr : it->second.c_str();
}

const char *settings_r_nth_key(settings_r *handle, size_t n) {
    if (!handle || n >= handle->entries.size())
        return nullptr;
    auto it = handle->entries.begin();
    std::advance(it, long(n));
    return it->first.c_str();
}

void close_settings_r(settings_r *handle) { delete handle; }

// A session file, or (fp null) an in-memory settings_r being filled.
struct settings_w {
    FILE *fp;
    settings_r *mem;
};

settings_w *open_settings_w_memory() {
    settings_w *handle = snew<settings_w>();
    handle->fp = nullptr;
    handle->mem = new settings_r;
    return handle;
}

settings_r *settings_w_memory_finish(settings_w *handle) {
    settings_r *mem = handle->mem;
    safefree(handle);
    return mem;
}

static void put_line(settings_w *handle, const char *key, const char *value, size_t len) {
    if (handle->fp)
        fprintf(handle->fp, "%s=%.*s\n", key, int(len), value);
    else
        handle->mem->put(key, std::string_view(value, len), false);
}

settings_w *open_settings_w(const char *sessionname, char **errmsg) {
    *errmsg = nullptr;
    char *dir = make_filename(INDEX_SESSIONDIR, nullptr);
    char *base = make_filename(INDEX_DIR, nullptr);
    char *err = make_dir_path(base, 0700);
    if (!err)
        err = make_dir_path(dir, 0700);
    safefree(base);
    safefree(dir);
    if (err) {
        *errmsg = dupprintf("Unable to save session: %s", err);
        safefree(err);
        return nullptr;
    }
    char *path = make_filename(INDEX_SESSION, sessionname);
    // Session files may name key files and user names: keep them private.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!fp) {
        *errmsg = dupprintf("Unable to save session: open(\"%s\") returned '%s'", path,
                            strerror(errno));
        if (fd >= 0)
            close(fd);
        safefree(path);
        return nullptr;
    }
    safefree(path);
    settings_w *handle = snew<settings_w>();
    handle->fp = fp;
    handle->mem = nullptr;
    return handle;
}

void write_setting_s(settings_w *handle, const char *key, const char *value) {
    // A reader of a file takes the value up to the first line break, so
    // that is all that is written there: the rest would otherwise become
    // lines of their own, able to set other keys. In memory a value is kept
    // whole.
    put_line(handle, key, value, handle->fp ? strcspn(value, "\r\n") : strlen(value));
}

void write_setting_i(settings_w *handle, const char *key, int value) {
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    put_line(handle, key, text, strlen(text));
}

void write_setting_filename(settings_w *handle, const char *key, const Filename *value) {
    write_setting_s(handle, key, filename_to_str(value));
}

void write_setting_fontspec(settings_w *handle, const char *key, const FontSpec *font) {
    std::string name_key = std::string(key) + VN_SETTING_FONT_SUFFIX.data();
    put_line(handle, name_key.c_str(), font->name, strlen(font->name));
}

void close_settings_w(settings_w *handle) {
    if (handle->fp)
        fclose(handle->fp);
    delete handle->mem;
    safefree(handle);
}

void del_settings(const char *sessionname) {
    char *path = make_filename(INDEX_SESSION, sessionname);
    unlink(path);
    safefree(path);
}

// ---------------------------------------------------------------- listings

namespace {

struct dir_lister {
    DIR *dp;
    char *dirname;
};

dir_lister *lister_start(int dirindex) {
    char *dirname = make_filename(dirindex, nullptr);
    DIR *dp = opendir(dirname);
    if (!dp) {
        safefree(dirname);
        return nullptr;
    }
    dir_lister *l = snew<dir_lister>();
    l->dp = dp;
    l->dirname = dirname;
    return l;
}

bool lister_next(dir_lister *l, strbuf *out) {
    if (!l)
        return false;
    struct dirent *de;
    while ((de = readdir(l->dp)) != nullptr) {
        char *full = dupprintf("%s/%s", l->dirname, de->d_name);
        struct stat st;
        bool regular = stat(full, &st) == 0 && S_ISREG(st.st_mode);
        safefree(full);
        if (regular) {
            unescape_session_filename(out, de->d_name);
            return true;
        }
    }
    return false;
}

void lister_finish(dir_lister *l) {
    if (!l)
        return;
    closedir(l->dp);
    safefree(l->dirname);
    safefree(l);
}

} // namespace

struct settings_e {
    dir_lister *l;
};
struct host_ca_enum {
    dir_lister *l;
};

settings_e *enum_settings_start() {
    settings_e *e = snew<settings_e>();
    e->l = lister_start(INDEX_SESSIONDIR);
    return e;
}
bool enum_settings_next(settings_e *handle, strbuf *out) { return lister_next(handle->l, out); }
void enum_settings_finish(settings_e *handle) {
    lister_finish(handle->l);
    safefree(handle);
}

host_ca_enum *enum_host_ca_start() {
    host_ca_enum *e = snew<host_ca_enum>();
    e->l = lister_start(INDEX_HOSTCADIR);
    return e;
}
bool enum_host_ca_next(host_ca_enum *handle, strbuf *out) { return lister_next(handle->l, out); }
void enum_host_ca_finish(host_ca_enum *handle) {
    lister_finish(handle->l);
    safefree(handle);
}

// ---------------------------------------------------------------- random seed

void read_random_seed(random_seed_consumer consumer, void *ctx) {
    char *path = make_filename(INDEX_RANDSEED, nullptr);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    safefree(path);
    if (fd < 0)
        return;
    unsigned char buf[512];
    ssize_t got;
    while ((got = read(fd, buf, sizeof(buf))) > 0)
        consumer(ctx, buf, size_t(got));
    smemclr(buf, sizeof(buf));
    close(fd);
}

void write_random_seed(const void *data, size_t len) {
    char *path = make_filename(INDEX_RANDSEED, nullptr);
    // Not truncated: an existing seed is overwritten from its start.
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        char *dir = make_filename(INDEX_DIR, nullptr);
        char *err = make_dir_path(dir, 0700);
        safefree(dir);
        if (err) {
            nonfatal("Unable to write random seed: %s", err);
            safefree(err);
            safefree(path);
            return;
        }
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        nonfatal("Unable to write random seed: open(\"%s\") returned '%s'", path,
                 strerror(errno));
        safefree(path);
        return;
    }
    safefree(path);
    // The seed is secret: an older file with looser bits is tightened.
    fchmod(fd, 0600);
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t ret = write(fd, p, len);
        if (ret < 0) {
            if (errno == EINTR)
                continue;
            nonfatal("Unable to write random seed: write returned '%s'", strerror(errno));
            break;
        }
        p += ret;
        len -= size_t(ret);
    }
    close(fd);
}
