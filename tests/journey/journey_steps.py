"""The steps of the journey, in order: each a function of the Journey
(test_journey.py) whose docstring is the step's text on the index page.
A step that is not built yet carries `not_yet` with the reason."""

import functools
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


def again_if_gone(fn):
    """A helper that finds controls and acts on them, run again from the
    start when a control it found was destroyed before it could act (the
    page rebuilt under it). Only for helpers that are safe to repeat."""
    @functools.wraps(fn)
    def run(j, *args, **kwargs):
        return j.ui.again_if_gone(lambda: fn(j, *args, **kwargs))
    return run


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


@again_if_gone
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
    j.shot("empty")
    _, quick = sidebar_fields(j)
    j.ui.click(quick)
    j.ui.enter("%s@127.0.0.1:%d" % (j.user.name, j.sshd.port))
    hk = sheet(j, "Host Key")
    expected = sshd_peer.fingerprint(j.sshd.host_keys[0] + ".pub")
    shown = " ".join(a.get_name() or "" for a in j.ui.all(within=hk))
    shown += " " + " ".join(j.ui.text_of(a) for a in j.ui.all(role="text", within=hk))
    assert expected in shown, "the host-key sheet shows %r, not %s" % (shown, expected)
    j.shot("host-key")
    j.ui.press("Accept", role="push button", name="Accept", within=hk)
    pw = sheet(j, "Authentication")
    field = j.ui.wait("the password field", role="password text", within=pw,
                      contains="%s@127.0.0.1's password" % j.user.name)
    j.ui.click(field)
    j.ui.type(j.user.password)
    save = j.ui.wait("Save to keyring", role="check box", name="Save to keyring", within=pw)
    j.ui.click(save)
    j.shot("password")
    j.ui.press("OK", role="push button", name="OK", within=pw)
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
    j.ui.press("Close", role="push button", name="Close", within=library_window(j))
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
    j.ui.raise_window("Vendrel")
    win = library_window(j)
    if not j.ui.all(role="terminal"):
        # The session's row shows its connection if one is open.
        j.ui.press("the session's row", role="list item", name=SESSION, within=win)
        j.ui.until("the session's page", lambda: j.ui.all(role="terminal") or j.ui.all(
            role="push button", name="Connect", within=win))
    connected(j)
    # On the library's own part of the screen (the settings window may
    # still cover its left).
    j.ui.click(win, dx=850, dy=300)
    j.ui.key("ctrl+shift+q")
    box = j.ui.wait("the quit confirmation", role="alert",
                    test=lambda a: j.ui.all(role="label", name="Quit Vendrel?", within=a))
    j.ui.wait("the confirmation's text", role="label", contains="will be disconnected",
              within=box)
    j.shot("quit-confirmation")
    j.ui.press("Quit", role="push button", name="Quit", within=box)
    j.ui.until("vendrel to end", lambda: j.proc.poll() is not None)
    assert j.proc.returncode == 0, "vendrel ended with status %s" % j.proc.returncode
    j.ui.until("every helper to end", lambda: not helper_processes(j) or None)
    # The scan of the whole state root runs after every test; this one is
    # over this profile alone, with this run's secrets, now.
    hits, files, _ = secrets_scan.scan(j.home_dir, test_secrets.salt())
    assert files > 0, "the secrets scan found no files under %s" % j.home_dir
    assert not hits, "secrets in the clear under the test HOME: %s" % [
        "%s:%s %s (%s)" % (os.path.relpath(p, j.home_dir), o, n, f) for p, o, n, f in hits]


@again_if_gone
def field(j, label, within=None, role="text"):
    """The field that a label names: the first `role` accessible beside
    the label, in the same row of the layout."""
    lab = j.ui.wait("the %r label" % label, role="label", name=label, within=within)
    row = lab.get_parent()
    found = j.ui.all(role=role, within=row)
    assert found, "no %s beside the label %r" % (role, label)
    return found[0]


@again_if_gone
def fill(j, label, text, within=None):
    """Clicks the field a label names, replaces its text and leaves it with Tab."""
    f = field(j, label, within)
    j.ui.click(f)
    j.ui.key("ctrl+a")
    j.ui.type(text)
    j.ui.key("Tab")
    j.ui.until("the %r field to hold %r" % (label, text), lambda: j.ui.text_of(f) == text)


def saved_sessions(j, env=None):
    """The saved sessions on disk (of the profile whose environment is
    `env`, the first one's by default), by name."""
    import json
    folder = os.path.join((env or j.env)["XDG_DATA_HOME"], "Vendrel", "sessions")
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
    j.ui.press("Disconnect", role="push button", name="Disconnect", within=win)
    j.ui.wait("the ended banner", role="label", name="Session ended", within=win)
    j.ui.press("Close", role="push button", name="Close", within=win)
    j.ui.gone("the terminal", role="terminal")


