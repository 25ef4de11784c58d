"""python3-asyncssh's SSH server on 127.0.0.1, restricted to one key
exchange, host-key algorithm, cipher and MAC (comma lists allowed), for the
transport tests. Prints "PORT <n>" once listening; runs until killed.

Usage: asyncssh_peer.py FOLDER KEX HOSTKEY_ALG CIPHER MAC
"""

import asyncio
import os
import sys
import warnings

warnings.simplefilter("ignore")
import asyncssh  # noqa: E402

KEY_TYPES = {"ssh-ed25519": "ssh-ed25519", "ssh-ed448": "ssh-ed448",
             "rsa-sha2-256": "ssh-rsa", "rsa-sha2-512": "ssh-rsa", "ssh-rsa": "ssh-rsa"}


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        return False


async def main(folder, kex, host_alg, cipher, mac):
    path = os.path.join(folder, "asyncssh_" + KEY_TYPES[host_alg])
    if not os.path.exists(path):
        asyncssh.generate_private_key(KEY_TYPES[host_alg]).write_private_key(path)
    server = await asyncssh.create_server(
        Server, "127.0.0.1", 0, server_host_keys=[path], kex_algs=kex.split(","),
        encryption_algs=cipher.split(","), mac_algs=mac.split(","),
        signature_algs=[host_alg], compression_algs=["none"])
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main(*sys.argv[1:6]))
