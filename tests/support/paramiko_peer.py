"""python3-paramiko's SSH server on 127.0.0.1 (it has no strict key
exchange), restricted to the given ciphers and MACs, for the Terrapin
question. Prints "PORT <n>", serves one connection, then exits.

Usage: paramiko_peer.py FOLDER CIPHERS MACS
"""

import os
import socket
import sys
import threading
import warnings

warnings.simplefilter("ignore")
import paramiko  # noqa: E402


class Server(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return "password"


def main(folder, ciphers, macs):
    path = os.path.join(folder, "paramiko_rsa")
    if not os.path.exists(path):
        paramiko.RSAKey.generate(2048).write_private_key_file(path)
    key = paramiko.RSAKey(filename=path)
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(1)
    print("PORT %d" % sock.getsockname()[1], flush=True)
    conn, _ = sock.accept()
    t = paramiko.Transport(conn)
    opts = t.get_security_options()
    opts.ciphers = tuple(ciphers.split(","))
    opts.digests = tuple(macs.split(","))
    t.add_server_key(key)
    done = threading.Event()
    t.start_server(event=done, server=Server())
    t.join(60)


if __name__ == "__main__":
    main(*sys.argv[1:4])
