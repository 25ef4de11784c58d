#!/usr/bin/python3
# Seeds for the protocol fuzz targets:
#   make_protocol_seeds.py OUTDIR
# The server banner, HTTP and SOCKS replies are captured from real peers on
# loopback (sshd, tinyproxy, microsocks); the rest is built from the
# protocols' documents (RFC 854/1091/1572 Telnet, the SFTP v3 draft, RFC
# 3526 groups, RFC 7616 Digest) and python3-cryptography (curve points).
import base64
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p
def talk(port, msgs, wait=1.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    out = b""
    for m in msgs:
        if m: s.sendall(m)
        s.settimeout(wait)
        try:
            while True:
                d = s.recv(65536)
                if not d: break
                out += d
        except socket.timeout:
            pass
    s.close()
    return out
def wait_port(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close(); return
        except OSError: time.sleep(0.05)
OUT = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
os.chdir(work)
res = {}
# sshd banner
subprocess.run(["ssh-keygen","-q","-t","ed25519","-N","","-f","hk"],check=True, input=b"y\n", capture_output=True)
p = free_port()
open("sshd_config","w").write("HostKey %s/hk\nUsePAM no\nStrictModes no\nPidFile none\n" % os.getcwd())
d = subprocess.Popen(["/usr/sbin/sshd","-D","-e","-f","sshd_config","-p",str(p)], stderr=subprocess.DEVNULL)
wait_port(p)
res["sshd"] = talk(p, [b""], 1.0)
d.terminate(); d.wait()
# tinyproxy
tp = free_port(); target = free_port()
open("tp.conf","w").write("Port %d\nListen 127.0.0.1\nTimeout 5\nMaxClients 5\nConnectPort %d\n" % (tp, target))
t = subprocess.Popen(["tinyproxy","-d","-c","tp.conf"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wait_port(tp)
srv = socket.socket(); srv.bind(("127.0.0.1", target)); srv.listen(1)
res["tinyproxy_ok"] = talk(tp, [b"CONNECT 127.0.0.1:%d HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (target, target)], 1.0)
res["tinyproxy_refused"] = talk(tp, [b"CONNECT 127.0.0.1:1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n"], 1.0)
t.terminate(); t.wait()
# microsocks (SOCKS5, no auth and user/pass)
ms = free_port()
m = subprocess.Popen(["microsocks","-i","127.0.0.1","-p",str(ms)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wait_port(ms)
req = b"\x05\x01\x00\x01\x7f\x00\x00\x01" + struct.pack(">H", target)
res["microsocks_ok"] = talk(ms, [b"\x05\x01\x00", req], 0.5)
res["microsocks_refused"] = talk(ms, [b"\x05\x01\x00", b"\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x01"], 0.5)
m.terminate(); m.wait()
mu = free_port()
m = subprocess.Popen(["microsocks","-i","127.0.0.1","-p",str(mu),"-u","fuzzuser","-P","fuzzpass"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wait_port(mu)
res["microsocks_auth"] = talk(mu, [b"\x05\x02\x00\x02", b"\x01\x08fuzzuser\x08fuzzpass", req], 0.5)
m.terminate(); m.wait()
srv.close()
os.chdir("/")
shutil.rmtree(work)
out = OUT


def put(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


def sshstr(b):
    return struct.pack(">I", len(b)) + b


def mpint(n):
    b = n.to_bytes((n.bit_length() + 8) // 8, "big") if n else b""
    return sshstr(b)


# Version exchange: first byte 0x03 accepts SSH-2 only (sshprot 3).
put("fuzz_verstring", "sshd", b"\x03" + res["sshd"])
put("fuzz_verstring", "banner_first", b"\x03Welcome to the test host\r\n" + res["sshd"])
put("fuzz_verstring", "v199", b"\x02SSH-1.99-OpenSSH_3.9p1\r\n")
put("fuzz_verstring", "v15", b"\x00SSH-1.5-1.2.27\n")

# HTTP: second byte bit 0 configures credentials; bits 3+ the piece size.
put("fuzz_http_proxy", "tinyproxy_ok", b"\x00\x00" + res["tinyproxy_ok"])
put("fuzz_http_proxy", "tinyproxy_refused", b"\x00\x00" + res["tinyproxy_refused"])
basic = (b"HTTP/1.1 407 Proxy Authentication Required\r\n"
         b"Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 5\r\n\r\nnope!"
         b"HTTP/1.1 200 OK\r\n\r\n")
put("fuzz_http_proxy", "basic", b"\x00\x01" + basic)
digest = (b"HTTP/1.1 407 Proxy Authentication Required\r\n"
          b"Proxy-Authenticate: Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
          b"algorithm=SHA-256, nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
          b"opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"\r\n"
          b"Transfer-Encoding: chunked\r\n\r\n5\r\nnope!\r\n0\r\n\r\n"
          b"HTTP/1.1 200 Connection established\r\n\r\n")
put("fuzz_http_proxy", "digest", b"\x00\x01" + digest)

# SOCKS: first byte bit 0 picks SOCKS 5, second byte as for HTTP.
put("fuzz_socks_proxy", "microsocks_ok", b"\x01\x00" + res["microsocks_ok"])
put("fuzz_socks_proxy", "microsocks_refused", b"\x01\x00" + res["microsocks_refused"])
put("fuzz_socks_proxy", "microsocks_auth",
    b"\x01\x01" + res["microsocks_auth"] + b"\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x16")
put("fuzz_socks_proxy", "socks4_granted", b"\x00\x00\x00\x5a\x00\x16\xc0\x00\x02\x07")
put("fuzz_socks_proxy", "socks4a_rejected", b"\x00\x04\x00\x5b\x00\x00\x00\x00\x00\x00")
put("fuzz_socks_proxy", "socks5_domain", b"\x01\x04\x05\x00\x05\x00\x00\x03\x0chost.example\x00\x16")

# Telnet: a server's opening negotiation, subnegotiation requests, data.
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
TTYPE, TSPEED, NAWS, NEWENV, OLDENV, ECHO, SGA, BINARY = 24, 32, 31, 39, 36, 1, 3, 0
neg = bytes([IAC, DO, TTYPE, IAC, DO, TSPEED, IAC, DO, NAWS, IAC, DO, NEWENV, IAC, WILL, ECHO,
             IAC, WILL, SGA, IAC, DO, SGA])
sub = bytes([IAC, SB, TTYPE, 1, IAC, SE, IAC, SB, TSPEED, 1, IAC, SE, IAC, SB, NEWENV, 1, IAC, SE])
put("fuzz_telnet", "login", b"\x00\x00" + neg + sub + b"Debian GNU/Linux 12\r\nlogin: ")
put("fuzz_telnet", "passive_binary", b"\x01\x02" + bytes([IAC, WILL, BINARY, IAC, DO, BINARY,
    IAC, DO, OLDENV, IAC, SB, OLDENV, 1, 0, ord("U"), IAC, SE]) + b"a\r\x00b\xff\xff\r\n")

# SFTP: (decoder, reply) steps; the decoder byte picks handle, attributes,
# names, data (asking for byte >> 3 bytes), home folder or status.
def fxp(rtype, body):
    return bytes([rtype]) + body
def attrs(size, perm, mtime):
    return struct.pack(">IQII", 1 | 4 | 8, size, perm, 0) + struct.pack(">I", mtime)
steps = b""
steps += b"\x04" + sshstr(fxp(104, struct.pack(">I", 1) + sshstr(b"/home/fuzz") +
                              sshstr(b"") + struct.pack(">I", 0)))
steps += b"\x01" + sshstr(fxp(105, attrs(1234, 0o100644, 1700000000)))
steps += b"\x00" + sshstr(fxp(102, sshstr(b"\x00\x00\x00\x01")))
steps += b"\x02" + sshstr(fxp(104, struct.pack(">I", 2) +
                              sshstr(b"a.txt") + sshstr(b"-rw-r--r-- 1 u g 3 a.txt") +
                              attrs(3, 0o100644, 1) +
                              sshstr(b"dir") + sshstr(b"drwxr-xr-x 2 u g 0 dir") +
                              attrs(0, 0o40755, 2)))
steps += b"\x02" + sshstr(fxp(101, struct.pack(">I", 1) + sshstr(b"End of file") + sshstr(b"")))
steps += b"\x05" + sshstr(fxp(101, struct.pack(">I", 0) + sshstr(b"Success") + sshstr(b"")))
put("fuzz_sftp", "session", steps)
dl = b"\x7b" + sshstr(fxp(103, sshstr(b"x" * 10))) + b"\x03" + sshstr(
    fxp(101, struct.pack(">I", 1) + sshstr(b"EOF") + sshstr(b"")))
put("fuzz_sftp", "download", dl)

# Settings: the frame's pairs, then a session file.
pairs = (sshstr(b"HostName") + sshstr(b"example.com") + sshstr(b"Protocol") + sshstr(b"ssh") +
         sshstr(b"PortNumber") + sshstr(b"2222") + sshstr(b"UserName") + sshstr(b"  alice"))
session = (b"HostName=host.example\nPortForwardings=L8080=localhost:80,4D1080=,R2222=a\\,b:22\n"
           b"Environment=LANG=C,TERM\\=x=y\nTerminalModes=ERASE=A,INTR=^C\n"
           b"Cipher=aes,chacha20,WARN,3des\nKEX=ecdh,dh-gex-sha1,WARN\nTerminalType=xterm\n")
put("fuzz_settings", "frame_and_file", sshstr(pairs) + session)
put("fuzz_settings", "file_only", sshstr(b"") + session)

# Host CA records and expressions.
ca = base64.b64encode(sshstr(b"ssh-ed25519") + sshstr(bytes(range(32))))
put("fuzz_host_ca", "record", b"PublicKey=" + ca + b"\nValidity=%2A.example.com%20%7C%7C%20port%3A22\n"
    b"PermitRSASHA1=0\nPermitRSASHA256=1\nPermitRSASHA512=1\n")
put("fuzz_host_ca", "old_list", b"PublicKey=" + ca + b"\nMatchHosts=*.example.com\nMatchHosts=host.example.org\n")
for i, e in enumerate([b"*.example.com", b"(*.example.com || host.example.org) && port:22",
                       b"!port:1-1023 && [2001:db8::1]", b"*.example.com && !bad.example.com"]):
    put("fuzz_cert_expr", "expr%d" % i, e + b"\0www.example.com\0\x00\x16")

# DH: the second byte sets the smallest size asked for (1024 + 64 n bits).
p14 = int("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B2251"
          "4A08798E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42"
          "E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A1"
          "63BF0598DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966"
          "D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C5"
          "5DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA051015728E5A8AACAA68FFFFFFFFFF"
          "FFFFFF", 16)
put("fuzz_dh", "gex14", b"\x86\x10" + mpint(p14) + mpint(2) + mpint(pow(2, 12345, p14)))
put("fuzz_dh", "group14", b"\x81\x00" + mpint(pow(2, 999, p14)))

# ECDH: the first byte picks the method (low six bits) and the side.
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, x25519, x448
raw = serialization.Encoding.Raw, serialization.PublicFormat.Raw
put("fuzz_ecdh", "x25519", b"\x80" + x25519.X25519PrivateKey.generate().public_key().public_bytes(*raw))
put("fuzz_ecdh", "x448", b"\x01" + x448.X448PrivateKey.generate().public_key().public_bytes(*raw))
point = serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint
for i, c in ((2, ec.SECP256R1()), (3, ec.SECP384R1()), (4, ec.SECP521R1())):
    put("fuzz_ecdh", "nist%d" % i, bytes([i]) + ec.generate_private_key(c).public_key().public_bytes(*point))
