"""A local HTTPS server for tests: Python's http.server over ssl, with a
certificate authority made for the run by openssl and a server
certificate it signed for 127.0.0.1 and localhost. The listening socket
binds port 0; the port is read back from it.

Nothing here changes what the system or the application trusts: a test
trusts the CA by handing the code under test a network access object
configured with VN_HTTPS_CA.

    with HttpsServer(root) as srv:
        srv.url, srv.ca, srv.root, srv.requests

`https_server.py run -- COMMAND [ARGS...]` serves a folder and runs COMMAND
with VN_HTTPS_URL ("https://127.0.0.1:<port>/"), VN_HTTPS_CA (the CA
certificate, PEM) and VN_HTTPS_ROOT (the folder served; under CTest
$VN_TEST_STATE/https/root, where the request log goes too), and exits
with its status.
"""

import http.server
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading

DEADLINE = 30


def make_ca_and_server_cert(folder):
    """(ca.pem, server.pem, server.key) in `folder`, made by openssl."""
    run = lambda *a: subprocess.run(list(a), cwd=folder, check=True, capture_output=True,
                                    timeout=DEADLINE)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
        "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Vendrel Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "2", "-out", "server.pem", "-extfile", "server.ext")
    return tuple(os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key"))


class HttpsServer:
    def __init__(self, root=None):
        self.dir = tempfile.mkdtemp(prefix="vendrel-https-")
        self.root = root or os.path.join(self.dir, "root")
        os.makedirs(self.root, exist_ok=True)
        self.requests = []
        self.ca, cert, key = make_ca_and_server_cert(self.dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=server.root, **kw)

            def log_message(self, fmt, *args):
                server.requests.append(fmt % args)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.url = "https://127.0.0.1:%d/" % self.port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self):
        return dict(os.environ, VN_HTTPS_URL=self.url, VN_HTTPS_CA=self.ca, VN_HTTPS_ROOT=self.root)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    if len(argv) < 3 or argv[0] != "run" or argv[1] != "--":
        sys.exit("usage: https_server.py run -- COMMAND [ARGS...]")
    state = os.environ.get("VN_TEST_STATE")
    root = None
    if state:
        root = os.path.join(state, "https", "root")
        shutil.rmtree(root, ignore_errors=True)
    with HttpsServer(root) as srv:
        status = subprocess.run(argv[2:], env=srv.env()).returncode
        if state:
            with open(os.path.join(state, "https", "requests.log"), "w") as f:
                f.write("\n".join(srv.requests) + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
