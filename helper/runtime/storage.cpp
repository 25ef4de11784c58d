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
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/settings_keywords.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

namespace {

// stat follows symbolic links, so a link to a directory counts; a failure of any kind reads as
// "no".
bool dir_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Home directory from the password database, if it has one.
std::optional<std::string> passwd_home() {
    // getpwuid returns storage that a later call may overwrite, so the directory is copied into a
    // string of its own.
    struct passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_dir)
        return std::string(pw->pw_dir);
    return std::nullopt;
}

// The order is ZARVODIR as it stands, then the configuration directory if it exists, then the
// first ".zarvo" candidate that exists, then the first candidate that is set. With HOME=/home/u
// and none of them present the result is /home/u/.zarvo, not /home/u/.config/zarvo.
std::string base_directory() {
    if (const char *env = getenv("ZARVODIR"))
        return env;

    const char *home = getenv("HOME");
    std::optional<std::string> pwhome = passwd_home();

    std::string config;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset; otherwise the path would become "/zarvo".
    if (xdg && *xdg)
        config = std::string(xdg) + "/zarvo";
    else
        config = std::string(home ? home : pwhome ? pwhome->c_str() : "") + "/.config/zarvo";
    if (dir_exists(config.c_str()))
        return config;

    std::optional<std::string> candidates[3] = {
        home ? std::optional<std::string>(std::string(home) + "/.zarvo") : std::nullopt,
        pwhome ? std::optional<std::string>(*pwhome + "/.zarvo") : std::nullopt,
        std::string("/.zarvo"),
    };
    // Existing directories are tried before any default, so a directory already in use under a
    // later candidate beats an absent earlier one.
    for (const auto &c : candidates)
        if (c && dir_exists(c->c_str()))
            return *c;
    for (const auto &c : candidates)
        if (c)
            return *c;
    vn_unreachable("the last candidate is always set");
}

// An override variable, or "%s/<leaf>" of the base directory.
std::string env_or_base(const char *var, const char *leaf) {
    // The variable replaces the whole path, not just the leaf, and the base directory is then not
    // consulted.
    if (const char *env = getenv(var))
        return env;
    return base_directory() + "/" + leaf;
}

// Fixed ASCII ranges keep the file names independent of the locale. "%" is not among them, since
// unescape_session_filename must be able to tell an escape from a literal percent sign.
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
    // Bytes are read as unsigned so that 0xE9 prints as "%E9" and is not sign-extended into a
    // longer number. The name "a/b%" becomes "a%2Fb%25".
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
        // The tests run left to right, so nothing past the terminator is read and hi is set before
        // lo. "%2F" gives 2 * 16 + 15 = 47, which is "/"; "%4" at the end is copied unchanged.
        if (*p == '%' && p[1] && p[2] && (hi = hexval(p[1])) >= 0 && (lo = hexval(p[2])) >= 0) {
            put_byte(out, static_cast<unsigned char>(hi * 16 + lo));
            p += 3;
        } else {
            put_byte(out, static_cast<unsigned char>(*p++));
        }
    }
}

// The subname matters only for INDEX_SESSION and INDEX_HOSTCA; the other kinds ignore it, which is
// why they can be asked for with null.
std::string storage_path(int index, const char *subname) {
    switch (index) {
    case INDEX_DIR:
        return base_directory();
    case INDEX_HOSTKEYS:
        return env_or_base("ZARVOSSHHOSTKEYS", "sshhostkeys");
    case INDEX_HOSTKEYS_TMP:
        // Built from the cache's own path, so an override of the cache moves its temporary files
        // along with it.
        return storage_path(INDEX_HOSTKEYS, nullptr) + ".tmp";
    case INDEX_RANDSEED:
        return env_or_base("ZARVORANDOMSEED", "randomseed");
    case INDEX_SESSIONDIR:
        return env_or_base("ZARVOSESSIONS", "sessions");
    case INDEX_HOSTCADIR:
        return env_or_base("ZARVOSSHHOSTCAS", "sshhostcas");
    case INDEX_SESSION:
    case INDEX_HOSTCA: {
        sfree_ptr<char> escaped(make_session_filename(subname));
        return storage_path(index == INDEX_SESSION ? INDEX_SESSIONDIR : INDEX_HOSTCADIR,
                            nullptr) +
               "/" + escaped.get();
    }
    default:
        vn_unreachable("bad index in make_filename");
    }
}

