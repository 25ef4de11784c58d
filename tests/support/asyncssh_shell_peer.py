"""python3-asyncssh's SSH server on 127.0.0.1 that logs in keys from an
authorized_keys file and runs two commands, for sessions that carry data:
"gen N" sends N bytes of a fixed pattern (see `pattern`), "sum" reads to
end of input and prints "<length> <sha256 hex>", "bomb N" sends one
CHANNEL_DATA packet carrying N zero bytes, past the channel's packet size
(it compresses to a few hundred bytes), "cat" copies its input to its
output unchanged. Any other command echoes its input back line by line.
The optional arguments restrict the key exchange, cipher and MAC to comma
lists ("-" leaves the library's own), name the host key's type
("ssh-ed25519" if absent, "null" for none) and the host's GSSAPI name
(GSSAPI key exchange with the keytab the environment names; "-" or absent:
none). Prints "PORT <n>" once listening; runs until killed.

Usage: asyncssh_shell_peer.py FOLDER AUTHORIZED_KEYS COMPRESSION_ALGS
                              [KEX CIPHER MAC HOST_KEY_TYPE GSS_HOST]
"""

import asyncio
import hashlib
import os
import sys
import warnings

warnings.simplefilter("ignore")
import asyncssh  # noqa: E402
from asyncssh.constants import MSG_CHANNEL_DATA  # noqa: E402
from asyncssh.packet import String, UInt32  # noqa: E402


def pattern(n):
    block = bytes((i * 13 + 5) & 0xFF for i in range(65536))
    return (block * (n // len(block) + 1))[:n]


async def handle(process):
    cmd = (process.command or "").split()
    try:
        if cmd[:1] == ["gen"]:
            left = int(cmd[1])
            block = pattern(65536)
            while left:
                n = min(left, len(block))
                process.stdout.write(block[:n])
                await process.stdout.drain()
                left -= n
        elif cmd[:1] == ["bomb"]:
            chan = process.channel
            chan._conn.send_packet(MSG_CHANNEL_DATA, UInt32(chan._send_chan),
                                   String(bytes(int(cmd[1]))))
            await process.stdin.read()
        elif cmd[:1] == ["cat"]:
            while True:
                data = await process.stdin.read(65536)
                if not data:
                    break
                process.stdout.write(data)
                await process.stdout.drain()
        elif cmd[:1] == ["sum"]:
            h, total = hashlib.sha256(), 0
            while True:
                data = await process.stdin.read(65536)
                if not data:
                    break
                h.update(data)
                total += len(data)
            process.stdout.write(b"%d %s\n" % (total, h.hexdigest().encode()))
        else:
            async for line in process.stdin:
                process.stdout.write(b"echo:" + line)
    finally:
        process.exit(0)


async def main(folder, authorized, comp, kex="-", cipher="-", mac="-", key_type="ssh-ed25519",
               gss_host="-"):
    path = os.path.join(folder, "asyncssh_shell_" + key_type)
    if key_type == "null":
        path = None  # no host key at all: GSSAPI key exchange only
    elif not os.path.exists(path):
        asyncssh.generate_private_key(key_type).write_private_key(path)
    limits = {name: value.split(",") for name, value in
              (("kex_algs", kex), ("encryption_algs", cipher), ("mac_algs", mac)) if value != "-"}
    if gss_host != "-":
        limits["gss_host"] = gss_host
    server = await asyncssh.create_server(
        asyncssh.SSHServer, "127.0.0.1", 0, server_host_keys=[path] if path else None,
        authorized_client_keys=authorized, compression_algs=comp.split(","),
        process_factory=handle, encoding=None, **limits)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main(*sys.argv[1:9]))
