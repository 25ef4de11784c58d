"""The steps of the journey, in order: each a function of the Journey
(test_journey.py) whose docstring is the step's text on the index page.
A step that is not built yet carries `not_yet` with the reason."""

import os
import pwd
import re
import socket
import subprocess

import secrets_scan
from app_profile import luminance
import sshd_peer
import test_secrets

DEADLINE = 30.0


def not_yet(reason):
    def mark(fn):
        fn.not_yet = reason
        return fn
    return mark


# -- small things several steps need --------------------------------------------

def library_window(j):
    return j.ui.wait("the library window", role="frame", name="Vendrel")


def terminal(j, timeout=DEADLINE):
    return j.ui.wait("the terminal", role="terminal", timeout=timeout)


def terminal_text(j):
    return j.ui.text_of(terminal(j))


def wait_terminal(j, what, pattern, timeout=DEADLINE):
    """The terminal's text once `pattern` (a regular expression) matches it."""
    rx = re.compile(pattern, re.M)
    return j.ui.until("the terminal to show %s" % what,
                      lambda: rx.search(terminal_text(j)) and terminal_text(j), timeout)


def keyring_accounts(j):
    """The accounts of Vendrel's items in the keyring, by secret-tool."""
    r = subprocess.run(["secret-tool", "search", "--all", "--unlock", "service", "Vendrel"],
                       env=j.env, capture_output=True, text=True, timeout=DEADLINE)
    return re.findall(r"^attribute\.account = (.*)$", r.stdout + r.stderr, re.M)


def keyring_secret(j, account):
    r = subprocess.run(["secret-tool", "lookup", "service", "Vendrel", "account", account],
                       env=j.env, capture_output=True, text=True, timeout=DEADLINE)
    return r.stdout


def checked(j, a):
    return a.get_state_set().contains(j.ui.Atspi.StateType.CHECKED)


def sheet(j, title, timeout=DEADLINE):
    """A sheet (a window-modal dialog) by its title."""
    return j.ui.wait("the %r sheet" % title, role="dialog", name=title, timeout=timeout)


def sidebar_fields(j):
    """The sidebar's search field and quick connect field, top to bottom."""
    win = library_window(j)
    texts = [a for a in j.ui.all(role="text", within=win) if j.ui.extents(a)[0] < 270]
    texts.sort(key=lambda a: j.ui.extents(a)[1])
    return texts[:2]


# -- the steps -------------------------------------------------------------------

def first_launch(j):
    """First launch: the library window opens empty; quick connect user@127.0.0.1:PORT;
    the host-key sheet shows the server's SHA256 fingerprint, equal to ssh-keygen -lf of
    the host key; accept; the password sheet; save the password to the keyring; the
    shell prompt appears; `echo hello` shows "hello"; `exit` shows how the session ended."""
    j.start_vendrel()
    j.xvfb.wait_window("Vendrel")
    win = library_window(j)
    rows = [a.get_name() for a in j.ui.all(role="list item", within=win)]
    assert rows == ["Default Settings"], "a fresh library shows %r" % rows
    _, quick = sidebar_fields(j)
    j.ui.click(quick)
    j.ui.enter("%s@127.0.0.1:%d" % (j.user.name, j.sshd.port))
    hk = sheet(j, "Host Key")
    expected = sshd_peer.fingerprint(j.sshd.host_keys[0] + ".pub")
    shown = " ".join(a.get_name() or "" for a in j.ui.all(within=hk))
    shown += " " + " ".join(j.ui.text_of(a) for a in j.ui.all(role="text", within=hk))
    assert expected in shown, "the host-key sheet shows %r, not %s" % (shown, expected)
    j.shot("host-key")
    j.ui.click(j.ui.wait("Accept", role="push button", name="Accept", within=hk))
    pw = sheet(j, "Authentication")
    field = j.ui.wait("the password field", role="password text", within=pw,
                      contains="%s@127.0.0.1's password" % j.user.name)
    j.ui.click(field)
    j.ui.type(j.user.password)
    save = j.ui.wait("Save to keyring", role="check box", name="Save to keyring", within=pw)
    j.ui.click(save)
    j.shot("password")
    j.ui.click(j.ui.wait("OK", role="push button", name="OK", within=pw))
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    cache = os.path.join(j.env["XDG_DATA_HOME"], "Vendrel", "zarvo", "sshhostkeys")
    with open(cache) as f:
        assert ("@%d:127.0.0.1 " % j.sshd.port) in f.read(), "the host key is not in the cache"
    account = j.ui.until("the password in the keyring",
                         lambda: [a for a in keyring_accounts(j) if j.user.name in a])[0]
    assert keyring_secret(j, account) == j.user.password, "the keyring holds another password"
    j.ui.click(terminal(j))
    j.ui.enter("echo hello")
    wait_terminal(j, "hello", r"^hello$")
    j.shot("hello")
    # A clean end closes the connection (the default "Only on clean exit");
    # a status other than 0 keeps it, with how it ended.
    j.ui.enter("exit 3")
    j.ui.wait("how the session ended", role="label", name="Session ended")
    j.ui.wait("the exit code", role="label", name="Exit code 3")
    j.shot("ended")
    j.ui.click(j.ui.wait("Close", role="push button", name="Close", within=library_window(j)))
    j.ui.gone("the ended connection's row", role="list item", contains="@127.0.0.1")


