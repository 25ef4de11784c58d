// Session start, key conversion and reconfiguration.
#include "frontend/session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/frontend.h"
#include "frontend/keyimport.h"
#include "runtime/backend.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/settings.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"

namespace {

void fail_session(vn_frontend *fe, const char *text) { vn_connection_fatal(fe, text); }

bool is_converted_type(int type) {
    return type == KEYFILE_OPENSSH_PEM || type == KEYFILE_OPENSSH_NEW ||
           type == KEYFILE_CORVEX;
}

bool is_ssh_proxy(int method) { return method >= 6 && method <= 8; }

// The application names the session files it writes for jump hosts so.
constexpr const char jump_session_prefix[] = "vendrel-jump-";

// A jump host's session file names its key files by the application's own
// keys (managed keys, which may need converting); the helper's settings
// get the usable files. In the order of vn_frontend::jump_key_files.
struct JumpKeySetting {
    const char *app_key;
    int key;
};
constexpr JumpKeySetting jump_key_settings[] = {
    {"Vendrel.PublicKeyFile", CONF_PublicKeyFile},
    {"Vendrel.DetachedCertificate", CONF_DetachedCertificate},
};

} // namespace

// Copies one setting of any type (maps included) from src to dst.
static void copy_conf_key(Conf *dst, Conf *src, int key) {
    const ConfKeyInfo &info = conf_key_info[key];
    if (info.subkey_type == CONF_TYPE_STR) {
        while (const char *sub = conf_get_str_nthstrkey(dst, key, 0)) {
            std::string copy(sub); // sub lives in the entry being deleted
            conf_del_str_str(dst, key, copy.c_str());
        }
        for (int i = 0; const char *sub = conf_get_str_nthstrkey(src, key, i); i++)
            conf_set_str_str(dst, key, sub, conf_get_str_str(src, key, sub));
        return;
    }
    vn_assert(info.subkey_type == CONF_TYPE_NONE);
    switch (info.value_type) {
    case CONF_TYPE_BOOL:
        conf_set_bool(dst, key, conf_get_bool(src, key));
        break;
    case CONF_TYPE_INT:
        conf_set_int(dst, key, conf_get_int(src, key));
        break;
    case CONF_TYPE_STR:
    case CONF_TYPE_UTF8:
    case CONF_TYPE_STR_AMBI: {
        bool utf8 = false;
        const char *value = conf_get_str_ambi(src, key, &utf8);
        if (utf8)
            conf_set_utf8(dst, key, value);
        else
            conf_set_str(dst, key, value);
        break;
    }
    case CONF_TYPE_FILENAME:
        conf_set_filename(dst, key, conf_get_filename(src, key));
        break;
    default:
        vn_assert_msg(false, "setting of unexpected type");
    }
}

sfree_ptr<char> load_settings_pairs(Conf *conf, BinarySource *src) {
    sfree_ptr<char> err;
    settings_r *h = settings_from_pairs(src, &err);
    if (!h)
        return err;
    settings_set_default_protocol(PROT_SSH);
    settings_set_default_port(22);
    load_open_settings(h, conf);
    close_settings_r(h);
    return nullptr;
}

sfree_ptr<char> apply_settings_pairs(Conf *conf, Conf *current, BinarySource *src) {
    sfree_ptr<char> err;
    settings_r *pairs = settings_from_pairs(src, &err);
    if (!pairs)
        return err;
    // What the session has now, as settings text, with the frame's pairs
    // over it: keys the frame does not carry keep their values.
    settings_w *w = open_settings_w_memory();
    save_open_settings(w, current);
    settings_r *h = settings_w_memory_finish(w);
    settings_r_merge(h, pairs);
    close_settings_r(pairs);
    settings_set_default_protocol(PROT_SSH);
    settings_set_default_port(22);
    load_open_settings(h, conf);
    close_settings_r(h);
    // Settings that are never saved are the helper's own (SFTP mode, jump
    // connections): the session keeps them.
    for (int key = 0; key < N_CONFIG_OPTIONS; key++)
        if (conf_key_info[key].not_saved)
            copy_conf_key(conf, current, key);
    return nullptr;
}

