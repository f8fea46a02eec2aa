#!/usr/bin/python3
"""A scripted zone-controller server of the NAT probe's tests.

Usage: nat_probe_server.py CONFIG.json

The configuration names the listeners and what each answers:
  {"record": "path or empty",
   "listeners": [{"addr": "127.0.0.1", "port": 3478, "action": "source",
                  "mapped": "203.0.113.5:40000", "from_port": 0}, ...]}
Actions: "source" answers a type-2 message whose mapped address is the request's source;
"map" answers with the configured "mapped" address; "type1" answers like "source" but with
type 1; "badlen" answers like "map" with a length field one too large; "silent" never answers.
A "from_port" other than 0 sends the answer from that port of the listener's address instead.
Every datagram received is recorded as "addr:port listener_addr:listener_port hex" lines.
"ready" is printed once every socket is bound.
"""
import json
import select
import signal
import socket
import struct
import sys


def answer(request, action, source, mapped):
    if len(request) < 20:
        return None
    txid = request[4:20]
    if action in ("source", "type1"):
        addr, port = source
    else:
        addr, port = mapped.rsplit(":", 1)
    value = struct.pack("!BBH", 0, 1, int(port)) + socket.inet_aton(addr)
    attrs = struct.pack("!HH", 259, len(value)) + value
    mtype = 1 if action == "type1" else 2
    length = len(attrs) + (1 if action == "badlen" else 0)
    return struct.pack("!HH", mtype, length) + txid + attrs


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    record = open(config["record"], "a", buffering=1) if config.get("record") else None
    socks = {}
    for item in config["listeners"]:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((item["addr"], item["port"]))
        reply = s
        if item.get("from_port"):
            reply = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            reply.bind((item["addr"], item["from_port"]))
        socks[s] = (item, reply)
    print("ready", flush=True)
    while True:
        readable, _, _ = select.select(list(socks), [], [])
        for s in readable:
            data, source = s.recvfrom(4096)
            item, reply = socks[s]
            if record:
                record.write("%s:%d %s:%d %s\n" % (source[0], source[1], item["addr"],
                                                   item["port"], data.hex()))
            if item["action"] == "silent":
                continue
            out = answer(data, item["action"], source, item.get("mapped", "0.0.0.0:0"))
            if out is not None:
                reply.sendto(out, source)


if __name__ == "__main__":
    main()