char *make_filename(int index, const char *subname) {
    return dupstr(storage_path(index, subname).c_str());
}

// ---------------------------------------------------------------- session files

// Values may be secrets (ProxyPassword): every value is wiped before its
// memory goes back, whether the entry is replaced or the handle closed.
struct settings_r {
    // The sorted map gives settings_r_nth_key its order. Its nodes do not move, so a pointer
    // handed out for one key survives the adding of others.
    std::map<std::string, std::string> entries;

    ~settings_r() {
        for (auto &entry : entries)
            smemclr(entry.second.data(), entry.second.size());
    }
    // emplace semantics when `replace` is false: the first value of a key wins.
    void put(std::string_view key, std::string_view value, bool replace) {
        // A new key starts with an empty value, so the wipe and assignment below serve both new
        // and replaced entries.
        auto [it, added] = entries.try_emplace(std::string(key));
        if (!added && !replace)
            return;
        // The wipe must come before the assignment, which may release the old memory or leave the
        // tail of a longer value behind. The new value must therefore not be a view of the entry's
        // own text.
        smemclr(it->second.data(), it->second.size());
        it->second.assign(value);
    }
};

settings_r *open_settings_r(const char *sessionname) {
    FILE *fp = fopen(storage_path(INDEX_SESSION, sessionname).c_str(), "r");
    if (!fp)
        return nullptr;
    auto handle = std::make_unique<settings_r>();
    for (secret_str line = fgetline(fp); line; line = fgetline(fp)) {
        char *eq = strchr(line.get(), '=');
        // Only the first "=" splits the line, so a value may contain more of them; a line without
        // one is ignored. "Port=22\r\n" gives key "Port" and value "22".
        if (eq) {
            *eq = '\0';
            char *value = eq + 1;
            value[strcspn(value, "\r\n")] = '\0';
            // The first line of a key wins.
            handle->put(line.get(), value, false);
        }
    }
    fclose(fp);
    return handle.release();
}

settings_r *new_settings_r() { return new settings_r; }

void settings_r_set(settings_r *handle, ptrlen key, ptrlen value) {
    handle->put(std::string_view(static_cast<const char *>(key.ptr), key.len),
                std::string_view(static_cast<const char *>(value.ptr), value.len), true);
}

// Keys that only the target has keep their values. The two sets must be different objects, because
// put wipes the old value before it copies the new one.
void settings_r_merge(settings_r *handle, const settings_r *from) {
    for (const auto &[key, value] : from->entries)
        handle->put(key, value, true);
}

// A null handle reads as a set without keys, so the result of a failed open_settings_r can be
// passed straight in. The returned pointer lasts until that key is set again or the handle is
// closed.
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
    // Each call steps from the start of the map, and adding a smaller key between calls shifts the
    // positions.
    std::advance(it, long(n));
    return it->first.c_str();
}

void close_settings_r(settings_r *handle) { delete handle; }

// A session file, or (fp null) an in-memory settings_r being filled.
struct settings_w {
    file_ptr fp;
    std::unique_ptr<settings_r> mem;
};

settings_w *open_settings_w_memory() {
    auto *handle = new settings_w;
    handle->mem = std::make_unique<settings_r>();
    return handle;
}

// The handle is consumed here and must not be closed afterwards; the caller owns the returned set.
settings_r *settings_w_memory_finish(settings_w *handle) {
    std::unique_ptr<settings_w> owned(handle);
    return owned->mem.release();
}

// The length is passed on explicitly, so the value need not end at it. In memory the first write
// of a key wins, which matches how open_settings_r treats repeated lines in a file.
static void put_line(settings_w *handle, const char *key, const char *value, size_t len) {
    if (handle->fp)
        fprintf(handle->fp.get(), "%s=%.*s\n", key, int(len), value);
    else
        handle->mem->put(key, std::string_view(value, len), false);
}

settings_w *open_settings_w(const char *sessionname, sfree_ptr<char> *errmsg) {
    // Cleared first, so that a message is present afterwards only if opening failed.
    errmsg->reset();
    std::string dir = storage_path(INDEX_SESSIONDIR, nullptr);
    sfree_ptr<char> err = make_dir_path(storage_path(INDEX_DIR, nullptr).c_str(), 0700);
    if (!err)
        err = make_dir_path(dir.c_str(), 0700);
    if (err) {
        errmsg->reset(dupprintf("Unable to save session: %s", err.get()));
        return nullptr;
    }
    std::string path = storage_path(INDEX_SESSION, sessionname);
    // Session files may name key files and user names: keep them private.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!fp) {
        errmsg->reset(dupprintf("Unable to save session: open(\"%s\") returned '%s'",
                                path.c_str(), strerror(errno)));
        // The descriptor is still ours only when fdopen failed. It is closed after the message is
        // built, since close could change errno.
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    auto *handle = new settings_w;
    handle->fp.reset(fp);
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
    // Enough for the longest 32-bit value, "-2147483648": 11 characters and the terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    put_line(handle, key, text, strlen(text));
}