void prepare_session(Conf *conf) {
    std::string hostbuf = conf_get_str(conf, CONF_HostName);
    char *host = hostbuf.data() + strspn(hostbuf.c_str(), " \t");
    if (*host) {
        if (char *at = strrchr(host, '@')) {
            *at = '\0';
            conf_set_str(conf, CONF_UserName, host);
            host = at + 1;
        }
        // A single colon separates a port; an IPv6 literal has several, or
        // sits in brackets where its colons do not count.
        char *colon = host_strchr(host, ':');
        if (colon && !host_strchr(colon + 1, ':'))
            *colon = '\0';
    }
    char *out = host;
    for (char *p = host; *p; p++)
        if (*p != ' ' && *p != '\t')
            *out++ = *p;
    *out = '\0';
    conf_set_str(conf, CONF_HostName, host);
}

// ---------------------------------------------------------------------------
// Open and change-settings frames

// Set on this session's settings object only, never as overrides, so a
// jump host's settings loaded later do not inherit them.
static void force_sftp_settings(Conf *conf) {
    conf_set_int(conf, CONF_Protocol, PROT_SSH);
    conf_set_bool(conf, CONF_X11Forward, false);
    conf_set_bool(conf, CONF_AgentFwd, false);
    conf_set_bool(conf, CONF_SimpleSession, true);
    conf_set_str(conf, CONF_RemoteCommand, "sftp");
    conf_set_bool(conf, CONF_RemoteCommandIsSubsystem, true);
    conf_set_str(conf, CONF_RemoteCommandFallback,
                 "test -x /usr/lib/sftp-server && exec /usr/lib/sftp-server\n"
                 "test -x /usr/local/lib/sftp-server && exec /usr/local/lib/sftp-server\n"
                 "exec sftp-server");
    conf_set_bool(conf, CONF_RemoteCommandFallbackIsSubsystem, false);
    conf_set_bool(conf, CONF_NoPTY, true);
}

static void open_session(vn_frontend *fe, BinarySource *src, bool sftp) {
    if (fe->session_started || fe->session_failed)
        return;
    Conf *conf = conf_new();
    if (sfree_ptr<char> err = load_settings_pairs(conf, src)) {
        conf_free(conf);
        vn_connection_fatal(fe, err.get());
        return;
    }
    if (fe->conf)
        conf_free(fe->conf); // a resize before the open made one
    fe->conf = conf;
    if (sftp) {
        force_sftp_settings(fe->conf);
        sftp_mode_started(fe);
    }
    prepare_session(fe->conf);
    begin_key_import(fe);
}

void vn_open_session(vn_frontend *fe, BinarySource *src) { open_session(fe, src, false); }
void vn_open_sftp(vn_frontend *fe, BinarySource *src) { open_session(fe, src, true); }

void vn_change_settings(vn_frontend *fe, BinarySource *src) {
    if (!fe->session_started)
        return;
    Conf *conf = conf_new();
    if (sfree_ptr<char> err = apply_settings_pairs(conf, fe->conf, src)) {
        conf_free(conf);
        vn_connection_fatal(fe, err.get());
        return;
    }
    // The terminal size is what resize frames said, and a converted key
    // file stays in use.
    conf_set_int(conf, CONF_TermWidth, conf_get_int(fe->conf, CONF_TermWidth));
    conf_set_int(conf, CONF_TermHeight, conf_get_int(fe->conf, CONF_TermHeight));
    conf_set_filename(conf, CONF_PublicKeyFile, conf_get_filename(fe->conf, CONF_PublicKeyFile));
    if (fe->backend)
        fe->backend->reconfig(conf);
    if (fe->logctx)
        log_reconfig(fe->logctx, conf);
    if (fe->ldisc)
        ldisc_configure(fe->ldisc, conf);
    conf_free(fe->conf);
    fe->conf = conf;
    send_string_frame(fe, VN_FRAME_EVENTLOG, "Settings changed");
}