def helper_processes(j):
    """The pids of the package's helpers still running."""
    libexec = os.path.join(j.root, "usr", "libexec", "vendrel")
    out = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % pid)
        except OSError:
            continue
        if exe.startswith(libexec + "/"):
            out.append((int(pid), os.path.basename(exe)))
    return out


def quit_with_a_connection_open(j):
    """Quit with a connection open: the confirmation appears; confirm; every helper process
    has ended (no vendrel-session left), and nothing secret is in any file under the test
    HOME (the secrets scan runs over it)."""
    win = library_window(j)
    if not j.ui.all(role="terminal"):
        j.ui.click(j.ui.wait("the session's row", role="list item", name=SESSION, within=win))
        j.ui.click(j.ui.wait("Connect", role="push button", name="Connect", within=win))
        wait_terminal(j, "the shell prompt", r"^\$ ?$")
    # On the library's own part of the screen (the settings window may
    # still cover its left).
    j.ui.click(win, dx=850, dy=300)
    j.ui.key("ctrl+shift+q")
    box = j.ui.wait("the quit confirmation", role="alert",
                    test=lambda a: j.ui.all(role="label", name="Quit Vendrel?", within=a))
    j.ui.wait("the confirmation's text", role="label", contains="will be disconnected",
              within=box)
    j.shot("quit-confirmation")
    j.ui.click(j.ui.wait("Quit", role="push button", name="Quit", within=box))
    j.ui.until("vendrel to end", lambda: j.proc.poll() is not None)
    assert j.proc.returncode == 0, "vendrel ended with status %s" % j.proc.returncode
    j.ui.until("every helper to end", lambda: not helper_processes(j) or None)
    # The scan of the whole state root runs after every test; this one is
    # over this profile alone, with this run's secrets, now.
    hits, files, _ = secrets_scan.scan(j.home_dir, test_secrets.salt())
    assert files > 0, "the secrets scan found no files under %s" % j.home_dir
    assert not hits, "secrets in the clear under the test HOME: %s" % [
        "%s:%s %s (%s)" % (os.path.relpath(p, j.home_dir), o, n, f) for p, o, n, f in hits]


def field(j, label, within=None, role="text"):
    """The field that a label names: the first `role` accessible beside
    the label, in the same row of the layout."""
    lab = j.ui.wait("the %r label" % label, role="label", name=label, within=within)
    row = lab.get_parent()
    found = j.ui.all(role=role, within=row)
    assert found, "no %s beside the label %r" % (role, label)
    return found[0]


def fill(j, label, text, within=None):
    """Clicks the field a label names, replaces its text and leaves it with Tab."""
    f = field(j, label, within)
    j.ui.click(f)
    j.ui.key("ctrl+a")
    j.ui.type(text)
    j.ui.key("Tab")
    j.ui.until("the %r field to hold %r" % (label, text), lambda: j.ui.text_of(f) == text)