@again_if_gone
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


@again_if_gone
def scrolled_to(j, find, x=None, within=None):
    """The accessible `find()` returns, once the page under the mouse (at
    `x`, by default the scroll bar at the right edge of the window `within`,
    the library by default) is scrolled with the wheel until it is inside
    the window."""
    win = within or library_window(j)
    wx, wy, ww, wh = j.ui.extents(win)

    def inside():
        a = find()
        ax, ay, aw, ah = j.ui.extents(a)
        if wy + 30 <= ay and ay + ah <= wy + wh - 4:
            return a
        # Over the page's scroll bar (the wheel over a field would change it).
        j.ui.x.xdotool("mousemove", "--sync", x or (wx + ww - 7), wy + wh // 2)
        j.ui.x.xdotool("click", "--repeat", 3, "--delay", 20, 5 if ay + ah > wy + wh - 4 else 4)
        return None
    return j.ui.until("the control scrolled into the window", inside)


SESSION = "Day server"
FOLDER = "Work"


TAG = "journey"
NOTE = "The day server, from the journey."


def app_settings(j, name=SESSION, env=None):
    return (saved_sessions(j, env).get(name) or {}).get("appSettings") or {}


def tags_and_note(j):
    """A tag and a note on the session page, each seen in the saved session."""
    win = library_window(j)
    tags = scrolled_to(j, lambda: field(j, "Tags", within=win))
    j.ui.click(tags)
    j.ui.enter(TAG)
    j.ui.until("the tag saved", lambda: TAG in (app_settings(j).get("tags") or []))
    j.ui.wait("the tag shown", contains=TAG, role="label", within=win)
    note = scrolled_to(j, lambda: field(j, "Note", within=win))
    j.ui.click(note)
    j.ui.type(NOTE)
    # The note is kept when the field is left.
    j.ui.click(sidebar_fields(j)[0])
    j.ui.until("the note saved", lambda: app_settings(j).get("note") == NOTE)
    # Round trip: another page and back shows them again, read from the library.
    j.ui.press("Default Settings", role="list item", name="Default Settings", within=win)
    j.ui.wait("the defaults' page", role="label", name="Default Settings", within=win)
    j.ui.press("the session's row", role="list item", name=SESSION, within=win)
    scrolled_to(j, lambda: field(j, "Note", within=win))
    j.ui.wait("the tag shown again", contains=TAG, role="label", within=win)
    j.ui.until("the note shown again", lambda: j.ui.text_of(field(j, "Note", within=win)) == NOTE)


def saved_session(j):
    """Create a saved session for the same server with "New Session" in a new folder, add a
    tag and a note; open it: the secret gate asks for the user's login password once (PAM),
    then the saved password is filled and no server password prompt appears."""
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
    tags_and_note(j)
    j.shot("saved")
    since = len(j.sshd.log_text())
    j.ui.press("Connect", role="push button", name="Connect", within=win)
    answer_secret_gate(j)
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    assert not j.ui.all(role="dialog", name="Authentication"), "a password prompt appeared"
    assert j.sshd.wait_for_log("Accepted password for %s" % j.user.name, since=since), \
        "sshd did not accept the saved password"
    j.row_height = font_height(j)


# What a button is called in the tree: a checkable tool button is a check box.
BUTTONS = ("push button", "toggle button", "check box")


def connected(j):
    """The saved session connected, its terminal at the prompt."""
    win = library_window(j)
    if not j.ui.all(role="terminal"):
        j.ui.press("the session's row", role="list item", name=SESSION, within=win)
        j.ui.press("Connect", role="push button", name="Connect", within=win)
        wait_terminal(j, "the shell prompt", r"^\$ ?$")
    return win


def sha256(path):
    import hashlib
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Panes:
    """The Files tab's two panes, told apart by the side of the divider
    they are on (local left, remote right)."""

    def __init__(self, j):
        self.j = j
        self.win = library_window(j)
        copies = sorted(j.ui.all(role="push button", name="Copy", within=self.win),
                        key=lambda a: j.ui.extents(a)[0])
        assert len(copies) == 2, "the Files tab shows %d Copy buttons" % len(copies)
        # The remote pane's Copy is the first thing at its left edge.
        self.mid = j.ui.extents(copies[1])[0] - 8
        self.copy = {"local": copies[0], "remote": copies[1]}

    def side(self, a):
        return "local" if self.j.ui.extents(a)[0] < self.mid else "remote"

    def rows(self, side):
        return [a.get_name() for a in self.j.ui.all(role="list item", within=self.win)
                if self.side(a) == side]

    def row(self, side, name, timeout=DEADLINE):
        return self.j.ui.wait("%r in the %s pane" % (name, side), role="list item", name=name,
                              within=self.win, timeout=timeout, test=lambda a: self.side(a) == side)

    def button(self, side, name):
        return self.j.ui.wait("%s's %r button" % (side, name), name=name, within=self.win,
                              test=lambda a: self.side(a) == side and a.get_role_name() in BUTTONS)

    def select(self, side, name):
        self.j.ui.click(self.row(side, name))

    def prompt(self, title, text, action):
        """Answers a pane's name prompt (a sheet titled `title`)."""
        box = sheet(self.j, title)
        self.j.ui.click(self.j.ui.all(role="text", within=box)[0])
        self.j.ui.key("ctrl+a")
        self.j.ui.type(text)
        self.j.ui.click(self.j.ui.wait(action, role="push button", name=action, within=box))
        self.j.ui.gone("the %r sheet" % title, role="dialog", name=title)


UPLOAD = "journey-upload.bin"
RENAMED = "journey-renamed.bin"
NEW_FOLDER = "journey-folder"


def server_home(j):
    return pwd.getpwnam(j.user.name).pw_dir


def files_tab(j):
    """Open the files tab: upload a 20 MiB file from the local pane and download it back,
    compared by SHA-256; rename and delete on the server; create a folder."""
    local = os.path.join(j.env["HOME"], UPLOAD)
    with open(local, "wb") as f:
        f.write(os.urandom(20 << 20))
    digest = sha256(local)
    remote_dir = server_home(j)
    win = connected(j)
    j.ui.press("the Files tab", name="Files", within=win,
               test=lambda a: a.get_role_name() in BUTTONS and j.ui.extents(a)[0] > 300)
    j.ui.wait("the local pane's Copy", role="push button", name="Copy", within=win, timeout=60)
    panes = Panes(j)
    panes.row("local", UPLOAD)
    j.shot("files")
    # Up: the local file, copied to the remote folder (the user's home).
    panes.select("local", UPLOAD)
    j.ui.click(panes.copy["local"])
    uploaded = os.path.join(remote_dir, UPLOAD)
    panes.row("remote", UPLOAD, timeout=120)
    j.ui.until("the upload complete", lambda: os.path.exists(uploaded) and os.path.getsize(
        uploaded) == 20 << 20 and sha256(uploaded) == digest, timeout=120)
    j.shot("uploaded")
    # Renamed on the server, then down again under the new name.
    panes.select("remote", UPLOAD)
    j.ui.click(panes.button("remote", "Rename"))
    panes.prompt("Rename", RENAMED, "Rename")
    panes.row("remote", RENAMED)
    assert os.path.exists(os.path.join(remote_dir, RENAMED)) and not os.path.exists(uploaded), \
        "the server's folder after the rename: %r" % os.listdir(remote_dir)
    panes.select("remote", RENAMED)
    j.ui.click(panes.copy["remote"])
    downloaded = os.path.join(j.env["HOME"], RENAMED)
    panes.row("local", RENAMED, timeout=120)
    j.ui.until("the download complete", lambda: os.path.exists(downloaded) and os.path.getsize(
        downloaded) == 20 << 20 and sha256(downloaded) == digest, timeout=120)
    j.shot("downloaded")
    # Deleted on the server, after the confirmation.
    panes.select("remote", RENAMED)
    j.ui.click(panes.button("remote", "Delete"))
    box = sheet(j, "Delete")
    j.ui.press("Delete 1 item(s)", role="push button", name="Delete 1 item(s)", within=box)
    j.ui.until("the file gone from the server", lambda: not os.path.exists(
        os.path.join(remote_dir, RENAMED)))
    j.ui.until("the deleted file's row gone", lambda: RENAMED not in panes.rows("remote"))
    # A new folder on the server.
    j.ui.click(panes.button("remote", "New Folder"))
    panes.prompt("New Folder", NEW_FOLDER, "Create")
    panes.row("remote", NEW_FOLDER)
    assert os.path.isdir(os.path.join(remote_dir, NEW_FOLDER)), "no folder made on the server"
    for p in (local, downloaded):
        os.unlink(p)


NOTES = "journey-notes.txt"
EDITOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "edit_standin.py")


