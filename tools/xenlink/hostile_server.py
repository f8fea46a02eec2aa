#!/usr/bin/python3
"""A hostile XMPP server for the client library's tests (Python standard library only).

  hostile_server.py PORT CERT KEY SCENARIO

Listens on 127.0.0.1:PORT with direct TLS (CERT and KEY in PEM), takes one client through
a scripted sign-on (SASL PLAIN accepted whatever the token, a bound resource, the sign-on
data) and then sends what the scenario names:

  big        one stanza of more than 1 MiB
  deep       a megabyte of nested elements (over the size of one stanza)
  malformed  a stanza that is not XML
  forbidden  a comment inside the stream
  senders    roster, blocking and personal-group pushes, server data, acknowledgements, carbon copies,
             read-position and private-storage pushes and a room message from senders other than the server or the client's own account, then a
             chat message with the body "marker" from a buddy, then keeps the stream open

Prints "READY" once listening and "SENT <scenario>" after the payload; exits when the client
closes the connection.
"""
import re
import socket
import ssl
import sys

DOMAIN = "example.test"


def payload(scenario, me_full, me_bare):
    if scenario == "big":
        return ("<message from='buddy@%s/r' type='chat'><body>" % DOMAIN) + "x" * (1 << 20) + \
            "</body></message>"
    if scenario == "deep":
        depth = (1 << 20) // 7
        return "<message>" + "<a>" * depth + "</a>" * depth + "</message>"
    if scenario == "malformed":
        return "<message from='buddy@%s/r'><body <x></body></message>" % DOMAIN
    if scenario == "forbidden":
        return "<!-- a comment --><message/>"
    if scenario == "senders":
        evil = "evil@%s/r" % DOMAIN
        out = [
            # roster push from another user
            "<iq type='set' id='p1' from='%s' to='%s'><query xmlns='jabber:iq:roster'>"
            "<item jid='intruder@%s' subscription='both'/></query></iq>" % (evil, me_full, DOMAIN),
            # acknowledgement (server data) from another user
            "<message from='%s' to='%s' type='headline'><ack xmlns='orva:ack' id='forged' "
            "time='1' prev='0' count='1'/></message>" % (evil, me_full),
            # a carbon copy wrapped by another user
            "<message from='%s' to='%s'><received xmlns='urn:xmpp:carbons:2'><forwarded "
            "xmlns='urn:xmpp:forward:0'><message xmlns='jabber:client' type='chat' from='%s/x' "
            "to='b@%s'><body>forged carbon</body></message></forwarded></received></message>"
            % (evil, me_full, me_bare, DOMAIN),
            # a private-storage push from another user
            "<message from='%s' to='%s' type='headline'><push xmlns='orva:psitem' action='2'>"
            "<list xmlns='test:ps'><item id='1'/></list></push></message>" % (evil, me_full),
            # a read-position push from another user
            "<message from='%s' to='%s' type='headline'><read xmlns='orva:read' "
            "session='b@%s' time='5'/></message>" % (evil, me_full, DOMAIN),
            # a blocking push from another user
            "<iq type='set' id='b1' from='%s' to='%s'><block xmlns='urn:xmpp:blocking'>"
            "<item jid='z@%s'/></block></iq>" % (evil, me_full, DOMAIN),
            # a personal-group push from another user
            "<message from='%s' to='%s' type='headline'><pgroup xmlns='orva:pgroup' action='1' "
            "result='0' id='pg1' name='forged' version='1'/></message>" % (evil, me_full),
            # a room message from an occupant the room never presented
            "<message from='r@conference.%s/b@%s' to='%s' type='groupchat' id='g1'>"
            "<body>forged room message</body></message>" % (DOMAIN, DOMAIN, me_full),
            # an answer to a request id nobody asked for, from another user
            "<iq type='result' id='xl1-1' from='%s' to='%s'/>" % (evil, me_full),
            # the marker: a real chat message
            "<message from='buddy@%s/r' to='%s' type='chat' id='mk'><body>marker</body>"
            "</message>" % (DOMAIN, me_full),
        ]
        return "".join(out)
    raise SystemExit("unknown scenario " + scenario)


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = ""

    def until(self, pattern):
        rx = re.compile(pattern, re.S)
        while True:
            m = rx.search(self.buf)
            if m:
                self.buf = self.buf[m.end():]
                return m
            data = self.sock.recv(65536)
            if not data:
                raise EOFError
            self.buf += data.decode("utf-8", "replace")

    def send(self, text):
        self.sock.sendall(text.encode("utf-8"))


def header(stream_id):
    return ("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
            "xmlns:stream='http://etherx.jabber.org/streams' from='%s' id='%s' version='1.0'>"
            % (DOMAIN, stream_id))


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    _, port, cert, key, scenario = argv
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", int(port)))
    srv.listen(1)
    print("READY", flush=True)
    raw, _ = srv.accept()
    c = Conn(ctx.wrap_socket(raw, server_side=True))
    try:
        c.until(r"<stream:stream[^>]*>")
        c.send(header("s1") + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:"
               "xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms></stream:features>")
        c.until(r"</auth>|<auth[^>]*/>")
        c.send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
        c.until(r"<stream:stream[^>]*>")
        c.send(header("s2") + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
               "</stream:features>")
        m = c.until(r"<iq[^>]*id=[\"']([^\"']+)[\"'][^>]*>.*?<resource>([^<]*)</resource>.*?</iq>")
        bind_id, resource = m.group(1), m.group(2)
        me_bare = "user@" + DOMAIN
        me_full = me_bare + "/" + resource
        c.send("<iq type='result' id='%s'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
               "<jid>%s</jid></bind></iq>" % (bind_id, me_full))
        c.until(r"xl-signon")
        c.send("<iq type='result' id='xl-signon' from='%s'><signon xmlns='orva:signon' "
               "time='1700000000000' options='0' secret='s'/></iq>" % DOMAIN)
        c.send(payload(scenario, me_full, me_bare))
        print("SENT " + scenario, flush=True)
        while c.sock.recv(65536):
            pass
    except (EOFError, ConnectionError, ssl.SSLError, OSError):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
