#!/usr/bin/python3
"""DNS-SD peer of the receiver's tests, on python3-zeroconf, run in the lab's peer namespace.

  watch TYPE...            browses the types; prints "added <name> <port> <TXT bytes in hex>"
                           once each service resolves and "removed <name>" when it goes
  publish NAME TYPE PORT HOST TXT-HEX
                           publishes one service with the host HOST.local. on this side's
                           address until stopped; prints "published" once it is announced

Lines are flushed at once; the test reads them from the output file. Runs until stopped.
"""
# requires-python-module: zeroconf
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceListener, Zeroconf


_say_lock = threading.Lock()


def say(text):
    with _say_lock:
        print(text, flush=True)


def resolve(zc, type_, name, word):
    # Resolution waits (bounded) for the responder's answers: event-driven, no sleep.
    info = zc.get_service_info(type_, name, timeout=30000)
    if info is not None:
        say(f"{word} {name} {info.port} {info.text.hex()}")
    elif word == "added":
        say(f"unresolved {name}")


class Listener(ServiceListener):
    # The browser calls its listener on one thread: a resolution waiting there for a service
    # that has gone already would hold back every later event (a "removed" among them) for up
    # to its whole time-out, so each resolution waits on a thread of its own.
    def add_service(self, zc, type_, name):
        threading.Thread(target=resolve, args=(zc, type_, name, "added"), daemon=True).start()

    def update_service(self, zc, type_, name):
        threading.Thread(target=resolve, args=(zc, type_, name, "updated"), daemon=True).start()

    def remove_service(self, zc, type_, name):
        say(f"removed {name}")


def main():
    zc = Zeroconf(ip_version=IPVersion.V4Only)
    if sys.argv[1] == "watch":
        ServiceBrowser(zc, [t if t.endswith(".local.") else t + ".local." for t in sys.argv[2:]],
                       Listener())
    elif sys.argv[1] == "publish":
        name, type_, port, host, txt = sys.argv[2:7]
        type_ = type_ if type_.endswith(".local.") else type_ + ".local."
        info = ServiceInfo(type_, f"{name}.{type_}", addresses=[socket.inet_aton("10.77.0.2")],
                           port=int(port), properties=bytes.fromhex(txt),
                           server=f"{host}.local.")
        zc.register_service(info)
        say("published")
    threading.Event().wait()


if __name__ == "__main__":
    main()
