#!/usr/bin/python3
"""A sender's side of the receiver's transport tests, over TCP on loopback.

  send PORT HEX        connects, sends the bytes (hex), then waits until the receiver closes
  slow PORT FILE       connects, writes "connected" to standard output, reads nothing until a
                       line arrives on standard input, then reads everything into FILE until
                       the receiver closes
"""
import socket
import sys


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=120)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def drain(s, out=None):
    while True:
        chunk = s.recv(1 << 16)
        if not chunk:
            return
        if out:
            out.write(chunk)
            out.flush()


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    s = connect(port)
    if mode == "send":
        s.sendall(bytes.fromhex(sys.argv[3]))
        drain(s)
        return 0
    if mode == "slow":
        print("connected", flush=True)
        sys.stdin.readline()
        with open(sys.argv[3], "wb") as out:
            drain(s, out)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