void write_setting_filename(settings_w *handle, const char *key, const Filename *value) {
    write_setting_s(handle, key, filename_to_str(value));
}

void write_setting_fontspec(settings_w *handle, const char *key, const FontSpec *font) {
    std::string name_key = std::string(key) + VN_SETTING_FONT_SUFFIX.data();
    put_line(handle, name_key.c_str(), font->name.c_str(), font->name.size());
}

void close_settings_w(settings_w *handle) { delete handle; }

void del_settings(const char *sessionname) {
    unlink(storage_path(INDEX_SESSION, sessionname).c_str());
}

// ---------------------------------------------------------------- listings

namespace {

// One pass over a storage directory; a directory that cannot be opened
// lists nothing.
struct dir_lister {
    DIR *dp = nullptr;
    std::string dirname;

    explicit dir_lister(int dirindex) : dirname(storage_path(dirindex, nullptr)) {
        // Opened in the body because dp is declared before dirname and so is initialised before
        // the path exists.
        dp = opendir(dirname.c_str());
    }
    ~dir_lister() {
        if (dp)
            closedir(dp);
    }
    // A copy would close the same directory stream twice.
    dir_lister(const dir_lister &) = delete;
    dir_lister &operator=(const dir_lister &) = delete;

    // The name is appended to out, so the caller empties it between calls. Names come in directory
    // order, unsorted.
    bool next(strbuf *out) {
        if (!dp)
            return false;
        struct dirent *de;
        while ((de = readdir(dp)) != nullptr) {
            std::string full = dirname + "/" + de->d_name;
            struct stat st;
            // Only regular files, or links to them, are listed; this also skips "." and "..". An
            // entry that cannot be examined is passed over.
            if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                unescape_session_filename(out, de->d_name);
                return true;
            }
        }
        return false;
    }
};

} // namespace

struct settings_e {
    dir_lister l{INDEX_SESSIONDIR};
};
struct host_ca_enum {
    dir_lister l{INDEX_HOSTCADIR};
};

settings_e *enum_settings_start() { return new settings_e; }
bool enum_settings_next(settings_e *handle, strbuf *out) { return handle->l.next(out); }
void enum_settings_finish(settings_e *handle) { delete handle; }

host_ca_enum *enum_host_ca_start() { return new host_ca_enum; }
bool enum_host_ca_next(host_ca_enum *handle, strbuf *out) { return handle->l.next(out); }
void enum_host_ca_finish(host_ca_enum *handle) { delete handle; }

// ---------------------------------------------------------------- random seed

void read_random_seed(random_seed_consumer consumer, void *ctx) {
    int fd = open(storage_path(INDEX_RANDSEED, nullptr).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    unsigned char buf[512];
    ssize_t got;
    // The buffer is reused for the next block and wiped at the end, so the consumer must use or
    // copy the bytes before it returns.
    while ((got = read(fd, buf, sizeof(buf))) > 0)
        consumer(ctx, buf, size_t(got));
    smemclr(buf, sizeof(buf));
    close(fd);
}

void write_random_seed(const void *data, size_t len) {
    std::string path = storage_path(INDEX_RANDSEED, nullptr);
    // Not truncated: an existing seed is overwritten from its start.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // A missing directory is the one failure worth a second try: the base directory is created and
    // the open repeated once.
    if (fd < 0 && errno == ENOENT) {
        sfree_ptr<char> err = make_dir_path(storage_path(INDEX_DIR, nullptr).c_str(), 0700);
        if (err) {
            nonfatal("Unable to write random seed: %s", err.get());
            return;
        }
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        nonfatal("Unable to write random seed: open(\"%s\") returned '%s'", path.c_str(),
                 strerror(errno));
        return;
    }
    // The seed is secret: an older file with looser bits is tightened.
    fchmod(fd, 0600);
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        // A write may take only part of the data: if 200 of 512 bytes go out, the next round
        // starts 200 bytes further on with 312 left.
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