// ---------------------------------------------------------------------------
// Key conversion

static void key_import_prompt_done(void *ctx) {
    vn_frontend *fe = static_cast<vn_frontend *>(ctx);
    prompts_t *p = fe->import_prompts;
    fe->import_prompts = nullptr;
    if (p->spr.kind == SPRK_ANSWERED) {
        secret_str passphrase = prompt_get_result(p->prompts[0]);
        free_prompts(p);
        finish_key_import(fe, std::move(passphrase));
    } else {
        free_prompts(p);
        fail_session(fe, "Key passphrase entry was cancelled");
    }
}

void begin_key_import(vn_frontend *fe) {
    const Filename *keyfile = conf_get_filename(fe->conf, CONF_PublicKeyFile);
    if (filename_is_null(keyfile)) {
        start_backend(fe);
        return;
    }
    int type = fe->importer->key_type(keyfile);
    if (!is_converted_type(type)) {
        start_backend(fe);
        return;
    }
    fe->import_type = type;
    char *comment_out = nullptr;
    bool encrypted = fe->importer->import_encrypted(keyfile, type, &comment_out);
    sfree_ptr<char> comment(comment_out);
    if (!encrypted) {
        comment.reset();
        finish_key_import(fe, nullptr);
        return;
    }

    prompts_t *p = new_prompts();
    p->to_server = false;
    p->from_server = false;
    p->name = "SSH key passphrase";
    p->name_reqd = true;
    const char *shown = comment && *comment ? comment.get() : filename_to_str(keyfile);
    add_prompt(p, str_printf("Passphrase for key \"%s\": ", shown), false);
    comment.reset();
    p->callback = key_import_prompt_done;
    p->callback_ctx = fe;
    fe->import_prompts = p;
    SeatPromptReply spr = fe->vn_seat.get_userpass_input(p);
    if (spr.kind != SPRK_PENDING)
        queue_toplevel_callback(key_import_prompt_done, fe);
}

void finish_key_import(vn_frontend *fe, secret_str owned_passphrase) {
    const char *passphrase = owned_passphrase.get();
    const Filename *keyfile = conf_get_filename(fe->conf, CONF_PublicKeyFile);
    bool have_passphrase = passphrase && *passphrase;
    strbuf_ptr native = strbuf_make_nm();
    char *error_out = nullptr, *comment_out = nullptr;
    vn_import_result res =
        fe->importer->convert(keyfile, fe->import_type, passphrase ? passphrase : "",
                              native.get(), &comment_out, &error_out);
    sfree_ptr<char> error(error_out), comment(comment_out);

    // Only a failed check of the decryption means the passphrase was wrong;
    // any other failure would ask again for ever, so it ends the session.
    if (res != VN_IMPORT_OK)
        comment.reset();
    if (res == VN_IMPORT_WRONG_PASSPHRASE) {
        owned_passphrase.reset();
        error.reset();
        native.reset();
        send_string_frame(fe, VN_FRAME_NONFATAL, "Wrong passphrase");
        begin_key_import(fe);
        return;
    }
    if (res != VN_IMPORT_OK) {
        owned_passphrase.reset();
        std::string msg = str_printf("Unable to load key file \"%s\": %s",
                                     filename_to_str(keyfile), error ? error.get() : "");
        error.reset();
        native.reset();
        fail_session(fe, msg.c_str());
        return;
    }
    error.reset();

    // The backend asks about the converted key by the comment stored in it,
    // which an encrypted OpenSSH key only shows once decrypted.
    fe->converted_key_prompt.reset(
        dupprintf("Passphrase for key \"%s\": ", comment ? comment.get() : ""));
    comment.reset();

    sfree_ptr<char> path = write_private_file(fe, native->u, native->len);
    native.reset();
    if (!path) {
        owned_passphrase.reset();
        fail_session(fe, "Unable to prepare key file");
        return;
    }
    fe->converted_key_path = std::move(path);
    Filename *fn = filename_from_str(fe->converted_key_path.get());
    conf_set_filename(fe->conf, CONF_PublicKeyFile, fn);
    filename_free(fn);
    if (have_passphrase)
        fe->converted_key_passphrase = std::move(owned_passphrase);
    else
        fe->converted_key_passphrase.reset();
    owned_passphrase.reset();
    send_string_frame(fe, VN_FRAME_EVENTLOG, "Converted key file for this session");
    start_backend(fe);
}

