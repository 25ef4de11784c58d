"""python3-asyncssh's SSH server on 127.0.0.1 whose "sftp" subsystem
misbehaves: it answers INIT (version 3) and the first REALPATH ("/"), then
writes FLOOD bytes of 0xFF that nobody asked for, as fast as the channel
takes them, and then waits for the client to end. After each MiB it prints
"FLOODED <total>" on standard output, and "DONE <total>" at the end, so a
test can follow how far it got. Keys are logged in from AUTHORIZED_KEYS.
Prints "PORT <n>" once listening; runs until killed.

Usage: asyncssh_sftp_flood_peer.py FOLDER AUTHORIZED_KEYS FLOOD
"""

import asyncio
import os
import struct
import sys
import warnings

warnings.simplefilter("ignore")
import asyncssh  # noqa: E402

MiB = 1 << 20


def report(*words):
    print(*words, flush=True)


class FloodSession(asyncssh.SSHServerSession):
    def __init__(self, flood):
        self.flood = flood
        self.inbuf = b""
        self.packets = 0
        self.writable = asyncio.Event()
        self.writable.set()

    def connection_made(self, chan):
        self.chan = chan

    def subsystem_requested(self, subsystem):
        return subsystem == "sftp"

    def pause_writing(self):
        self.writable.clear()

    def resume_writing(self):
        self.writable.set()

    def data_received(self, data, datatype):
        self.inbuf += data
        while len(self.inbuf) >= 4:
            length = struct.unpack(">I", self.inbuf[:4])[0]
            if len(self.inbuf) < 4 + length:
                break
            pkt, self.inbuf = self.inbuf[4:4 + length], self.inbuf[4 + length:]
            self.packets += 1
            if self.packets == 1:  # INIT
                self.chan.write(struct.pack(">IBI", 5, 2, 3))
            elif self.packets == 2:  # REALPATH: the answer, then the flood
                rid = struct.unpack(">I", pkt[1:5])[0]
                name = b"/"
                body = struct.pack(">BII", 104, rid, 1)
                body += struct.pack(">I", len(name)) + name + struct.pack(">I", len(name)) + name
                body += struct.pack(">I", 0)  # no attributes
                self.chan.write(struct.pack(">I", len(body)) + body)
                asyncio.ensure_future(self.send_flood())

    async def send_flood(self):
        block = b"\xff" * MiB
        sent = 0
        while sent < self.flood:
            await self.writable.wait()
            n = min(len(block), self.flood - sent)
            self.chan.write(block[:n])
            sent += n
            report("FLOODED", sent)
        report("DONE", sent)


class Server(asyncssh.SSHServer):
    def __init__(self, flood):
        self.flood = flood

    def session_requested(self):
        return FloodSession(self.flood)


async def main(folder, authorized, flood):
    path = os.path.join(folder, "asyncssh_flood_ed25519")
    if not os.path.exists(path):
        asyncssh.generate_private_key("ssh-ed25519").write_private_key(path)
    server = await asyncssh.create_server(
        lambda: Server(int(flood)), "127.0.0.1", 0, server_host_keys=[path],
        authorized_client_keys=authorized, encoding=None)
    report("PORT", server.sockets[0].getsockname()[1])
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main(*sys.argv[1:4]))
