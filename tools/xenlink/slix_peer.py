#!/usr/bin/python3
"""An XMPP peer for the client library's tests, on slixmpp.

  slix_peer.py signon JID TOKEN HOST PORT CAFILE
      signs on over direct TLS (the CA file verifies the server) and prints "SIGNED_ON", or
      "AUTH_FAILED <condition> <text>" when the server refuses the token; exits 0 either way,
      1 on any other failure (connection, TLS).
"""
import asyncio
import logging
import sys

import slixmpp


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, token, cafile):
        super().__init__(jid, token)
        self.ca_certs = cafile
        self.outcome = None
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("failed_auth", self.on_failed)
        self.add_event_handler("connection_failed", self.on_conn_failed)
        self.add_event_handler("disconnected", self.on_disconnected)

    async def on_start(self, _event):
        self.outcome = "SIGNED_ON"
        self.disconnect()

    def on_failed(self, stanza):
        cond = ""
        text = ""
        try:
            cond = stanza["condition"]
            text = stanza["text"]
        except Exception:  # a failure without these parts
            pass
        self.outcome = "AUTH_FAILED %s %s" % (cond, text)
        self.disconnect()

    def on_conn_failed(self, _event):
        self.outcome = self.outcome or "CONNECTION_FAILED"
        self.disconnect()

    def on_disconnected(self, _event):
        loop = asyncio.get_event_loop()
        loop.call_soon(loop.stop)


def main(argv):
    if len(argv) != 7 or argv[1] != "signon":
        print(__doc__, file=sys.stderr)
        return 2
    _, _, jid, token, host, port, cafile = argv
    logging.basicConfig(level=logging.WARNING)
    peer = Peer(jid, token, cafile)
    # Only PLAIN is offered; it travels inside TLS.
    peer.connect((host, int(port)), use_ssl=True, force_starttls=False, disable_starttls=True)
    loop = asyncio.get_event_loop()
    loop.call_later(60, loop.stop)  # a hang guard, not a timing rule
    loop.run_forever()
    print(peer.outcome or "NO_OUTCOME", flush=True)
    return 0 if peer.outcome and peer.outcome != "CONNECTION_FAILED" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