// Converted keys go into a folder that is ours alone and 0700: below
// ZARVODIR, or a fresh private folder when ZARVODIR is not set. A shared
// folder such as /tmp could hold a look-alike another user made first.
static const char *private_key_dir(vn_frontend *fe) {
    if (fe->private_dir)
        return fe->private_dir.get();
    const char *base = getenv("ZARVODIR");
    if (base && *base) {
        sfree_ptr<char> dir(dupcat(base, "/converted-keys"));
        if (sfree_ptr<char> err = make_dir_and_check_ours(dir.get()))
            return nullptr;
        fe->private_dir = std::move(dir);
    } else {
        const char *tmp = getenv("TMPDIR");
        sfree_ptr<char> templ(dupcat(tmp && *tmp ? tmp : "/tmp", "/vendrel-keys-XXXXXX"));
        if (!mkdtemp(templ.get()))
            return nullptr;
        fe->private_dir = std::move(templ);
        fe->private_dir_made = true;
    }
    return fe->private_dir.get();
}

sfree_ptr<char> write_private_file(vn_frontend *fe, const void *data, size_t len) {
    const char *dir = private_key_dir(fe);
    if (!dir)
        return nullptr;
    sfree_ptr<char> path(dupprintf("%s/keyXXXXXX", dir));
    int fd = mkstemp(path.get());
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0600);
    ssize_t n = write(fd, data, len);
    close(fd);
    if (n < 0 || size_t(n) != len) {
        unlink(path.get());
        return nullptr;
    }
    return path;
}

static void delete_temp_file(sfree_ptr<char> &path) {
    if (path) {
        unlink(path.get());
        path.reset();
    }
}

void vn_remove_temp_files(vn_frontend *fe) {
    delete_temp_file(fe->converted_key_path);
    for (int i = 0; i < fe->n_proxy_key_paths; i++)
        delete_temp_file(fe->proxy_key_paths[i]);
    fe->n_proxy_key_paths = 0;
    fe->converted_key_passphrase.reset();
    if (fe->private_dir && fe->private_dir_made)
        rmdir(fe->private_dir.get());
    fe->private_dir.reset();
    fe->private_dir_made = false;
}

// ---------------------------------------------------------------------------
// Starting the backend

// A jump host's key file in a foreign format is converted (unencrypted ones
// only: there is nobody to ask for a jump host's passphrase here).
static sfree_ptr<char> jump_host_key_path(vn_frontend *fe, const char *named) {
    Filename *fn = filename_from_str(named);
    int type = fe->importer->key_type(fn);
    sfree_ptr<char> result;
    if (is_converted_type(type) && fe->n_proxy_key_paths < 2) {
        char *comment = nullptr;
        bool encrypted = fe->importer->import_encrypted(fn, type, &comment);
        sfree_ptr<char> unused_comment(comment);
        if (!encrypted) {
            strbuf_ptr native = strbuf_make_nm();
            char *error = nullptr, *native_comment = nullptr;
            if (fe->importer->convert(fn, type, "", native.get(), &native_comment, &error) ==
                VN_IMPORT_OK)
                result = write_private_file(fe, native->u, native->len);
            sfree_ptr<char> unused_native_comment(native_comment), unused_error(error);
            native.reset();
            if (result)
                fe->proxy_key_paths[fe->n_proxy_key_paths++].reset(dupstr(result.get()));
        }
    }
    filename_free(fn);
    if (!result)
        result.reset(dupstr(named));
    return result;
}

