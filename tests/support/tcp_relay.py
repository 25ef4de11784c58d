"""A one-connection TCP relay on loopback for the fault tests.

    tcp_relay.py TARGET_PORT [CUT_AFTER reset|kill|hold]

Listens on a free port of 127.0.0.1 and prints it on a line of its own,
accepts one connection, connects it to 127.0.0.1:TARGET_PORT and relays
bytes both ways. SIGUSR1 cuts both connections with a reset (SO_LINGER 0,
so each side gets RST rather than FIN) and ends the relay; SIGKILL leaves
the cut to the kernel, as for any peer that dies. With CUT_AFTER, the
relay does one of the two itself once it has passed exactly that many
bytes towards the target, or ("hold") passes nothing more that way, prints
"HELD" and goes on relaying the other way (so that the test can make the
fault at the target itself). Standard library only.
"""

import os
import selectors
import signal
import socket
import struct
import sys

BLOCK = 65536
# Bytes held for a side that cannot take them yet; beyond this the other
# side is not read, so the relay passes back-pressure on.
HOLD = 1 << 20


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def half_close(sock):
    try:
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def cut(peers, how):
    if how == "kill":
        os.kill(os.getpid(), signal.SIGKILL)
    for s in peers:
        reset(s)


def main():
    target = int(sys.argv[1])
    # Bytes still to pass towards the target before the cut (None: no cut).
    budget = int(sys.argv[2]) if len(sys.argv) > 3 else None
    how = sys.argv[3] if budget is not None else None
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    signal.signal(signal.SIGUSR1, lambda *_: None)

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    client, _ = listener.accept()
    listener.close()
    server = socket.create_connection(("127.0.0.1", target))
    peers = {client: server, server: client}
    held = {client: bytearray(), server: bytearray()}  # bytes waiting to go to the key
    shut = set()  # sockets whose reading side has ended
    for s in peers:
        s.setblocking(False)

    sel = selectors.DefaultSelector()
    sel.register(wake_r, selectors.EVENT_READ)
    while True:
        for s in peers:
            want = 0
            if s not in shut and len(held[peers[s]]) < HOLD:
                want |= selectors.EVENT_READ
            if held[s] and not (s is server and budget == 0):
                want |= selectors.EVENT_WRITE
            try:
                sel.unregister(s)
            except KeyError:
                pass
            if want:
                sel.register(s, want)
        if len(shut) == 2 and not held[client] and not held[server]:
            break
        for key, events in sel.select():
            if key.fileobj == wake_r:
                if signal.SIGUSR1 in os.read(wake_r, 64):
                    for s in peers:
                        reset(s)
                    return
                continue
            s = key.fileobj
            if events & selectors.EVENT_READ:
                try:
                    data = s.recv(BLOCK)
                except ConnectionResetError:
                    # Pass the reset on.
                    for p in peers:
                        reset(p)
                    return
                except BlockingIOError:
                    data = None
                if data == b"":
                    shut.add(s)
                    if not held[peers[s]]:
                        half_close(peers[s])
                elif data:
                    held[peers[s]] += data
            if events & selectors.EVENT_WRITE and held[s]:
                data = held[s]
                if s is server and budget is not None:
                    data = data[:budget]
                try:
                    n = s.send(data)
                except (BrokenPipeError, ConnectionResetError):
                    for p in peers:
                        reset(p)
                    return
                del held[s][:n]
                if s is server and budget is not None:
                    budget -= n
                    if budget == 0 and how == "hold":
                        print("HELD", flush=True)
                    elif budget == 0:
                        cut(peers, how)
                        return
                if not held[s] and peers[s] in shut:
                    half_close(s)
    for s in peers:
        s.close()


if __name__ == "__main__":
    main()
