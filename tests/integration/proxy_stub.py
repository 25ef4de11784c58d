"""Stub proxies for what no Debian proxy speaks, checking each client
answer with Python's own hashlib and hmac before relaying.

Usage: proxy_stub.py MODE PORT USER PASSWORD

Listens on 127.0.0.1:PORT and relays every accepted tunnel to the
requested destination, which must be on loopback. Modes:
  digest-sha256-userhash  HTTP, Digest SHA-256 with userhash, opaque
  digest-stale            HTTP, Digest MD5; the first right answer is
                          refused as stale, the one with the new nonce passes
  chunked-basic           HTTP, Basic; the 407 has a chunked body
  http10-basic            HTTP/1.0, Basic; every 407 closes the connection
  socks5-chap             SOCKS 5 with CHAP (HMAC-MD5)
Runs until it is stopped with a signal.
"""

import base64
import hashlib
import hmac
import os
import re
import socket
import sys
import threading

MODE, PORT, USER, PASSWORD = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
REALM = "stub realm"


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_request(f):
    lines = []
    while True:
        line = f.readline(16384)
        if not line:
            raise EOFError
        if line in (b"\r\n", b"\n"):
            return lines
        lines.append(line.decode().rstrip("\r\n"))


def relay(a, b):
    def pump(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join(30)


def open_target(host, port):
    if host not in ("127.0.0.1", "::1", "localhost", "[::1]"):
        raise ValueError("stub relays to loopback only")
    return socket.create_connection((host.strip("[]"), port), 10)


def digest_params(value):
    return dict((m.group(1).lower(), m.group(2) if m.group(2) is not None else m.group(3))
                for m in re.finditer(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]+))', value))


def H(alg, text):
    return hashlib.new(alg, text.encode()).hexdigest()


class HttpState:
    def __init__(self):
        self.nonce_serial = 0
        self.stale_sent = False

    def nonce(self):
        return "nonce%d" % self.nonce_serial


def check_digest(params, alg, method_uri, nonce, userhash):
    user = H(alg, "%s:%s" % (USER, REALM)) if userhash else USER
    if params.get("username") != user or params.get("realm") != REALM:
        return False
    if params.get("nonce") != nonce or params.get("qop") != "auth":
        return False
    ha1 = H(alg, "%s:%s:%s" % (USER, REALM, PASSWORD))
    ha2 = H(alg, "CONNECT:%s" % method_uri)
    want = H(alg, "%s:%s:%s:%s:auth:%s" % (ha1, nonce, params.get("nc"), params.get("cnonce"), ha2))
    return hmac.compare_digest(want, params.get("response", ""))


def http_client(conn, state):
    f = conn.makefile("rb")
    version = "HTTP/1.0" if MODE == "http10-basic" else "HTTP/1.1"
    while True:
        lines = read_request(f)
        method, target, _ = lines[0].split(" ")
        assert method == "CONNECT"
        auth = ""
        for l in lines[1:]:
            if l.lower().startswith("proxy-authorization:"):
                auth = l.split(":", 1)[1].strip()
        ok = False
        stale = False
        if MODE in ("chunked-basic", "http10-basic"):
            want = base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            ok = auth == "Basic " + want
            challenge = 'Basic realm="%s"' % REALM
        else:
            alg = "sha256" if MODE == "digest-sha256-userhash" else "md5"
            userhash = MODE == "digest-sha256-userhash"
            if auth.startswith("Digest "):
                p = digest_params(auth[7:])
                ok = check_digest(p, alg, target, state.nonce(), userhash)
                if userhash and p.get("userhash") != "true":
                    ok = False
                if userhash and p.get("opaque") != "op4que":
                    ok = False
                if ok and MODE == "digest-stale" and not state.stale_sent:
                    state.stale_sent = True
                    state.nonce_serial += 1
                    ok, stale = False, True
            challenge = 'Digest realm="%s", nonce="%s", qop="auth"' % (REALM, state.nonce())
            if userhash:
                challenge = ('Digest realm="%s", nonce="%s", qop="auth", algorithm=SHA-256, '
                             'userhash=true, opaque="op4que"' % (REALM, state.nonce()))
            if stale:
                challenge += ", stale=true"
        if ok:
            host, port = target.rsplit(":", 1)
            target_sock = open_target(host, int(port))
            conn.sendall(("%s 200 Connection established\r\n\r\n" % version).encode())
            relay(conn, target_sock)
            target_sock.close()
            return
        body = b"<html>authentication required</html>"
        head = "%s 407 Proxy Authentication Required\r\nProxy-Authenticate: %s\r\n" % (
            version, challenge)
        if MODE == "chunked-basic":
            head += "Transfer-Encoding: chunked\r\n\r\n"
            conn.sendall(head.encode() + b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body))
        else:
            head += "Content-Length: %d\r\n\r\n" % len(body)
            conn.sendall(head.encode() + body)
        if MODE == "http10-basic":
            return


def socks5_chap_client(conn):
    ver, n = recv_exact(conn, 2)
    methods = recv_exact(conn, n)
    if ver != 5 or 3 not in methods:
        conn.sendall(b"\x05\xff")
        return
    conn.sendall(b"\x05\x03")
    ver, nattr = recv_exact(conn, 2)
    attrs = {}
    for _ in range(nattr):
        t, l = recv_exact(conn, 2)
        attrs[t] = recv_exact(conn, l)
    if attrs.get(0x11) != b"\x85" or attrs.get(0x02) != USER.encode():
        conn.sendall(b"\x01\x01\x00\x01\x01")
        return
    challenge = os.urandom(32)
    conn.sendall(b"\x01\x01\x03" + bytes([len(challenge)]) + challenge)
    ver, nattr = recv_exact(conn, 2)
    t, l = recv_exact(conn, 2)
    response = recv_exact(conn, l)
    want = hmac.new(PASSWORD.encode(), challenge, "md5").digest()
    good = ver == 1 and nattr == 1 and t == 0x04 and hmac.compare_digest(response, want)
    conn.sendall(b"\x01\x01\x00\x01" + (b"\x00" if good else b"\x01"))
    if not good:
        return
    ver, cmd, _, atype = recv_exact(conn, 4)
    if atype == 1:
        host = socket.inet_ntop(socket.AF_INET, recv_exact(conn, 4))
    elif atype == 4:
        host = socket.inet_ntop(socket.AF_INET6, recv_exact(conn, 16))
    else:
        host = recv_exact(conn, recv_exact(conn, 1)[0]).decode()
    port = int.from_bytes(recv_exact(conn, 2), "big")
    target_sock = open_target(host, port)
    conn.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00")
    relay(conn, target_sock)
    target_sock.close()


def serve(conn, state):
    with conn:
        try:
            if MODE == "socks5-chap":
                socks5_chap_client(conn)
            else:
                http_client(conn, state)
        except (EOFError, OSError, ValueError):
            pass


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", PORT))
    listener.listen(8)
    state = HttpState()

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn, state), daemon=True).start()

    accept_loop()


if __name__ == "__main__":
    main()