// False when the session cannot go on (the session has been failed).
static bool prepare_jump_host(vn_frontend *fe) {
    if (!is_ssh_proxy(conf_get_int(fe->conf, CONF_ProxyMethod)))
        return true;
    const char *proxyhost = conf_get_str(fe->conf, CONF_ProxyHost);
    settings_r *sess = open_settings_r(proxyhost);
    if (!sess) {
        // The application writes a file for every jump host it names so;
        // without it the name must not be looked up as a host instead.
        if (!strncmp(proxyhost, jump_session_prefix, sizeof(jump_session_prefix) - 1)) {
            fail_session(fe, str_printf("Jump host session \"%s\" not found", proxyhost).c_str());
            return false;
        }
        return true;
    }
    const auto &keys = jump_key_settings;
    for (size_t i = 0; i < std::size(keys); i++) {
        fe->jump_key_files[i].reset();
        const char *named = settings_r_lookup(sess, keys[i].app_key);
        if (named && *named)
            fe->jump_key_files[i] = jump_host_key_path(fe, named);
    }
    close_settings_r(sess);
    return true;
}

bool vn_load_jump_settings(vn_frontend *fe, const char *name, Conf *conf) {
    settings_r *h = open_settings_r(name);
    if (!h)
        return false;
    // The key files the application names for the jump host, made usable
    // by prepare_jump_host, unless the file names its own.
    if (fe) {
        for (size_t i = 0; i < std::size(jump_key_settings); i++) {
            const char *kw = conf_key_info[jump_key_settings[i].key].keyword;
            if (fe->jump_key_files[i] && !settings_r_lookup(h, kw))
                settings_r_set(h, ptrlen_from_asciz(kw),
                               ptrlen_from_asciz(fe->jump_key_files[i].get()));
        }
    }
    settings_set_default_protocol(PROT_SSH);
    settings_set_default_port(22);
    load_open_settings(h, conf);
    close_settings_r(h);
    return true;
}

void start_backend(vn_frontend *fe) {
    for (int i = 0; i < fe->n_proxy_key_paths; i++)
        delete_temp_file(fe->proxy_key_paths[i]);
    fe->n_proxy_key_paths = 0;

    if (!prepare_jump_host(fe))
        return;

    const BackendVtable *vt = backend_vt_from_proto(conf_get_int(fe->conf, CONF_Protocol));
    if (!vt) {
        fail_session(fe, "Unsupported protocol");
        return;
    }
    if (vt->flags & BACKEND_REFUSED_AT_START) {
        fail_session(fe, "This protocol is not supported yet");
        return;
    }

    fe->logctx = log_init(&fe->vn_logpolicy, fe->conf);
    logfopen(fe->logctx);

    char *realhost = nullptr;
    sfree_ptr<char> error(backend_init(vt, &fe->vn_seat, &fe->backend, fe->logctx, fe->conf,
                                       conf_get_str(fe->conf, CONF_HostName),
                                       conf_get_int(fe->conf, CONF_PortNumber), &realhost,
                                       conf_get_bool(fe->conf, CONF_TCPNoDelay),
                                       conf_get_bool(fe->conf, CONF_TCPKeepalives)));
    sfree_ptr<char> unused_realhost(realhost);
    if (error) {
        fail_session(fe, error.get());
        if (fe->backend)
            backend_free(fe->backend);
        fe->backend = nullptr;
        return;
    }
    if (!fe->sftp) {
        fe->ldisc = ldisc_create(fe->conf, nullptr, fe->backend, &fe->vn_seat);
        // Backends report echo and edit only when their answer changes, and
        // some (raw, with its fixed answer) never do: the application learns
        // the starting state here.
        ldisc_echoedit_update(fe->ldisc);
    }
    fe->session_started = true;
    fe->vn_seat.update_specials_menu();
}
