#!/usr/bin/python3
"""Seeds for the protocol-layer fuzz targets, written from the message
layouts of RFC 4252, 4254, 4256, 4253, 1928, 1929 and the X11 protocol's
connection set-up. Each SSH seed is a flags byte (where the target takes
one) and records of type byte, 16-bit length and body."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def u32(n):
    return struct.pack(">I", n)


def s(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


def boolean(v):
    return b"\1" if v else b"\0"


def rec(t, body=b""):
    return bytes([t]) + struct.pack(">H", len(body)) + body


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def userauth():
    FAIL, OK, BANNER, SIXTY = 51, 52, 53, 60
    t = "fuzz_ssh2_userauth"
    write(t, "password_ok", b"\x04" + rec(BANNER, s("Welcome\r\n\x1b[31mred\x1b[0m") + s("en"))
          + rec(FAIL, s("publickey,password") + boolean(False)) + rec(OK))
    write(t, "password_wrong_then_ok", b"\x00" + rec(FAIL, s("password") + boolean(False))
          + rec(FAIL, s("password") + boolean(False)) + rec(OK))
    write(t, "passwd_changereq", b"\x00" + rec(FAIL, s("password") + boolean(False))
          + rec(SIXTY, s("Password expired") + s("en")) + rec(OK))
    ki = rec(SIXTY, s("kbd name") + s("instruction") + s("") + u32(2)
             + s("Password: ") + boolean(False) + s("Token: ") + boolean(True))
    write(t, "keyboard_interactive", b"\x00" + rec(FAIL, s("keyboard-interactive,password")
                                                   + boolean(False)) + ki
          + rec(SIXTY, s("") + s("") + s("") + u32(0)) + rec(OK))
    write(t, "publickey_pk_ok", b"\x01" + rec(FAIL, s("publickey") + boolean(False))
          + rec(SIXTY, s("ssh-ed25519") + s(open(os.path.join(HERE, "data",
                                                                 "userauth_ed25519.pub"), "rb").read()))
          + rec(FAIL, s("publickey,password") + boolean(True)) + rec(OK))
    write(t, "partial_success", b"\x01" + rec(FAIL, s("publickey,keyboard-interactive")
                                              + boolean(True)) + rec(FAIL, s("") + boolean(False)))
    write(t, "disconnect", b"\x00" + rec(1, u32(2) + s("bye") + s("")))


def connection():
    t = "fuzz_ssh2_connection"
    GREQ, GOK, GFAIL, OPEN, CONF, OFAIL, WADJ, DATA, EXT, EOF, CLOSE, REQ, OK, FAIL = (
        80, 81, 82, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100)
    confirm = rec(CONF, u32(256) + u32(7) + u32(0x200) + u32(0x100))
    # pty-req, env... shell: replies in order
    replies = rec(OK, u32(256)) + rec(OK, u32(256)) + rec(OK, u32(256))
    write(t, "session_exit_status", b"\x00" + confirm + replies
          + rec(DATA, u32(256) + s("hello\r\n")) + rec(EXT, u32(256) + u32(1) + s("err\n"))
          + rec(0, b"typed line\r") + rec(WADJ, u32(256) + u32(0x1000))
          + rec(REQ, u32(256) + s("exit-status") + boolean(False) + u32(3))
          + rec(EOF, u32(256)) + rec(CLOSE, u32(256)))
    write(t, "session_exit_signal", b"\x02" + confirm + replies
          + rec(REQ, u32(256) + s("exit-signal") + boolean(False) + s("TERM") + boolean(True)
                + s("terminated") + s("en"))
          + rec(CLOSE, u32(256)))
    write(t, "open_failure", b"\x00" + rec(OFAIL, u32(256) + u32(1) + s("prohibited") + s("")))
    write(t, "server_opens", b"\x00" + confirm
          + rec(OPEN, s("x11") + u32(3) + u32(0x8000) + u32(0x4000) + s("127.0.0.1") + u32(6010))
          + rec(OPEN, s("forwarded-tcpip") + u32(4) + u32(0x8000) + u32(0x4000) + s("0.0.0.0")
                + u32(2222) + s("10.0.0.1") + u32(5555))
          + rec(OPEN, s("auth-agent@openssh.com") + u32(5) + u32(0x8000) + u32(0x4000))
          + rec(GREQ, s("keepalive@openssh.com") + boolean(True))
          + rec(GREQ, s("hostkeys-00@openssh.com") + boolean(False) + s("blob")))
    write(t, "simple_small_window", b"\x05" + rec(CONF, u32(256) + u32(9) + u32(3) + u32(2))
          + rec(FAIL, u32(256)) + rec(0, b"abcdefgh") + rec(WADJ, u32(256) + u32(4))
          + rec(REQ, u32(256) + s("keepalive@openssh.com") + boolean(True))
          + rec(GOK, b"") + rec(GFAIL, b""))


def sshd_kexinit_and_hostkey():
    """The KEXINIT payload and Ed25519 host-key blob of an sshd on loopback,
    or None when sshd is not installed."""
    import base64
    import socket
    import subprocess
    import tempfile
    import time
    if not os.access("/usr/sbin/sshd", os.X_OK):
        return None
    d = tempfile.mkdtemp()
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", d + "/hk"], check=True)
    with open(d + "/cfg", "w") as f:
        f.write("HostKey %s/hk\nUsePAM no\nStrictModes no\nPidFile none\n" % d)
    sk = socket.socket()
    sk.bind(("127.0.0.1", 0))
    port = sk.getsockname()[1]
    sk.close()
    proc = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", d + "/cfg", "-p", str(port)],
                            stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                c = socket.create_connection(("127.0.0.1", port), timeout=20)
                break
            except OSError:
                time.sleep(0.1)
        c.sendall(b"SSH-2.0-Seed\r\n")
        buf = b""
        while b"\n" not in buf:
            buf += c.recv(1)
        while len(buf) < len(buf.split(b"\n", 1)[0]) + 1 + 5:
            buf += c.recv(4096)
        rest = buf.split(b"\n", 1)[1]
        while len(rest) < 4 or len(rest) < 4 + struct.unpack(">I", rest[:4])[0]:
            rest += c.recv(4096)
        n = struct.unpack(">I", rest[:4])[0]
        pad = rest[4]
        payload = rest[5:4 + n - pad]
        c.close()
    finally:
        proc.terminate()
        proc.wait()
    blob = base64.b64decode(open(d + "/hk.pub").read().split()[1])
    return payload, blob


def kex_lists(kex, hostkey="ssh-ed25519", cipher="aes128-ctr", mac="hmac-sha2-256"):
    body = b"\x11" * 16
    for v in (kex, hostkey, cipher, cipher, mac, mac, "none", "none", "", ""):
        body += s(v)
    return body + boolean(False) + u32(0)


def transport():
    t = "fuzz_ssh2_transport"
    # Captured once, then kept, so that the seeds stay the same.
    seed = os.path.join(HERE, "corpus", t, "sshd_kexinit")
    blobfile = os.path.join(HERE, "data", "sshd_ed25519_hostkey.pub")
    if not os.path.exists(seed) or not os.path.exists(blobfile):
        got = sshd_kexinit_and_hostkey()
        if got:
            write(t, "sshd_kexinit", rec(20, got[0][1:]))
            with open(blobfile, "wb") as f:
                f.write(got[1])
    blob = (open(blobfile, "rb").read() if os.path.exists(blobfile)
            else s("ssh-ed25519") + s(b"\x01" * 32))
    sig = s(s("ssh-ed25519") + s(b"\x00" * 64))
    mp2 = u32(1) + b"\x02"
    # A 1024-bit safe prime from RFC 2409 (group 2) for the group exchange.
    p = bytes.fromhex(
        "00FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B2251"
        "4A08798E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42"
        "E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFF"
        "FFFFFF")
    cases = {
        "dh_group14": ("diffie-hellman-group14-sha256", rec(31, s(blob) + mp2 + sig)),
        "gex": ("diffie-hellman-group-exchange-sha256",
                rec(31, s(p) + mp2) + rec(33, s(blob) + mp2 + sig)),
        "curve25519": ("curve25519-sha256", rec(31, s(blob) + s(b"\x09" + b"\x00" * 31) + sig)),
        "nistp256": ("ecdh-sha2-nistp256", rec(31, s(blob) + s(b"\x04" + b"\x01" * 64) + sig)),
        "rsa_kex": ("rsa2048-sha256", rec(30, s(blob) + s(s("ssh-rsa") + s(b"\x01\x00\x01")
                                                              + s(b"\x00" + b"\xc3" * 256)))
                    + rec(32, sig)),
        "sntrup": ("sntrup761x25519-sha512", rec(31, s(blob) + s(b"\x05" * 1071) + sig)),
    }
    for name, (kex, replies) in cases.items():
        write(t, name, rec(20, kex_lists(kex)) + replies)
    write(t, "no_common_cipher", rec(20, kex_lists("curve25519-sha256", cipher="none")))
    write(t, "weak_kex", rec(20, kex_lists("diffie-hellman-group1-sha1", cipher="arcfour128")))
    write(t, "ignore_debug_disconnect", rec(2, s("x")) + rec(4, boolean(True) + s("dbg") + s(""))
          + rec(20, kex_lists("curve25519-sha256")) + rec(1, u32(11) + s("bye") + s("")))


def socks():
    t = "fuzz_socks_server"
    cases = {
        "socks4": bytes([4, 1, 0, 80, 10, 1, 2, 3]) + b"fred\0GET / HTTP/1.0\r\n\r\n",
        "socks4a": bytes([4, 1, 1, 187, 0, 0, 0, 1]) + b"user\0example.org\0",
        "socks4_bind": bytes([4, 2, 0, 80, 10, 1, 2, 3]) + b"\0",
        "socks5_name": bytes([5, 2, 2, 0, 5, 1, 0, 3, 11]) + b"example.org" + bytes([0x1f, 0x90])
        + b"data",
        "socks5_ipv4": bytes([5, 1, 0, 5, 1, 0, 1, 192, 168, 7, 9, 0, 25]),
        "socks5_ipv6": bytes([5, 1, 0, 5, 1, 0, 4]) + bytes(15) + b"\1" + bytes([0, 22]),
        "socks5_password_only": bytes([5, 1, 2]),
        "socks5_bad_atyp": bytes([5, 1, 0, 5, 1, 0, 9]),
    }
    for i, (name, data) in enumerate(cases.items()):
        write(t, name, bytes([i * 3 % 17]) + data)


def x11_setup(order, name, data, major=11, minor=0):
    e = ">" if order == "B" else "<"
    pad = lambda b: b + bytes(-len(b) % 4)
    return (order.encode() + b"\0" + struct.pack(e + "HHHHH", major, minor, len(name), len(data), 0)
            + pad(name.encode()) + pad(data))


def x11():
    t = "fuzz_x11_setup"
    cases = {
        "mit_known_cookie": x11_setup("l", "MIT-MAGIC-COOKIE-1", b"FUZZ-COOKIE-0123") + b"REQS",
        "mit_known_cookie_msb": x11_setup("B", "MIT-MAGIC-COOKIE-1", b"FUZZ-COOKIE-0123"),
        "mit_unknown_cookie": x11_setup("l", "MIT-MAGIC-COOKIE-1", b"x" * 16),
        "no_auth": x11_setup("l", "", b""),
        "unknown_protocol": x11_setup("B", "KERBEROS", b"k"),
        "xdm_wrong_length": x11_setup("l", "XDM-AUTHORIZATION-1", b"x" * 8),
        "xdm_unknown": x11_setup("l", "XDM-AUTHORIZATION-1", b"y" * 24),
    }
    for i, (name, data) in enumerate(cases.items()):
        write(t, name, bytes([i * 5 % 17]) + data)


def mp1(n):
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return struct.pack(">H", n.bit_length()) + b


def ssh1_pub(n, e):
    return u32(n.bit_length()) + mp1(e) + mp1(n)


def ssh1_keys():
    """The server key (made afresh) and the fixed host key the SSH-1 login
    target accepts (tests/fuzz/data/ssh1_hostkey, made once)."""
    from cryptography.hazmat.primitives.asymmetric import rsa
    path = os.path.join(HERE, "data", "ssh1_hostkey")
    if not os.path.exists(path):
        k = rsa.generate_private_key(public_exponent=65537, key_size=1024).public_key()
        with open(path, "wb") as f:
            f.write(ssh1_pub(k.public_numbers().n, k.public_numbers().e))
    spath = os.path.join(HERE, "data", "ssh1_serverkey")
    if not os.path.exists(spath):
        k = rsa.generate_private_key(public_exponent=65537, key_size=768).public_key()
        with open(spath, "wb") as f:
            f.write(ssh1_pub(k.public_numbers().n, k.public_numbers().e))
    return open(spath, "rb").read(), open(path, "rb").read()


def ssh1_layers():
    t = "fuzz_ssh1_layers"
    serv, host = ssh1_keys()
    PUBKEY, SUCCESS, FAILURE, TIS_CH, CCARD_CH = 2, 14, 15, 40, 71
    ciphers = (1 << 3) | (1 << 6)
    auths = (1 << 3) | (1 << 5) | (1 << 16)
    pub = rec(PUBKEY, b"COOKIE!!" + serv + host + u32(1) + u32(ciphers) + u32(auths))
    write(t, "password", pub + rec(SUCCESS) + rec(FAILURE) + rec(FAILURE) + rec(SUCCESS))
    write(t, "tis", pub + rec(SUCCESS) + rec(FAILURE) + rec(TIS_CH, s("Challenge: 1234\r\n"))
          + rec(SUCCESS))
    write(t, "ccard", pub + rec(SUCCESS) + rec(FAILURE) + rec(CCARD_CH, s("Card \x1b[2J"))
          + rec(FAILURE) + rec(FAILURE) + rec(SUCCESS))
    # The session: pty and shell replies, output, typing, channels, exit.
    login = pub + rec(SUCCESS) + rec(FAILURE) + rec(SUCCESS)
    write(t, "session", login + rec(SUCCESS) + rec(17, s("hello\r\n")) + rec(18, s("err\n"))
          + rec(0, b"typed\r") + rec(27, u32(3) + s("127.0.0.1:6010"))
          + rec(29, u32(4) + s("localhost") + u32(22) + s("origin"))
          + rec(31, u32(5)) + rec(23, u32(3) + s("data")) + rec(24, u32(3)) + rec(25, u32(4))
          + rec(21, u32(9) + u32(10)) + rec(22, u32(9)) + rec(20, u32(7)))
    write(t, "pty_refused", login + rec(FAILURE) + rec(17, s("no pty")) + rec(1, s("bye")))
    write(t, "unknown_host_key", rec(PUBKEY, b"COOKIE!!" + serv + serv + u32(0) + u32(ciphers)
                                     + u32(auths)))
    write(t, "no_cipher", rec(PUBKEY, b"COOKIE!!" + serv + host + u32(0) + u32(1 << 1) + u32(auths)))


def main():
    ssh1_layers()
    x11()
    socks()
    transport()
    userauth()
    connection()


if __name__ == "__main__":
    sys.exit(main())
