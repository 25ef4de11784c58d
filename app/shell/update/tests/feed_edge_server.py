#!/usr/bin/python3
"""HTTPS answers a static folder can't give, for the version feed's edge
cases: a CA and certificate made for the run by the HTTPS fixture's own
helper, a plain-HTTP twin for the downgrade, and these paths:

  /status500/VERSION       500
  /length1025/VERSION      announces 1025 bytes, sends 6 and waits
  /unsized/VERSION         no length, 2000 bytes, then closes
  /unsized-ok/VERSION      no length, "1.4.0\\n", then closes
  /downgrade/VERSION       302 to the plain-HTTP twin
  /upgrade-ok/VERSION      302 to /unsized-ok/VERSION on this server

A third server answers every path like the first, with a certificate of
the same CA whose validity ended yesterday (made with python3-cryptography).

Prints "<https port> <http port> <expired https port> <ca.pem>" on a line,
serves until its standard input closes.
"""

import http.server
import os
import shutil
import ssl
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tests", "support"))
from https_server import make_ca_and_server_cert  # noqa: E402

PORTS = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def body(self, data, length=True):
        self.send_response(200)
        if length:
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if not length:
            self.close_connection = True

    def redirect(self, url):
        self.send_response(302)
        self.send_header("Location", url)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        p = self.path
        if p == "/status500/VERSION":
            self.send_response(500)
            self.send_header("Content-Length", "6")
            self.end_headers()
            self.wfile.write(b"1.4.0\n")
        elif p == "/length1025/VERSION":
            self.send_response(200)
            self.send_header("Content-Length", "1025")
            self.end_headers()
            self.wfile.write(b"1.4.0\n")
            self.wfile.flush()
            # Holds the connection until the client gives up on it.
            self.rfile.read(1)
            self.close_connection = True
        elif p == "/unsized/VERSION":
            self.body(b"1" * 2000, length=False)
        elif p == "/unsized-ok/VERSION":
            self.body(b"1.4.0\n", length=False)
        elif p == "/downgrade/VERSION":
            self.redirect("http://127.0.0.1:%d/unsized-ok/VERSION" % PORTS["http"])
        elif p == "/upgrade-ok/VERSION":
            self.redirect("https://127.0.0.1:%d/unsized-ok/VERSION" % PORTS["https"])
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()


def make_expired_cert(folder):
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    with open(os.path.join(folder, "ca.key"), "rb") as f:
        ca_key = serialization.load_pem_private_key(f.read(), password=None)
    with open(os.path.join(folder, "ca.pem"), "rb") as f:
        ca_cert = x509.load_pem_x509_certificate(f.read())
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_cert.subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=10))
            .not_valid_after(now - datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    cert_path = os.path.join(folder, "expired.pem")
    key_path = os.path.join(folder, "expired.key")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return cert_path, key_path


def main():
    folder = tempfile.mkdtemp(prefix="vendrel-feed-edge-")
    try:
        ca, cert, key = make_ca_and_server_cert(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        expired_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        expired_context.load_cert_chain(*make_expired_cert(folder))
        expired = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        expired.socket = expired_context.wrap_socket(expired.socket, server_side=True)
        servers = (secure, plain, expired)
        for srv in servers:
            srv.daemon_threads = True
        PORTS["https"] = secure.server_address[1]
        PORTS["http"] = plain.server_address[1]
        for srv in servers:
            threading.Thread(target=srv.serve_forever, daemon=True).start()
        print("%d %d %d %s" % (PORTS["https"], PORTS["http"], expired.server_address[1], ca), flush=True)
        sys.stdin.read()
        for srv in servers:
            srv.shutdown()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
