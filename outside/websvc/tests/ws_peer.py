#!/usr/bin/python3
"""The push service's far end in the web-socket tests. Prints "PORT <n>" once it listens.

--mode echo (python3-websockets, optionally TLS): echoes every message with its type; the
  text "close-me" makes the server close with 4001; the path /refuse refuses the upgrade
  with 429.
--mode raw (a plain socket, hand-made upgrade): after the 101 it sends what the path names
  and then waits for the client to go:
  /ok      a text frame "hi"
  /badop   a frame with the reserved opcode 3
  /rsv     a text frame with RSV1 set (no extension was agreed)
  /masked  a masked text frame (a server never masks)
  /huge    a binary frame header claiming 2^63 bytes
  /big     a binary frame of 2000 bytes (over the test's limit)
  The first bytes the client sends (its close frame) end the connection.
"""
import argparse
import asyncio
import base64
import hashlib
import os
import socket
import ssl
import struct
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def raw_frames(path):
    if path == "/ok":
        return bytes([0x81, 0x02]) + b"hi"
    if path == "/badop":
        return bytes([0x83, 0x00])
    if path == "/rsv":
        return bytes([0xC1, 0x01]) + b"A"
    if path == "/masked":
        mask = b"\x01\x02\x03\x04"
        data = b"mask"
        return bytes([0x81, 0x84]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))
    if path == "/huge":
        return bytes([0x82, 0x7F]) + struct.pack(">Q", 1 << 63)
    if path == "/big":
        return bytes([0x82, 0x7E]) + struct.pack(">H", 2000) + b"x" * 2000
    return b""


def serve_raw(conn):
    with conn:
        conn.settimeout(60)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        path = head[0].split(" ")[1]
        key = ""
        for line in head[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "sec-websocket-key":
                key = value.strip()
        accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
        conn.sendall(raw_frames(path))
        # Whatever the client sends next (its close frame) ends the connection.
        try:
            conn.recv(4096)
        except OSError:
            pass


def main_raw(args):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve_raw, args=(conn,), daemon=True).start()


async def main_echo(args):
    import http
    import websockets

    async def handler(ws, path=None):
        async for message in ws:
            if message == "close-me":
                await ws.close(4001, "bye")
                return
            await ws.send(message)

    def process_request(path, headers):
        if path == "/refuse":
            return http.HTTPStatus(429), [], b"slow down\n"
        return None

    ctx = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
    async with websockets.serve(handler, "127.0.0.1", 0, ssl=ctx,
                                process_request=process_request, max_size=None) as server:
        port = next(iter(server.sockets)).getsockname()[1]
        print("PORT %d" % port, flush=True)
        await asyncio.Future()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--mode", choices=["echo", "raw"], default="echo")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    if args.mode == "raw":
        main_raw(args)
    else:
        asyncio.run(main_echo(args))


if __name__ == "__main__":
    sys.exit(main())