def remote_editing(j):
    """Edit a remote text file in a local "editor" (a scripted editor command set for the
    test) and see the change on the server; change the file on the server meanwhile and
    see the conflict handled as the design says (Keep Both: the server's version stays,
    the local one is kept beside the downloads)."""
    # The desktop's text editor: a scripted editor that writes the file it
    # is given and exits, named for text/plain as a desktop names its editor.
    apps = os.path.join(j.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "journey-editor.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Journey editor\nMimeType=text/plain;\n"
                "Exec=/usr/bin/python3 %s inplace %%f \"edited in the editor\\n\"\n"
                % os.path.abspath(EDITOR))
    with open(os.path.join(j.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ntext/plain=journey-editor.desktop\n")
    remote = os.path.join(server_home(j), NOTES)
    with open(remote, "w") as f:
        f.write("written on the server\n")
    pw = pwd.getpwnam(j.user.name)
    os.chown(remote, pw.pw_uid, pw.pw_gid)
    panes = Panes(j)
    j.ui.click(panes.button("remote", "Refresh"))
    panes.select("remote", NOTES)
    j.ui.click(panes.button("remote", "Open in editor"))
    j.ui.until("the editor's change on the server",
               lambda: open(remote).read() == "edited in the editor\n")
    j.shot("edited")
    # The editor's copy, where the application keeps the files it edits.
    copies = j.ui.until("the local edit copy", lambda: [
        os.path.join(d, n) for d, _, names in os.walk(os.path.join(j.env["XDG_DATA_HOME"], "Vendrel"))
        for n in names if n == NOTES])
    # Meanwhile on the server, then another save in the editor.
    with open(remote, "w") as f:
        f.write("changed on the server\n")
    subprocess.run(["/usr/bin/python3", EDITOR, "inplace", copies[0], "second edit\n"], check=True,
                   timeout=DEADLINE)
    box = sheet(j, "Remote file changed")
    j.shot("conflict")
    j.ui.press("Keep Both", role="push button", name="Keep Both", within=box)
    saved = j.ui.wait("where the local version went", role="label",
                      contains="Your version was saved as ")
    path = saved.get_name().split("Your version was saved as ", 1)[1].strip()
    with open(path) as f:
        assert f.read() == "second edit\n", "the kept copy %s holds something else" % path
    assert open(remote).read() == "changed on the server\n", "the server's change was overwritten"
    j.shot("kept-both")
    # Back to the terminal.
    j.ui.press("the Terminal tab", name="Terminal", within=library_window(j),
               test=lambda a: a.get_role_name() in BUTTONS and j.ui.extents(a)[0] > 300)
    terminal(j)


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


EVENT_LOG = "journey-events.log"


def choose(j, label, choice, keys, within):
    """Picks `choice` in the combo box a label names, with the keys that
    reach it from the first entry of its list."""
    box = field(j, label, within=within, role="combo box")
    if box.get_name() == choice:
        return
    j.ui.click(box)
    j.ui.key("Home", *keys, "Return")
    j.ui.until("%r set to %r" % (label, choice), lambda: field(j, label, within=within,
                                                               role="combo box").get_name() == choice)


def log_events(j):
    """The session log set to SSH packets (which carry the event log's
    lines), session data left out, appending, in a file under HOME."""
    win = library_window(j)
    category(j, "Logging")
    choose(j, "Session logging", "SSH packets", ["Down"] * 3, win)
    choose(j, "If the log file already exists", "Always append to the end of it", ["Down"] * 2, win)
    omit = j.ui.wait("Omit session data", role="check box", name="Omit session data", within=win)
    if not checked(j, omit):
        j.ui.click(omit)
    fill(j, "Log file name", "~/" + EVENT_LOG, within=win)
    settings = lambda: saved_sessions(j)[SESSION]["settings"]
    j.ui.until("the logging saved", lambda: settings().get("LogType") == "3" and settings().get(
        "SSHLogOmitData") == "1" and settings().get("LogFileClash") == "0" and settings().get(
        "LogFileName", "").endswith(EVENT_LOG))
    j.shot("logging")


def session_settings(j):
    """Edit the session's settings: move chacha20 to the top of the cipher order and make the
    terminal font larger; reconnect; the event log shows chacha20-poly1305 negotiated and the
    terminal is drawn with the new font size. (The event log's popup is outside the
    accessibility tree: its text is read from the session log, which the Logging page sets
    to record SSH packets with the event log's lines, the session data left out.)"""
    win = library_window(j)
    close_connection(j)
    j.ui.press("the session's row", role="list item", name=SESSION, within=win)
    j.ui.press("Encryption", role="push button", name="Encryption", within=win)
    j.ui.press("Edit…", role="push button", name="Edit…", within=win)
    order = sheet(j, "Algorithm preference order")
    items = lambda: [a.get_name() for a in j.ui.all(role="list item", within=order)]
    j.ui.drag(j.ui.wait("chacha20", role="list item", name="chacha20", within=order),
              j.ui.wait("aes", role="list item", name="aes", within=order))
    j.ui.until("chacha20 at the top of the list", lambda: items()[0] == "chacha20")
    j.shot("cipher-order")
    j.ui.press("Done", role="push button", name="Done", within=order)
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
    log_events(j)
    since = len(j.sshd.log_text())
    j.ui.press("Connect", role="push button", name="Connect", within=win)
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    assert not j.ui.all(role="push button", name="Authenticate"), "the secret gate asked again"
    assert j.sshd.wait_for_log("kex: client->server cipher: chacha20-poly1305@openssh.com",
                               since=since), "sshd did not negotiate chacha20-poly1305"
    after = font_height(j)
    assert after > before, "the terminal's rows are %s px high, as before (%s px)" % (after, before)
    log = os.path.join(j.env["HOME"], EVENT_LOG)
    events = j.ui.until("the event log's lines in the session log", lambda: os.path.exists(log) and [
        l for l in open(log, errors="replace").read().splitlines() if l.startswith("Event Log: ")
        and re.search(r"Initialised ChaCha20 (outbound|inbound) encryption", l)])
    assert events, "no ChaCha20 in the event log"
    windows = len(j.ui.mapped())
    j.ui.press("Session", role="push button", name="Session", within=win)
    j.ui.until("the session menu", lambda: len(j.ui.mapped()) > windows)
    j.ui.key("Down", "Down", "Down", "Return")
    # The event log is a popup, which Qt's accessibility bridge does not
    # offer (nor does a copy from it reach the clipboard): the picture
    # shows it, and sshd's log says what was negotiated (above).
    j.ui.until("the event log on screen", lambda: len(j.ui.mapped()) > windows)
    j.shot("event-log")
    j.ui.key("Escape")
    j.ui.until("the event log to close", lambda: len(j.ui.mapped()) == windows)


KEY_COMMENT = "journey-key"


def key_manager(j):
    """Key manager: generate an Ed25519 key with a passphrase, install it on the saved
    session's server (checked in the server's authorized_keys), switch the session to that
    key, reconnect with the passphrase from the keyring; then remove the key from the
    server."""
    win = library_window(j)
    if j.ui.all(role="terminal"):
        close_connection(j)
    j.ui.press("SSH Keys", role="push button", name="SSH Keys", within=win)
    j.ui.press("Generate…", role="push button", name="Generate…", within=win)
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
    j.ui.press("Generate", role="push button", name="Generate", within=gen)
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
    j.ui.press("Install on Server…", role="push button", name="Install on Server…",
               within=gen)
    inst = sheet(j, "Install Public Key on Server")
    j.ui.wait("the saved session chosen", role="combo box", name=SESSION, within=inst)
    use = j.ui.wait("Use this key", role="check box",
                    name="Use this key for the session afterwards", within=inst)
    if not checked(j, use):
        j.ui.click(use)
    j.shot("install")
    j.ui.press("Install", role="push button", name="Install", within=inst)
    j.ui.until("the install to end", lambda: j.ui.all(contains="Installed ", role="label") or
               j.ui.all(role="push button", name="Authenticate") or
               j.ui.all(role="label", name="Install failed"))
    j.ui.wait("the install's result", role="label", name="Installed id_ed25519_%s" % KEY_COMMENT,
              within=inst)
    j.shot("installed")
    with open(keys_file) as f:
        assert public in f.read(), "the key is not in the server's authorized_keys"
    j.ui.press("Done", role="push button", name="Done", within=inst)
    j.ui.press("Done", role="push button", name="Done", within=gen)
    j.ui.gone("the key sheets", role="dialog")
    key_path = j.ui.until("the session switched to the key", lambda: saved_sessions(j)[SESSION][
        "settings"].get("PublicKeyFile"))
    assert os.path.exists(key_path), "the session names a key file that is not there: %s" % key_path
    accounts = [a for a in keyring_accounts(j) if os.path.basename(key_path) in a]
    assert accounts, "no passphrase for the key in the keyring: %r" % keyring_accounts(j)
    assert keyring_secret(j, accounts[0]) == passphrase, "the keyring holds another passphrase"
    # Reconnect: the key's passphrase comes from the keyring, no prompt.
    since = len(j.sshd.log_text())
    j.ui.press("the session's row", role="list item", name=SESSION, within=win)
    j.ui.press("Connect", role="push button", name="Connect", within=win)
    wait_terminal(j, "the shell prompt", r"^\$ ?$")
    assert not j.ui.all(role="dialog", name="Authentication"), "a prompt appeared"
    assert j.sshd.wait_for_log("Accepted publickey for %s" % j.user.name, since=since), \
        "sshd did not accept the key"
    j.shot("key-login")
    close_connection(j)
    # Remove it from the server, from the key's actions.
    j.ui.press("SSH Keys", role="push button", name="SSH Keys", within=win)
    windows = len(j.ui.mapped())
    j.ui.press("Key actions", role="push button", name="Key actions", within=win)
    j.ui.until("the key's actions", lambda: len(j.ui.mapped()) > windows)
    j.ui.key("Down", "Down", "Return")
    rem = sheet(j, "Remove Public Key from Server")
    j.ui.wait("the recorded install chosen", role="combo box",
              name="%s (%s@127.0.0.1:%d)" % (SESSION, j.user.name, j.sshd.port), within=rem)
    j.shot("remove")
    j.ui.press("Remove", role="push button", name="Remove", within=rem)
    j.ui.until("the key gone from the server's authorized_keys",
               lambda: public not in open(keys_file).read())
    j.ui.press("Done", role="push button", name="Done", within=rem, timeout=60)


SNIPPET = "Leave a mark"
SNIPPET_TEXT = "echo mark-{{word}} | tee journey-mark.txt"


def snippets(j):
    """Snippets: create a snippet with a placeholder, insert it into the terminal from the
    picker, fill the placeholder, see the command's output."""
    win = library_window(j)
    # The library's own Snippets page: the tile at the right end of the
    # Default Settings row (drawn in the row, so found by the row).
    row = j.ui.wait("Default Settings", role="list item", name="Default Settings", within=win)
    j.ui.click(row, dx=j.ui.extents(row)[2] - 25)
    j.ui.wait("the Snippets page", role="label", name="Snippets", within=win)
    j.ui.press("New Snippet", role="push button", name="New Snippet", within=win)
    box = sheet(j, "New Snippet")
    j.ui.press("the snippet's name", role="text", name="Name", within=box)
    j.ui.type(SNIPPET)
    j.ui.press("the snippet's command", name="Command", within=box,
               test=lambda a: a.get_role_name() in ("text", "paragraph"))
    j.ui.type(SNIPPET_TEXT)
    j.shot("new-snippet")
    j.ui.press("Save", role="push button", name="Save", within=box)
    j.ui.gone("the snippet sheet", role="dialog", name="New Snippet")
    j.ui.wait("the snippet on the page", contains=SNIPPET, within=win)
    # Kept with the preferences.
    conf = os.path.join(j.env["XDG_CONFIG_HOME"], "Vendrel", "Vendrel.conf")
    j.ui.until("the snippet stored", lambda: SNIPPET_TEXT in open(conf, errors="replace").read())
    # The connection's picker (a popup, driven by its keys: the search has
    # the focus, Down goes to the first match, Return inserts it).
    mark = os.path.join(server_home(j), "journey-mark.txt")
    if os.path.exists(mark):
        os.unlink(mark)
    connected(j)
    page_button = j.ui.wait("the connection's Snippets button", name="Snippets", within=win,
                            test=lambda a: j.ui.extents(a)[0] > 300 and a.get_role_name() in BUTTONS)
    windows = len(j.ui.mapped())
    j.ui.click(page_button)
    j.ui.until("the snippet picker", lambda: len(j.ui.mapped()) > windows)
    j.ui.type("mark")
    j.shot("picker")
    j.ui.key("Down", "Return")
    ask = sheet(j, SNIPPET)
    j.ui.press("the placeholder's field", name="word", within=ask)
    j.ui.type("journey")
    j.shot("placeholder")
    j.ui.press("Send", role="push button", name="Send", within=ask)
    j.ui.gone("the placeholder sheet", role="dialog", name=SNIPPET)
    wait_terminal(j, "the inserted command", r"echo mark-journey \| tee journey-mark\.txt$")
    j.ui.click(terminal(j))
    j.ui.key("Return")
    wait_terminal(j, "the snippet's output", r"^mark-journey$")
    j.ui.until("the snippet's effect on the server", lambda: os.path.exists(mark) and open(
        mark).read() == "mark-journey\n")
    j.shot("snippet-ran")
    close_connection(j)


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
    j.ui.press("the session's row", role="list item", name=SESSION, within=win)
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
    j.ui.press("the session's row", role="list item", name=SESSION, within=win)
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
    j.ui.press("Edit…", role="push button", name="Edit…", within=win)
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
        j.ui.press(name, role="text", name=name, within=ports)
        j.ui.type(text)
    j.ui.press("Add", role="push button", name="Add", within=ports)
    j.ui.wait("the forwarding in the list", role="list item", contains=str(lport), within=ports)
    j.shot("forwarding")
    j.ui.press("Done", role="push button", name="Done", within=ports)
    j.ui.until("the forwarding saved", lambda: str(lport) in saved_sessions(j)[SESSION][
        "settings"].get("PortForwardings", ""))
    since, jump_since = len(j.sshd.log_text()), len(j.jump.log_text())
    j.ui.press("Connect", role="push button", name="Connect", within=win)
    hk = sheet(j, "Host Key")
    expected = sshd_peer.fingerprint(j.jump.host_keys[0] + ".pub")
    assert j.ui.all(contains=expected, within=hk), "the jump host's key is not the one shown"
    j.ui.press("Accept", role="push button", name="Accept", within=hk)
    pw = sheet(j, "Authentication")
    j.ui.press("the jump host's password field", role="password text", within=pw)
    j.ui.type(j.user.password)
    j.ui.press("OK", role="push button", name="OK", within=pw)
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
    j.ui.press("Settings", role="push button", name="Settings", within=win)
    settings = j.ui.wait("the settings window", role="filler", name="Settings")
    probe = os.path.join(j.state, "probe.png")
    # Where each window shows its own background: the library's menu bar
    # beside the settings window, the settings window's lower edge.
    points = ((850, 8), (10, 590))

    def lum():
        j.xvfb.screenshot(probe)
        return [luminance(j.xvfb.pixel(probe, x, y)) for x, y in points]
    assert min(lum()) > 200, "the windows are not light at first: %r" % lum()
    j.ui.press("Dark", role="check box", name="Dark", within=settings)
    j.ui.until("both windows drawn dark", lambda: max(lum()) < 80)
    j.shot("dark")
    j.ui.press("the lock's switch", role="check box",
               name="Lock Vendrel with your password", within=settings)
    idle = field(j, "Lock after idle", within=settings, role="combo box")
    assert idle.get_name() != "Never", "the lock is not set to lock after idle time"
    j.shot("lock-on")
    j.ui.press("Lock Now", role="push button", name="Lock Now", within=settings)
    shown = lambda: [(t, g[2:]) for _, t, g in j.ui.windows()]
    try:
        j.ui.until("every window hidden behind the lock panel",
                   lambda: shown() == [("Vendrel", (340, 220))])
    except AssertionError as e:
        raise AssertionError("%s: the screen shows %r" % (e, shown()))
    j.shot("locked")
    panel = j.ui.wait("the lock panel", role="filler", name="Vendrel")
    j.ui.press("Unlock", role="push button", name="Unlock", within=panel)
    for attempt, password in (("wrong", test_secrets.get("pam-wrong")),
                              ("right", test_secrets.get("pam-user"))):
        auth = sheet(j, "Authentication Required")
        j.ui.press("the password field", role="password text", within=auth)
        j.ui.type(password)
        j.shot("unlock-%s" % attempt)
        j.ui.press("Authenticate", role="push button", name="Authenticate", within=auth)
        if attempt == "wrong":
            # Refused: said so, and still locked.
            j.ui.wait("the refusal", role="label", name="Authentication failure", within=auth)
            assert ("Vendrel", (900, 600)) not in shown(), "a wrong password unlocked"
    j.ui.until("the windows back", lambda: ("Vendrel", (900, 600)) in shown())
    j.ui.gone("the lock panel", role="filler", name="Vendrel")


@again_if_gone
def settings_window(j):
    """The settings window, opened from the library when it is not open."""
    found = j.ui.all(role="filler", name="Settings")
    if found:
        return found[0]
    win = library_window(j)
    j.ui.press("Settings", role="push button", name="Settings", within=win)
    return j.ui.wait("the settings window", role="filler", name="Settings")


def sync_status(j, settings):
    return " ".join(a.get_name() or "" for a in j.ui.all(role="label", within=settings))


def set_up_sync(j):
    """The WebDAV server, user and password typed into the settings window,
    sync switched on, and the first sync through."""
    settings = settings_window(j)
    scrolled_to(j, lambda: field(j, "Server", within=settings), within=settings)
    fill(j, "Server", j.dav.url, within=settings)
    fill(j, "User", j.dav.user, within=settings)
    j.ui.again_if_gone(lambda: j.ui.click(field(j, "Password", within=settings, role="password text")))
    j.ui.type(j.dav.password)
    j.ui.key("Tab")
    j.shot("sync-set-up")

    def synced():
        # The secret gate may come for the saved password, and take the
        # click on the switch with it: then the switch is clicked again.
        if j.ui.all(role="push button", name="Authenticate"):
            answer_secret_gate(j)
            return False
        switch = field(j, "Sync sessions and settings", within=settings, role="check box")
        if not checked(j, switch):
            j.ui.click(switch)
            return False
        return "Synced " in sync_status(j, settings)
    try:
        j.ui.until("the first sync", synced, timeout=60)
    except AssertionError as e:
        raise AssertionError("%s; the settings window says %r" % (e, sync_status(j, settings)))
    return settings


def sync_now(j, settings):
    """Sync Now, and the status saying it has synced since."""
    before = sync_status(j, settings)
    j.ui.press("Sync Now", role="push button", name="Sync Now", within=settings)
    j.ui.until("a sync after Sync Now", lambda: "Syncing" in sync_status(j, settings) or (
        "Synced " in sync_status(j, settings) and sync_status(j, settings) != before), timeout=60)
    j.ui.until("the sync done", lambda: "Synced " in sync_status(j, settings), timeout=60)


class OtherProfile:
    """A second vendrel with a HOME and XDG folders of its own on the same
    desktop, driven through its own windows; `with` makes the journey's
    helpers act on it."""

    def __init__(self, j, name):
        import screen
        self.j = j
        self.base, profile = j.profile(name)
        self.env = dict(j.env, **profile)
        self.log = open(os.path.join(j.state, "vendrel-%s.log" % name), "wb")
        self.proc = subprocess.Popen(j.pam.command([j.vendrel]), env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        j.later(self.stop)
        self.ui = screen.Screen(j.xvfb, j.desk, "Vendrel", pid=self.proc.pid)

    def __enter__(self):
        self.saved = self.j.ui, self.j.env
        self.j.ui, self.j.env = self.ui, self.env
        return self

    def __exit__(self, *exc):
        self.j.ui, self.j.env = self.saved

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


NOTE_ELSEWHERE = " Seen on the second computer."


def sync(j):
    """Sync: configure the WebDAV server in the settings window; a second profile (another
    HOME) connects to the same WebDAV folder and sees the session, its folder, tags and the
    defaults; an edit on one side appears on the other; no password or passphrase appears
    anywhere on the WebDAV server (checked by a search of its files)."""
    j.ui.raise_window("Vendrel")
    change_a_default(j)
    j.ui.raise_window("Settings \u2014 Vendrel")
    first = set_up_sync(j)
    on_server = [os.path.join(d, n) for d, _, names in os.walk(j.dav.root) for n in names]
    assert on_server, "the first sync put nothing on the WebDAV server"
    j.shot("synced")
    defaults = saved_defaults(j)
    other = OtherProfile(j, "profile2")
    with other:
        j.xvfb.wait_window("Vendrel")
        win = library_window(j)
        settings = set_up_sync(j)
        j.ui.raise_window("Vendrel")
        j.ui.wait("the folder synced down", role="list item", name=FOLDER, within=win, timeout=60)
        j.ui.wait("the session synced down", role="list item", name=SESSION, within=win)
        s = j.ui.until("the session on the second profile's disk", lambda: saved_sessions(j).get(SESSION))
        assert s.get("folder") == FOLDER, "synced into folder %r" % s.get("folder")
        assert TAG in (app_settings(j).get("tags") or []), "the tag did not come: %r" % app_settings(j)
        assert app_settings(j).get("note") == NOTE, "the note did not come: %r" % app_settings(j)
        assert s["settings"].get("HostName") == "127.0.0.1", s["settings"]
        j.ui.until("the defaults on the second profile", lambda: saved_defaults(j) == defaults)
        j.shot("second-profile")
        # An edit here: the note, longer.
        j.ui.press("the session's row", role="list item", name=SESSION, within=win)
        note = scrolled_to(j, lambda: field(j, "Note", within=win))
        j.ui.click(note)
        j.ui.key("ctrl+End")
        j.ui.type(NOTE_ELSEWHERE)
        j.ui.click(sidebar_fields(j)[0])
        j.ui.until("the edit saved on the second profile",
                   lambda: app_settings(j).get("note") == NOTE + NOTE_ELSEWHERE)
        j.ui.raise_window("Settings \u2014 Vendrel")
        sync_now(j, settings)
        j.ui.raise_window("Vendrel")
        j.ui.click(win, dx=580, dy=20)
        j.ui.key("ctrl+shift+q")
        j.ui.until("the second vendrel to end", lambda: other.proc.poll() is not None)
    # And there on the first.
    j.ui.raise_window("Settings \u2014 Vendrel")
    sync_now(j, first)
    j.ui.until("the second profile's edit on the first",
               lambda: app_settings(j).get("note") == NOTE + NOTE_ELSEWHERE)
    j.shot("edit-came-back")
    hits, files, _ = secrets_scan.scan(j.dav.root, test_secrets.salt())
    assert files > 0, "the secrets scan found no files on the WebDAV server"
    assert not hits, "secrets in the clear on the WebDAV server: %s" % [
        "%s:%s %s (%s)" % (os.path.relpath(p, j.dav.root), o, n, f) for p, o, n, f in hits]


def saved_defaults(j):
    """The profile's Default Settings as stored (their settings), or {}."""
    import json
    path = os.path.join(j.env["XDG_DATA_HOME"], "Vendrel", "default-settings.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        try:
            return json.load(f).get("settings") or {}
        except ValueError:
            return {}


def change_a_default(j):
    """Default Settings: a longer scrollback, for every session."""
    win = library_window(j)
    j.ui.press("Default Settings", role="list item", name="Default Settings", within=win)
    j.ui.wait("the defaults' page", role="label", name="Default Settings", within=win)
    category(j, "Terminal")
    fill(j, "Lines of scrollback", SCROLLBACK, within=win)
    j.ui.until("the default saved", lambda: saved_defaults(j).get("ScrollbackLines") == SCROLLBACK)


SCROLLBACK = "3000"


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
