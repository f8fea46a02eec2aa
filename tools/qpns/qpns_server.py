#!/usr/bin/python3
"""A push-notification server for the push client's tests (python3-websockets).

Listens on loopback (wss with --cert/--key, else ws) and prints "PORT <n>" once it listens.
Reports, one line each, flushed:
  OPEN <k>          the k-th connection was upgraded
  REFUSED           an upgrade refused with 429
  RECV <k> <hex>    a message of connection k (hex of its bytes)
  CLOSED <k>        connection k ended
Answers on its own: "login" with a "login-ack" carrying the frame's id and the login result
(0 unless told), "sub"/"unsub" with "sub-ack"/"unsub-ack" and the sub result (0 unless told).
Commands, one JSON object a line on standard input, act on the newest connection:
  {"send": "<text>"}             sends the text as one message
  {"close": <code>}              closes the connection with that code
  {"login_result": <value>}      the value of later login-acks' "result" (null: no member)
  {"sub_result": <value>}        the same for sub-acks and unsub-acks
  {"refuse": <n>}                refuses the next n upgrades with 429
Each command is confirmed by "DONE <n>" (n counts commands).
"""
import argparse
import asyncio
import http
import json
import ssl
import sys
import threading

import websockets

state = {"login": 0, "sub": 0, "refuse": 0, "conns": [], "count": 0, "done": 0}


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def answer(kind, frame, value):
    out = {"type": kind, "id": frame.get("id", "")}
    if value is not None:
        out["result"] = value
    return json.dumps(out)


async def handler(ws, path=None):
    state["count"] += 1
    k = state["count"]
    state["conns"].append(ws)
    say("OPEN %d" % k)
    try:
        async for message in ws:
            data = message.encode("utf-8") if isinstance(message, str) else message
            say("RECV %d %s" % (k, data.hex()))
            try:
                frame = json.loads(data)
            except ValueError:
                continue
            if not isinstance(frame, dict):
                continue
            t = frame.get("type")
            if t == "login":
                await ws.send(answer("login-ack", frame, state["login"]))
            elif t in ("sub", "unsub"):
                await ws.send(answer(t + "-ack", frame, state["sub"]))
    except websockets.ConnectionClosed:
        pass
    finally:
        say("CLOSED %d" % k)


def refuse(*args):
    if state["refuse"] > 0:
        state["refuse"] -= 1
        say("REFUSED")
        return (http.HTTPStatus.TOO_MANY_REQUESTS, [], b"slow down\n")
    return None


async def command(line):
    cmd = json.loads(line)
    ws = state["conns"][-1] if state["conns"] else None
    if "send" in cmd and ws is not None:
        await ws.send(cmd["send"])
    if "close" in cmd and ws is not None:
        await ws.close(code=cmd["close"])
    if "login_result" in cmd:
        state["login"] = cmd["login_result"]
    if "sub_result" in cmd:
        state["sub"] = cmd["sub_result"]
    if "refuse" in cmd:
        state["refuse"] = cmd["refuse"]
    state["done"] += 1
    say("DONE %d" % state["done"])


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert")
    p.add_argument("--key")
    a = p.parse_args()
    ctx = None
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()

    def reader():
        for line in sys.stdin:
            loop.call_soon_threadsafe(lines.put_nowait, line)
        loop.call_soon_threadsafe(lines.put_nowait, None)

    async with websockets.serve(handler, "127.0.0.1", 0, ssl=ctx, process_request=refuse,
                                max_size=1 << 20) as server:
        say("PORT %d" % server.sockets[0].getsockname()[1])
        threading.Thread(target=reader, daemon=True).start()
        while True:
            line = await lines.get()
            if line is None:
                await asyncio.Future()  # stdin closed: serve until terminated
            if line.strip():
                await command(line)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