def saved_sessions(j):
    """The saved sessions on disk, by name."""
    import json
    folder = os.path.join(j.env["XDG_DATA_HOME"], "Vendrel", "sessions")
    out = {}
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if name.endswith(".json"):
            with open(os.path.join(folder, name)) as f:
                try:
                    s = json.load(f)
                except ValueError:
                    continue
            out[s.get("name")] = s
    return out


def answer_secret_gate(j):
    """The secret gate: the user's login password through PAM."""
    gate = j.ui.wait("the secret gate", role="push button", name="Authenticate")
    box = gate.get_parent()
    while box is not None and box.get_role_name() != "dialog":
        box = box.get_parent()
    j.ui.click(j.ui.all(role="password text", within=box)[0])
    j.ui.type(test_secrets.get("pam-user"))
    j.shot("secret-gate")
    j.ui.click(gate)
    j.ui.gone("the secret gate", role="push button", name="Authenticate")


def close_connection(j):
    """Disconnect, then close the ended connection's page."""
    win = library_window(j)
    j.ui.click(j.ui.wait("Disconnect", role="push button", name="Disconnect", within=win))
    j.ui.wait("the ended banner", role="label", name="Session ended", within=win)
    j.ui.click(j.ui.wait("Close", role="push button", name="Close", within=win))
    j.ui.gone("the terminal", role="terminal")


def category(j, name):
    """Opens a settings category of the session page, scrolling the list of
    categories with the mouse wheel until its button is on screen."""
    win = library_window(j)
    _, wy, _, wh = j.ui.extents(win)
    button = j.ui.wait("the %r category" % name, role="push button", name=name, within=win)
    x, y, w, h = j.ui.extents(button)
    if y + h >= wy + wh - 4:
        j.ui.x.xdotool("mousemove", "--sync", x + w // 2, wy + wh - 60)
        j.ui.x.xdotool("click", "--repeat", 20, "--delay", 20, 5)
        button = j.ui.until("the %r category on screen" % name, lambda: [
            b for b in j.ui.all(role="push button", name=name, within=win)
            if j.ui.extents(b)[1] + j.ui.extents(b)[3] < wy + wh - 4])[0]
    j.ui.click(button)


SESSION = "Day server"
FOLDER = "Work"


def saved_session(j):
    """Create a saved session for the same server with "New Session" in a new folder, add a
    tag and a note; open it: the secret gate asks for the user's login password once (PAM),
    then the saved password is filled and no server password prompt appears.
    (Tags and the note: not yet, the session page has no fields for them yet.)"""
    win = library_window(j)
    j.ui.click(win, dx=580, dy=200)
    j.ui.key("ctrl+shift+n")
    j.ui.wait("the new session's page", role="label", name="Saved session")
    fill(j, "Name", SESSION)
    fill(j, "Folder", FOLDER)
    fill(j, "Host name", "127.0.0.1")
    fill(j, "Port", str(j.sshd.port))
    fill(j, "Auto-login username", j.user.name)
    s = j.ui.until("the session saved with its settings",
                   lambda: (saved_sessions(j).get(SESSION) or {}).get("settings", {}).get("UserName")
                   and saved_sessions(j)[SESSION])
    assert s["folder"] == FOLDER, "saved in folder %r" % s["folder"]
    assert s["settings"].get("HostName") == "127.0.0.1", s["settings"]
    assert s["settings"].get("PortNumber") == str(j.sshd.port), s["settings"]
    j.ui.wait("the folder in the sidebar", role="list item", name=FOLDER)
    j.ui.wait("the session in the sidebar", role="list item", name=SESSION)
    j.shot("saved")
    since = len(j.sshd.log_text())
    j.ui.click(j.ui.wait("Connect", role="push button", name="Connect", within=win))
    answer_secret_gate(j)
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    assert not j.ui.all(role="dialog", name="Authentication"), "a password prompt appeared"
    assert j.sshd.wait_for_log("Accepted password for %s" % j.user.name, since=since), \
        "sshd did not accept the saved password"
    j.row_height = font_height(j)


@not_yet("not written yet: the Files tab (issue 62) was wired in on its own branch only as this"
         " journey was finished")
def files_tab(j):
    """Open the files tab: upload a 20 MiB file from the local pane and download it back,
    compared by SHA-256; rename and delete on the server; create a folder."""


@not_yet("needs the Files tab (issue 62), where remote editing is started")
def remote_editing(j):
    """Edit a remote text file in a local "editor" (a scripted editor command set for the
    test) and see the change on the server; change the file on the server meanwhile and
    see the conflict handled as the design says."""


def font_height(j):
    """The height of a terminal row on screen, from the terminal's
    accessible character extents (one row down from the first)."""
    t = terminal(j)
    Atspi = j.ui.Atspi
    n = Atspi.Text.get_character_count(t)
    text = j.ui.text_of(t)
    first = Atspi.Text.get_character_extents(t, 0, Atspi.CoordType.SCREEN)
    nl = text.find("\n")
    assert nl >= 0 and nl + 1 < n, "the terminal has one row"
    second = Atspi.Text.get_character_extents(t, nl + 1, Atspi.CoordType.SCREEN)
    return second.y - first.y


def session_settings(j):
    """Edit the session's settings: move chacha20 to the top of the cipher order and make the
    terminal font larger; reconnect; the event log shows chacha20-poly1305 negotiated and the
    terminal is drawn with the new font size. (The event log's text is not read: it is a
    popup outside the accessibility tree; the picture shows it and sshd's log proves the
    cipher.)"""
    win = library_window(j)
    close_connection(j)
    j.ui.click(j.ui.wait("the session's row", role="list item", name=SESSION, within=win))
    j.ui.click(j.ui.wait("Encryption", role="push button", name="Encryption", within=win))
    j.ui.click(j.ui.wait("Edit…", role="push button", name="Edit…", within=win))
    order = sheet(j, "Algorithm preference order")
    items = lambda: [a.get_name() for a in j.ui.all(role="list item", within=order)]
    j.ui.drag(j.ui.wait("chacha20", role="list item", name="chacha20", within=order),
              j.ui.wait("aes", role="list item", name="aes", within=order))
    j.ui.until("chacha20 at the top of the list", lambda: items()[0] == "chacha20")
    j.shot("cipher-order")
    j.ui.click(j.ui.wait("Done", role="push button", name="Done", within=order))
    j.ui.until("the cipher order saved",
               lambda: saved_sessions(j)[SESSION]["settings"].get("Cipher", "").startswith("chacha20"))
    before = j.row_height
    category(j, "Window")
    size = field(j, "Font size", within=win)
    old = int(j.ui.text_of(size) or 0)
    fill(j, "Font size", str(old + 6), within=win)
    j.ui.until("the font size saved", lambda: saved_sessions(j)[SESSION]["settings"].get(
        "Vendrel.FontSize") == str(old + 6))
    j.shot("font")
    since = len(j.sshd.log_text())
    j.ui.click(j.ui.wait("Connect", role="push button", name="Connect", within=win))
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    assert not j.ui.all(role="push button", name="Authenticate"), "the secret gate asked again"
    assert j.sshd.wait_for_log("kex: client->server cipher: chacha20-poly1305@openssh.com",
                               since=since), "sshd did not negotiate chacha20-poly1305"
    after = font_height(j)
    assert after > before, "the terminal's rows are %s px high, as before (%s px)" % (after, before)
    windows = len(j.ui.mapped())
    j.ui.click(j.ui.wait("Session", role="push button", name="Session", within=win))
    j.ui.until("the session menu", lambda: len(j.ui.mapped()) > windows)
    j.ui.key("Down", "Down", "Down", "Return")
    # The event log is a popup, which Qt's accessibility bridge does not
    # offer (nor does a copy from it reach the clipboard): the picture
    # shows it, and sshd's log says what was negotiated (above).
    j.ui.until("the event log on screen", lambda: len(j.ui.mapped()) > windows)
    j.shot("event-log")
    j.ui.key("Escape")
    j.ui.until("the event log to close", lambda: len(j.ui.mapped()) == windows)


LATER = "not built yet: the time for this first version of the journey ran out before this step"


KEY_COMMENT = "journey-key"


def key_manager(j):
    """Key manager: generate an Ed25519 key with a passphrase, install it on the saved
    session's server (checked in the server's authorized_keys), switch the session to that
    key, reconnect with the passphrase from the keyring; then remove the key from the
    server."""
    win = library_window(j)
    if j.ui.all(role="terminal"):
        close_connection(j)
    j.ui.click(j.ui.wait("SSH Keys", role="push button", name="SSH Keys", within=win))
    j.ui.click(j.ui.wait("Generate…", role="push button", name="Generate…", within=win))
    gen = sheet(j, "Generate SSH Key")
    j.ui.wait("Ed25519 chosen", role="combo box", name="Ed25519", within=gen)
    j.ui.click(field(j, "Comment", within=gen))
    j.ui.key("ctrl+a")
    j.ui.type(KEY_COMMENT)
    passphrase = test_secrets.get("journey-key")
    for box in j.ui.all(role="password text", within=gen):
        j.ui.click(box)
        j.ui.type(passphrase)
    save = j.ui.wait("Save passphrase in keyring", role="check box",
                     name="Save passphrase in keyring", within=gen)
    if not checked(j, save):
        j.ui.click(save)
    j.ui.until("Save passphrase in keyring ticked", lambda: checked(j, save))
    j.shot("generate")
    j.ui.click(j.ui.wait("Generate", role="push button", name="Generate", within=gen))
    j.ui.wait("the generated key", role="label", name="Key generated", within=gen, timeout=60)
    j.shot("generated")
    public = [j.ui.text_of(a) for a in j.ui.all(role="text", within=gen)
              if j.ui.text_of(a).startswith("ssh-ed25519 ")]
    assert public, "the generated key's public line is not shown"
    public = public[0].split()[1]
    # The server reads the user's own authorized_keys, where an install appends.
    home = pwd.getpwnam(j.user.name).pw_dir
    keys_file = os.path.join(home, ".ssh", "authorized_keys")
    os.unlink(j.sshd.authorized_keys)
    os.symlink(keys_file, j.sshd.authorized_keys)
    j.ui.click(j.ui.wait("Install on Server…", role="push button", name="Install on Server…",
                         within=gen))
    inst = sheet(j, "Install Public Key on Server")
    j.ui.wait("the saved session chosen", role="combo box", name=SESSION, within=inst)
    use = j.ui.wait("Use this key", role="check box",
                    name="Use this key for the session afterwards", within=inst)
    if not checked(j, use):
        j.ui.click(use)
    j.shot("install")
    j.ui.click(j.ui.wait("Install", role="push button", name="Install", within=inst))
    j.ui.until("the install to end", lambda: j.ui.all(contains="Installed ", role="label") or
               j.ui.all(role="push button", name="Authenticate") or
               j.ui.all(role="label", name="Install failed"))
    j.ui.wait("the install's result", role="label", name="Installed id_ed25519_%s" % KEY_COMMENT,
              within=inst)
    j.shot("installed")
    with open(keys_file) as f:
        assert public in f.read(), "the key is not in the server's authorized_keys"
    j.ui.click(j.ui.wait("Done", role="push button", name="Done", within=inst))
    j.ui.click(j.ui.wait("Done", role="push button", name="Done", within=gen))
    j.ui.gone("the key sheets", role="dialog")
    key_path = j.ui.until("the session switched to the key", lambda: saved_sessions(j)[SESSION][
        "settings"].get("PublicKeyFile"))
    assert os.path.exists(key_path), "the session names a key file that is not there: %s" % key_path
    accounts = [a for a in keyring_accounts(j) if os.path.basename(key_path) in a]
    assert accounts, "no passphrase for the key in the keyring: %r" % keyring_accounts(j)
    assert keyring_secret(j, accounts[0]) == passphrase, "the keyring holds another passphrase"
    # Reconnect: the key's passphrase comes from the keyring, no prompt.
    since = len(j.sshd.log_text())
    j.ui.click(j.ui.wait("the session's row", role="list item", name=SESSION, within=win))
    j.ui.click(j.ui.wait("Connect", role="push button", name="Connect", within=win))
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    assert not j.ui.all(role="dialog", name="Authentication"), "a prompt appeared"
    assert j.sshd.wait_for_log("Accepted publickey for %s" % j.user.name, since=since), \
        "sshd did not accept the key"
    j.shot("key-login")
    close_connection(j)
    # Remove it from the server, from the key's actions.
    j.ui.click(j.ui.wait("SSH Keys", role="push button", name="SSH Keys", within=win))
    windows = len(j.ui.mapped())
    j.ui.click(j.ui.wait("Key actions", role="push button", name="Key actions", within=win))
    j.ui.until("the key's actions", lambda: len(j.ui.mapped()) > windows)
    j.ui.key("Down", "Down", "Return")
    rem = sheet(j, "Remove Public Key from Server")
    j.ui.wait("the recorded install chosen", role="combo box",
              name="%s (%s@127.0.0.1:%d)" % (SESSION, j.user.name, j.sshd.port), within=rem)
    j.shot("remove")
    j.ui.click(j.ui.wait("Remove", role="push button", name="Remove", within=rem))
    j.ui.until("the key gone from the server's authorized_keys",
               lambda: public not in open(keys_file).read())
    j.ui.click(j.ui.wait("Done", role="push button", name="Done", within=rem, timeout=60))


@not_yet("the connection page's snippet button shows a placeholder: the picker is not hosted"
         " there yet")
def snippets(j):
    """Snippets: create a snippet with a placeholder, insert it into the terminal from the
    picker, fill the placeholder, see the command's output."""


def proc_cpu():
    """(all jiffies, idle + iowait jiffies) from /proc/stat."""
    f = [int(v) for v in open("/proc/stat").readline().split()[1:]]
    return sum(f[:8]), f[3] + f[4]


def proc_memory():
    info = dict(l.split(":", 1) for l in open("/proc/meminfo"))
    kb = lambda k: int(info[k].split()[0])
    return 100.0 * (kb("MemTotal") - kb("MemAvailable")) / kb("MemTotal")


def disk_used(path):
    st = os.statvfs(path)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    return 100.0 * used / (used + st.f_bavail * st.f_frsize)


def server_monitor(j):
    """Server monitor: turn monitoring on for the session; CPU, memory, disk and load figures
    appear in the library within a minute and agree with the machine's /proc within a
    sensible margin."""
    win = library_window(j)
    j.ui.click(j.ui.wait("the session's row", role="list item", name=SESSION, within=win))
    category(j, "Monitoring")
    toggle = j.ui.wait("Monitor this server", role="check box", name="Monitor this server",
                       within=win)
    if not checked(j, toggle):
        j.ui.click(toggle)
    load = j.ui.wait("Load", role="check box", name="Load", within=win)
    if not checked(j, load):
        j.ui.click(load)
    monitor = lambda: saved_sessions(j)[SESSION].get("appSettings", {}).get("monitor", {})
    j.ui.until("monitoring saved", lambda: monitor().get("enabled") and monitor().get("showLoad"))
    j.shot("monitoring")
    rx = re.compile(r"CPU (\d+)% MEM (\d+)% DSK (\d+)% LD ([\d.]+)")
    cpu0 = proc_cpu()
    shown = []

    def figures_shown():
        # The rows are rebuilt as figures come: look the row up each time.
        shown[:] = [a.get_description() for a in j.ui.all(role="list item", name=SESSION,
                                                          within=win)]
        return rx.search(" ".join(d or "" for d in shown))
    try:
        figures = j.ui.until("the monitor's figures in the library", figures_shown, timeout=75)
    except AssertionError as e:
        raise AssertionError("%s; the row says %r" % (e, shown))
    cpu1 = proc_cpu()
    cpu, mem, disk, load = (float(v) for v in figures.groups())
    expect = {
        # CPU: the machine's busy share over the same stretch of time.
        "CPU": (cpu, 100.0 * (1 - (cpu1[1] - cpu0[1]) / max(1, cpu1[0] - cpu0[0])), 35),
        "MEM": (mem, proc_memory(), 10),
        "DSK": (disk, disk_used("/"), 5),
    }
    proc_load = float(open("/proc/loadavg").read().split()[0])
    expect["LD"] = (load, proc_load, max(1.0, proc_load * 0.5))
    wrong = {k: v for k, v in expect.items() if abs(v[0] - v[1]) > v[2]}
    assert not wrong, "figures (shown, /proc, margin) that disagree: %r" % wrong


JUMP = "Jump box"


class WebPage:
    """A page on loopback (port 0) holding a token made for the run."""

    def __init__(self):
        import http.server
        import secrets
        import threading
        token = self.token = secrets.token_hex(16)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = token.encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def jump_host_and_forwarding(j):
    """A session through the jump host; a local port forwarding that a curl through it
    proves."""
    win = library_window(j)
    # Somewhere inert (the page's header icon), so the shortcut reaches the window.
    j.ui.click(win, dx=320, dy=50)
    j.ui.key("ctrl+shift+n")
    j.ui.wait("the new session's page", role="label", name="New Session")
    category(j, "General")
    fill(j, "Name", JUMP)
    fill(j, "Host name", "127.0.0.1")
    fill(j, "Port", str(j.jump.port))
    fill(j, "Auto-login username", j.user.name)
    j.ui.until("the jump session saved", lambda: (saved_sessions(j).get(JUMP) or {}).get(
        "settings", {}).get("UserName"))
    j.ui.click(j.ui.wait("the session's row", role="list item", name=SESSION, within=win))
    category(j, "General")
    picker = field(j, "Connect via", within=win, role="combo box")
    j.ui.click(picker)
    j.ui.key("Down", "Return")
    j.ui.wait("the jump host chosen", role="combo box", name="%s/%s" % (FOLDER, JUMP), within=win)
    j.shot("jump")
    # The servers are on loopback, which is never proxied unless asked.
    category(j, "Proxy")
    local = j.ui.wait("Consider proxying local host connections", role="check box",
                      name="Consider proxying local host connections", within=win)
    if not checked(j, local):
        j.ui.click(local)
    j.ui.until("loopback proxied", lambda: saved_sessions(j)[SESSION]["settings"].get(
        "ProxyLocalhost") == "1")
    category(j, "Tunnels")
    j.ui.click(j.ui.wait("Edit…", role="push button", name="Edit…", within=win))
    ports = sheet(j, "Forwarded ports")
    local = j.ui.wait("Local", role="check box", name="Local", within=ports)
    if not checked(j, local):
        j.ui.click(local)
    web = WebPage()
    j.later(web.close)
    with socket.socket() as s:
        # The application binds the port itself; another program could take
        # it in between, which the curl below would show.
        s.bind(("127.0.0.1", 0))
        lport = s.getsockname()[1]
    for name, text in (("Source port", str(lport)), ("Destination", "127.0.0.1:%d" % web.port)):
        j.ui.click(j.ui.wait(name, role="text", name=name, within=ports))
        j.ui.type(text)
    j.ui.click(j.ui.wait("Add", role="push button", name="Add", within=ports))
    j.ui.wait("the forwarding in the list", role="list item", contains=str(lport), within=ports)
    j.shot("forwarding")
    j.ui.click(j.ui.wait("Done", role="push button", name="Done", within=ports))
    j.ui.until("the forwarding saved", lambda: str(lport) in saved_sessions(j)[SESSION][
        "settings"].get("PortForwardings", ""))
    since, jump_since = len(j.sshd.log_text()), len(j.jump.log_text())
    j.ui.click(j.ui.wait("Connect", role="push button", name="Connect", within=win))
    hk = sheet(j, "Host Key")
    expected = sshd_peer.fingerprint(j.jump.host_keys[0] + ".pub")
    assert j.ui.all(contains=expected, within=hk), "the jump host's key is not the one shown"
    j.ui.click(j.ui.wait("Accept", role="push button", name="Accept", within=hk))
    pw = sheet(j, "Authentication")
    j.ui.click(j.ui.wait("the jump host's password field", role="password text", within=pw))
    j.ui.type(j.user.password)
    j.ui.click(j.ui.wait("OK", role="push button", name="OK", within=pw))
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    assert j.jump.wait_for_log("Accepted password for %s" % j.user.name, since=jump_since), \
        "the jump host did not log the user in"
    assert j.jump.wait_for_log("target 127.0.0.1 port %d" % j.sshd.port, since=jump_since), \
        "the jump host opened no channel to the server"
    # The key left the server in the step before: the saved password serves.
    assert j.sshd.wait_for_log("Accepted password for %s" % j.user.name, since=since), \
        "the server did not log the user in"
    r = subprocess.run(["curl", "-sS", "--max-time", "20", "http://127.0.0.1:%d/page" % lport],
                       capture_output=True, text=True, timeout=DEADLINE)
    assert r.stdout == web.token, "curl through the forwarding got %r %r" % (r.stdout, r.stderr)
    assert j.sshd.wait_for_log("direct-tcpip", since=since), "no forwarded channel in sshd's log"


def settings_theme_and_lock(j):
    """Settings window: change the theme; the windows redraw in it; set the application
    lock to lock after idle time; lock; the windows hide; unlock with the test user's
    password through PAM (a wrong password first is refused)."""
    win = library_window(j)
    j.ui.click(j.ui.wait("Settings", role="push button", name="Settings", within=win))
    settings = j.ui.wait("the settings window", role="filler", name="Settings")
    probe = os.path.join(j.state, "probe.png")
    # Where each window shows its own background: the library's menu bar
    # beside the settings window, the settings window's lower edge.
    points = ((850, 8), (10, 590))

    def lum():
        j.xvfb.screenshot(probe)
        return [luminance(j.xvfb.pixel(probe, x, y)) for x, y in points]
    assert min(lum()) > 200, "the windows are not light at first: %r" % lum()
    j.ui.click(j.ui.wait("Dark", role="check box", name="Dark", within=settings))
    j.ui.until("both windows drawn dark", lambda: max(lum()) < 80)
    j.shot("dark")
    j.ui.click(j.ui.wait("the lock's switch", role="check box",
                         name="Lock Vendrel with your password", within=settings))
    idle = field(j, "Lock after idle", within=settings, role="combo box")
    assert idle.get_name() != "Never", "the lock is not set to lock after idle time"
    j.shot("lock-on")
    j.ui.click(j.ui.wait("Lock Now", role="push button", name="Lock Now", within=settings))
    shown = lambda: [(t, g[2:]) for _, t, g in j.ui.windows()]
    try:
        j.ui.until("every window hidden behind the lock panel",
                   lambda: shown() == [("Vendrel", (340, 220))])
    except AssertionError as e:
        raise AssertionError("%s: the screen shows %r" % (e, shown()))
    j.shot("locked")
    panel = j.ui.wait("the lock panel", role="filler", name="Vendrel")
    j.ui.click(j.ui.wait("Unlock", role="push button", name="Unlock", within=panel))
    for attempt, password in (("wrong", test_secrets.get("pam-wrong")),
                              ("right", test_secrets.get("pam-user"))):
        auth = sheet(j, "Authentication Required")
        j.ui.click(j.ui.wait("the password field", role="password text", within=auth))
        j.ui.type(password)
        j.shot("unlock-%s" % attempt)
        j.ui.click(j.ui.wait("Authenticate", role="push button", name="Authenticate", within=auth))
        if attempt == "wrong":
            # Refused: said so, and still locked.
            j.ui.wait("the refusal", role="label", name="Authentication failure", within=auth)
            assert ("Vendrel", (900, 600)) not in shown(), "a wrong password unlocked"
    j.ui.until("the windows back", lambda: ("Vendrel", (900, 600)) in shown())
    j.ui.gone("the lock panel", role="filler", name="Vendrel")


@not_yet(LATER)
def sync(j):
    """Sync: configure the WebDAV server in the settings window; a second profile (another
    HOME) connects to the same WebDAV folder and sees the session, its folder, tags and the
    defaults; an edit on one side appears on the other; no password or passphrase appears
    anywhere on the WebDAV server (checked by a search of its files)."""


STEPS = [
    (1, first_launch),
    (2, saved_session),
    (3, session_settings),
    (4, files_tab),
    (5, remote_editing),
    (6, key_manager),
    (7, snippets),
    (8, server_monitor),
    (9, jump_host_and_forwarding),
    (10, settings_theme_and_lock),
    (11, sync),
    (12, quit_with_a_connection_open),
]
