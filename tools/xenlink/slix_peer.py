#!/usr/bin/python3
"""An XMPP peer for the client library's tests, on slixmpp.

  slix_peer.py signon JID TOKEN HOST PORT CAFILE
      signs on over direct TLS (the CA file verifies the server) and prints "SIGNED_ON", or
      "AUTH_FAILED <condition> <text>" when the server refuses the token; exits 0 either way,
      1 on any other failure (connection, TLS).

  slix_peer.py exchange A_JID A_TOKEN B_JID B_TOKEN HOST PORT CAFILE COUNT
      signs A and B on, A sends COUNT chat messages to B (ids m1..mCOUNT) and prints, once all
      arrived and were acknowledged, a line per message B received:
        "RECV <id> <serverTime> <prevServerTime> <number of serverTime fields>"
      (message m1 carries a serverTime of the sender's own, which the server must replace)
      and per acknowledgement A received:
        "ACK <id> <time> <prev> <count>"
      then "DONE"; exits 1 when that does not happen.

  slix_peer.py vcardphoto JID TOKEN HOST PORT CAFILE NAME_HEX PHOTO_HEX
      stores JID's vcard-temp with the full name and a PNG picture (the UTF-8 name and the
      picture's bytes given in hex), prints "STORED", then "DONE".

  slix_peer.py rename JID TOKEN HOST PORT CAFILE PEER_JID NAME_HEX
      signs JID on as resource "rename", sets the name of PEER_JID's item in JID's roster to
      the UTF-8 name given in hex (the server pushes the item to JID's other resources), prints
      "RENAMED", then "DONE".

  slix_peer.py plain JID TOKEN HOST PORT CAFILE PEER_JID
      signs JID on, sends PEER_JID the plain chat message "hello from slix" (no extension
      element of ours), waits for a chat message from PEER_JID and prints "GOT <body>", then
      "DONE".

  slix_peer.py chat JID TOKEN HOST PORT CAFILE PEER_JID IDS
      signs JID on (a full JID keeps its resource; no available presence), sends PEER_JID one
      chat message per id in IDS (comma-separated, in order; an id may repeat) with the body
      "hello <id>", and once the server has acknowledged each prints "SENT <count>", then
      "DONE".

  slix_peer.py deepchat JID TOKEN HOST PORT CAFILE PEER_JID DEPTH IDS
      as chat, but first sends PEER_JID a chat message (id "deep-1", body "deep") that holds
      DEPTH elements nested in one another (the message itself counted); "SENT <count>" counts
      the ids' acknowledgements and that message's.

  slix_peer.py roompost JID TOKEN HOST PORT CAFILE ROOM INVITEE IDS
      joins ROOM as nick "slix" (making it when it is new, so JID owns it), makes INVITEE (a
      bare JID) a member and invites it, waits until the room presents INVITEE, then posts one
      groupchat message per id in IDS (body "hello <id>") and prints "POSTED <count>" once the
      room sent the last one back, then "DONE" ("JOIN_ERROR <condition>" or "ERROR <condition>"
      when the room refused).

  slix_peer.py roomwatch JID TOKEN HOST PORT CAFILE ROOM INVITEE
      joins ROOM and makes INVITEE a member as roompost does; prints "PRESENT" once the room
      presents INVITEE, then "GOT <id> <body>" for each groupchat message of another occupant,
      as it comes, until it is stopped.

  slix_peer.py roomjoin JID TOKEN HOST PORT CAFILE ROOM IDS
      joins ROOM (an existing room JID may enter: a member of a members-only one) as nick
      "slix", prints "JOINED" once the room took it ("JOIN_ERROR <condition>" when it refused)
      and posts one groupchat message per id in IDS (body "hello <id>"); then prints
      "GOT <id> <body>" for each groupchat message of another occupant, as it comes, until it is
      stopped.

  slix_peer.py act JID TOKEN HOST PORT CAFILE TO FIELDS
      signs JID on and sends TO one chat message (id "act-1", no body) whose orva:msg element
      carries FIELDS ("name=value" pairs separated by ";"; a pair "cmd=N" becomes the
      orva:imcmd element of type N instead), as a client writes an action on another's
      message; prints "SENT" once the server took it (its acknowledgement), then "DONE".

  slix_peer.py typing JID TOKEN HOST PORT CAFILE TO STATES
      signs JID on (a full JID keeps its resource), sends TO one chat state alone per name in
      STATES (comma-separated: "composing", "paused", ...; ids "state-1", ...) and then the chat
      message "typed" (id "typed-1"); prints "SENT" once the server acknowledged that message,
      then "DONE".

  slix_peer.py pbx JID TOKEN HOST PORT CAFILE USER ATTRS
      signs JID on and asks the server to send the account USER a PBX notice (orva:pbx) with
      ATTRS ("name=value" pairs separated by ";": kind, unread, operator, voicemail); prints
      "SENT" when the server took it, "ERROR <condition>" when it refused, then "DONE".

  slix_peer.py loginsync JID TOKEN HOST PORT CAFILE RESOURCE TO WHEN
      signs JID/RESOURCE on (another device of JID) and prints "READY"; prints
      "LOGIN <ms>" for the login-time sync action (type 1, Base64 of {"login_time": ms}) that
      another resource of JID sends; sends TO one such action of its own ("SENT <ms>"): with
      WHEN "after" ten minutes after the first one it got, else at once with the time WHEN.

  slix_peer.py vcard JID TOKEN HOST PORT CAFILE GIVEN FAMILY
      signs JID on, stores its vcard-temp (XEP-0054) with the given and family names (UTF-8
      as hexadecimal digits), the full name made of both and its bare JID, reads its vCard
      back from the server and prints "VCARD <hex>" (the stored element's XML text, UTF-8 as
      hexadecimal digits), then "DONE".

  slix_peer.py roomact JID TOKEN HOST PORT CAFILE ROOM INVITEES AUTHOR FIELDS
      hosts ROOM as roompost does, for every bare JID of INVITEES (comma-separated), and prints
      "PRESENT" once the room presents them all; at the first groupchat message with a body
      from AUTHOR (its real bare JID) it posts to the room one message (id "act-1", no body)
      with FIELDS as act writes them, "{id}" and "{time}" in a value standing for that
      message's id and server time; prints "SENT" once the room sent it back, then "DONE".

  slix_peer.py invited JID TOKEN HOST PORT CAFILE INVITER
      signs JID on as "slix" with its available presence and prints "READY" once the server
      took it; at the first room invitation (XEP-0045, relayed by the room) from INVITER (a
      bare JID) prints "INVITED <room> <inviter>", then "DONE".

  slix_peer.py stanzas JID TOKEN HOST PORT CAFILE SENDER
      signs JID on as "slix" as inbox does and prints "READY"; then "STANZA <hex>" for each chat
      message from SENDER (a bare JID) with a body, the stanza as the server delivered it (its
      XML text, UTF-8 as hexadecimal digits), as it comes, until it is stopped.

  slix_peer.py inbox JID TOKEN HOST PORT CAFILE SENDER
      signs JID on as "slix" with its available presence (so messages stored for it while it
      was away come too) and prints "READY" once the server took the presence; then "GOT <id>
      <body>" for each chat message from SENDER (a bare JID), as it comes, until it is stopped;
      a message that carries a file's ids also prints "FILE <id> <fileWebId> <fileStorageId>".
      and one that carries a GIF prints "GIPHY <id> <giphyId>".

  slix_peer.py presence JID TOKEN HOST PORT CAFILE PEER_JID SEND WAIT
      signs JID on as "slix" (no available presence; the roster is fetched, so that the server
      hands it subscription answers), sends PEER_JID the subscription presences listed in SEND
      (comma-separated: subscribe, unsubscribe, subscribed, unsubscribed) in order, and once the
      server has taken them prints "SENT <types>"; then, unless WAIT is "-", waits for a
      presence of type WAIT from PEER_JID and prints "GOT <type>"; then "DONE". Subscription
      requests it receives are neither answered nor approved.

  slix_peer.py substatus JID TOKEN HOST PORT CAFILE PEER_JID STATUS ANSWER
      signs JID on as "slix" with its available presence (the server hands subscription
      requests only to available sessions) and prints "READY" once the server took it;
      unless STATUS is "-", sends PEER_JID a subscription request whose status text is STATUS
      and prints "ASKED" once the server took it; then, until it is stopped, for each
      subscription request and approval from PEER_JID prints "SUBSCRIBE <status>" or
      "SUBSCRIBED <status>" and answers a request with the presence type ANSWER ("subscribed"
      or "unsubscribed"; nothing when it is "-"), where
      <status> is the status text read by Python's json and written back compactly with sorted
      keys, "TEXT <raw>" when it is not JSON and "NONE" when there is none. Nothing is answered
      by itself.

  slix_peer.py watch JID TOKEN HOST PORT CAFILE PEER_JID SHOW
      signs JID on as "slix", sends its available presence and asks PEER_JID for a
      subscription ("ASKED" once the server took it, "SUBSCRIBED" when PEER_JID approved);
      then prints "SHOW <show>" for each available presence of PEER_JID ("available" without a
      show), after "CAPS <text>" when the presence carries a capability text, until one with
      SHOW came; then "DONE".

  slix_peer.py mutual JID TOKEN HOST PORT CAFILE PEER_JID SHOW
      as watch, and approves PEER_JID's subscription request ("APPROVED"), so that each sees
      the other's presence; a full JID keeps its resource (watch's is "slix").

  slix_peer.py mutualcaps JID TOKEN HOST PORT CAFILE PEER_JID SHOW CAPS
      as mutual, and its available presence carries the capability text CAPS.

  slix_peer.py psread JID TOKEN HOST PORT CAFILE
      signs JID on, reads <list xmlns="test:ps"/> through slixmpp's XEP-0049 plugin and prints
      "ITEM <id> <v>" per item (in stored order), then "DONE".

  slix_peer.py pselement JID TOKEN HOST PORT CAFILE ELEMENT NS [V,V,...]
      signs JID on; with a list of values first stores <ELEMENT xmlns="NS"/> through XEP-0049
      with one <item id="V" v="V"/> per value (replacing what was stored); then reads the
      element back and prints "ITEM <name>=<value> ..." per item (attributes in name order, in
      stored order), then "DONE".

  slix_peer.py pssetting JID TOKEN HOST PORT CAFILE ELEMENT NS
      signs JID on and reads <ELEMENT xmlns="NS"/> with the XEP-0049 plugin; prints
      "VALUES <name>=<value> ..." (the element's own attributes in name order) and
      "CHILDREN <count>", then "DONE".

  slix_peer.py signondata JID TOKEN HOST PORT CAFILE
      signs JID on twice with the resource "desk" (the second replaces the first), asks the
      second session's sign-on data and prints
        "SIGNON <time> <options> <secret> <kicked resources, comma-separated or ->"
      exits 1 when no answer came.

  slix_peer.py devices JID TOKEN HOST PORT CAFILE
      signs JID on as "desk" (device dev-desk) and "phone" (device dev-phone), lists the
      devices from desk ("DEVICE <resource> <id>" per item), signs phone out from desk and
      prints what phone got: "STREAM_ERROR <condition> <text> <forced|->"; then "DONE".

  slix_peer.py device FULL_JID TOKEN HOST PORT CAFILE DEVICE_ID DEVICE_NAME
      signs FULL_JID on, sends its presence, sets its device (id and name) and stays until its stream ends; prints
      "STREAM_ERROR <condition> <text> <forced|->" for a stream error, then "DONE".

  slix_peer.py subject JID TOKEN HOST PORT CAFILE ROOM SUBJECT
      joins ROOM as a plain occupant (nick "slix") and sets its subject; prints
      "SUBJECT <subject>" once the room sends it back, then "DONE" ("JOIN_ERROR <condition>" or
      "ERROR <condition>" when the room refused).

  slix_peer.py psitems JID TOKEN HOST PORT CAFILE
      resources one and two of JID change the items of <list xmlns="test:ps"/> through
      orva:psitem: both add at once (a from one, b from two), one updates a (v=2) and removes b;
      prints each push a resource got ("PUSH <resource> <action> <item ids>"), what XEP-0049
      reads after the adds ("STORED_AFTER_ADDS <id>=<v> ...") and at the end ("STORED ..."),
      then "DONE".

  slix_peer.py notify JID TOKEN OTHER_JID OTHER_TOKEN HOST PORT CAFILE
      resource one of JID stores <prefs xmlns="test:n"><p v="1"/></prefs> in orva:iq:notify;
      prints the push resource two got ("PUSH <v>"), what two reads ("GOT <v>") and what
      another account reads under the same name ("OTHER <v or ->"), then "DONE".

  slix_peer.py ping JID TOKEN HOST PORT CAFILE TARGET_JID
      signs JID on, sends TARGET_JID a ping (urn:xmpp:ping) and prints "PONG" for a result,
      "ERROR <condition>" for an error answer (the server's own for a full JID without a
      session) or "TIMEOUT" when nothing came within 10 s; then "DONE".

  slix_peer.py read JID TOKEN OTHER_JID OTHER_TOKEN HOST PORT CAFILE
      resource one of JID sets read positions (s1 at 100, s1 at 50, s2 at 200) and resets s1;
      prints each push resource two got ("PUSH read <session> <time>", "PUSH reset
      <session>"), the positions two reads ("POS <session>=<time> ...") and another account's
      ("OTHER <...or ->"), then "DONE".

  slix_peer.py readfrom FULL_JID TOKEN HOST PORT CAFILE SESSION TIME PREVIOUS
      signs FULL_JID on (another resource of an account), sets the read position of SESSION to
      TIME, then resets SESSION's unread count (previous PREVIOUS, one item); prints "SET" once
      the server answered both, then "DONE".

  slix_peer.py acks JID TOKEN HOST PORT CAFILE COUNT
      signs JID on (resource "acks", no available presence) and reads the account's
      acknowledged messages (orva:msgack) until their counts add up to COUNT (asked again
      every 200 ms, at most 30 s); prints "ACK <session> <time> <count>" per conversation (in
      session order), then "DONE".

  slix_peer.py psitem JID TOKEN HOST PORT CAFILE ACTION ELEMENT NS V
      signs JID on and changes <ELEMENT xmlns="NS"/> through orva:psitem (ACTION add, remove or
      update) with one item v="V", its items told apart by "v"; prints "CHANGED" once the server
      answered, then "DONE".
"""
import asyncio
import base64
import json
import logging
import signal
import sys

import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.exceptions import IqError, IqTimeout
from slixmpp.xmlstream import ElementBase
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath


# Every client of the run, so that the end of the run ends their streams first.
_CLIENTS = []


class _Client(slixmpp.ClientXMPP):
    """A client that takes part in the orderly end: made known to the run, and asked to end its
    stream only once."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._ending = False
        self.opened = False
        self.ended_in_order = False
        self.add_event_handler("session_start", self._opened)
        _CLIENTS.append(self)

    def _opened(self, _event):
        self.opened = True

    def disconnect(self, *args, **kwargs):
        if self._ending and self.transport:
            return asyncio.ensure_future(asyncio.sleep(0))
        self._ending = True
        return super().disconnect(*args, **kwargs)

    def connection_lost(self, exception):
        # In order: the server's end of stream came after ours.
        self.ended_in_order = self._ending and self.disconnect_reason == "End of stream"
        super().connection_lost(exception)


slixmpp.ClientXMPP = _Client


def end_run_in_order(loop, bound=3.0):
    """Makes loop.stop end every client's stream before the loop stops: each connected client
    sends its end of stream and the loop stops once the server has closed every connection (at
    most `bound` seconds later). A peer that went away in the middle of its stream would leave
    the server writing into a connection nobody reads, and a TLS send that fails that way can
    hold the whole test server in a busy loop. SIGTERM (how a test stops a peer) takes the same
    road. At the end the error output tells how many of the streams that were opened ended so:
    "STREAMS ENDED IN ORDER <ended> OF <opened>"."""
    stopped = []
    stopping = []

    def real_stop():
        # Once: what the run's streams came to goes to the error output.
        if stopped:
            return
        stopped.append(True)
        opened = [c for c in _CLIENTS if c.opened]
        ended = [c for c in opened if c.ended_in_order]
        print("STREAMS ENDED IN ORDER %d OF %d" % (len(ended), len(opened)), file=sys.stderr, flush=True)
        stop_loop()

    stop_loop = loop.stop

    def live():
        return [c for c in _CLIENTS if c.transport]

    def check(_event=None):
        if not live():
            real_stop()

    def stop():
        if stopping:
            return
        stopping.append(True)
        clients = live()
        if not clients:
            real_stop()
            return
        for c in clients:
            c.add_event_handler("disconnected", lambda _e: loop.call_soon(check))
            c.disconnect()
        loop.call_later(bound, real_stop)

    loop.stop = stop
    loop.add_signal_handler(signal.SIGTERM, stop)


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


MSG_NS = "orva:msg"
ACK_NS = "orva:ack"
CHATSTATES_NS = "http://jabber.org/protocol/chatstates"


def connect(client, host, port):
    """Connects over direct TLS: only PLAIN is offered, and it travels inside TLS."""
    client.connect((host, int(port)), use_ssl=True, force_starttls=False, disable_starttls=True)


def when_all_started(clients, body):
    """Runs body (a coroutine function) once every client has its session."""
    started = []

    def on_start(_event):
        started.append(True)
        if len(started) == len(clients):
            asyncio.ensure_future(body())

    for client in clients:
        client.add_event_handler("session_start", on_start)




def join_room(client, room, nick):
    """Sends the presence that joins room as nick (XEP-0045)."""
    pres = client.make_presence(pto=room + "/" + nick)
    pres.append(ET.Element("{%s}x" % MUC_NS))
    pres.send()


def run_until_stopped(out, ok=None):
    """Runs the event loop until the scenario stops it, prints its lines and answers the exit
    status (ok judges the lines; by default the last one must be DONE)."""
    loop = asyncio.get_event_loop()
    loop.call_later(60, loop.stop)  # a hang guard, not a timing rule
    loop.run_forever()
    print("\n".join(out) or "NO_OUTCOME", flush=True)
    good = ok(out) if ok else bool(out) and out[-1] == "DONE"
    return 0 if good else 1


def fields_of(xml):
    out = {}
    x = xml.find("{%s}x" % MSG_NS)
    if x is not None:
        for f in x.findall("{%s}f" % MSG_NS):
            out[f.get("n")] = f.text or ""
    return out


class Exchange:
    def __init__(self, a, b, cafile, count):
        self.count = count
        self.ids = {"m%d" % i for i in range(1, count + 1)}
        self.a = slixmpp.ClientXMPP(a[0], a[1])
        self.b = slixmpp.ClientXMPP(b[0], b[1])
        self.lines = []
        self.recv = 0
        self.acks = 0
        self.started = 0
        for c in (self.a, self.b):
            c.ca_certs = cafile
            # Available, so messages to the bare JID reach the session (stored ones included).
            c.add_event_handler("session_start", lambda _e, c=c: c.send_presence())
            c.add_event_handler("session_start", self.on_start)
        self.b.add_event_handler("message", self.on_message)
        self.a.register_handler(Callback(
            "orva ack", MatchXPath("{jabber:client}message/{%s}ack" % ACK_NS), self.on_ack))

    async def on_start(self, _event):
        self.started += 1
        if self.started == 2:
            for i in range(1, self.count + 1):
                m = self.a.make_message(mto=self.b.boundjid.bare, mbody="hello %d" % i,
                                        mtype="chat")
                m["id"] = "m%d" % i
                if i == 1:
                    # A stamp of the sender's own, which the server must replace.
                    x = ET.SubElement(m.xml, "{%s}x" % MSG_NS)
                    ET.SubElement(x, "{%s}f" % MSG_NS, {"n": "serverTime"}).text = "1"
                m.send()

    def on_message(self, msg):
        if msg["type"] not in ("chat", "normal") or not msg["body"]:
            return
        # Only this exchange's own messages count: the account may have messages stored for it
        # by an earlier run (delivered when it becomes available), and counting those would end
        # the exchange before its last message arrived, or never, by the order of arrival.
        if msg["from"].bare != self.a.boundjid.bare or msg["id"] not in self.ids:
            return
        f = fields_of(msg.xml)
        stamps = len([e for e in msg.xml.iter("{%s}f" % MSG_NS) if e.get("n") == "serverTime"])
        self.lines.append("RECV %s %s %s %d" % (msg["id"], f.get("serverTime", "-"),
                                                f.get("prevServerTime", "-"), stamps))
        self.recv += 1
        self.check()

    def on_ack(self, msg):
        ack = msg.xml.find("{%s}ack" % ACK_NS)
        self.lines.append("ACK %s %s %s %s" % (ack.get("id"), ack.get("time"), ack.get("prev"),
                                               ack.get("count")))
        self.acks += 1
        self.check()

    def check(self):
        if self.recv == self.count and self.acks == self.count:
            self.lines.append("DONE")
            self.a.disconnect()
            self.b.disconnect()
            loop = asyncio.get_event_loop()
            loop.call_soon(loop.stop)


def exchange(argv):
    _, _, a_jid, a_tok, b_jid, b_tok, host, port, cafile, count = argv
    ex = Exchange((a_jid, a_tok), (b_jid, b_tok), cafile, int(count))
    for c in (ex.a, ex.b):
        connect(c, host, port)
    return run_until_stopped(ex.lines)


SIGNON_NS = "orva:signon"


def signondata(argv):
    _, _, jid, token, host, port, cafile = argv
    first = slixmpp.ClientXMPP(jid + "/desk", token)
    second = slixmpp.ClientXMPP(jid + "/desk", token)
    out = []
    loop = asyncio.get_event_loop()

    async def ask(_event):
        iq = second.make_iq_get(ito=second.boundjid.domain)
        iq.append(ET.Element("{%s}signon" % SIGNON_NS))
        try:
            res = await iq.send(timeout=30)
            el = res.xml.find("{%s}signon" % SIGNON_NS)
            kicked = [k.text or "" for k in el.findall("{%s}kicked" % SIGNON_NS)]
            out.append("SIGNON %s %s %s %s" % (el.get("time"), el.get("options"),
                                                el.get("secret"), ",".join(kicked) or "-"))
        except Exception as e:  # an error answer or none
            out.append("SIGNON_FAILED %r" % (e,))
        second.disconnect()
        loop.call_soon(loop.stop)

    async def first_started(_event):
        connect(second, host, port)

    for c in (first, second):
        c.ca_certs = cafile
    first.add_event_handler("session_start", first_started)
    second.add_event_handler("session_start", ask)
    connect(first, host, port)
    return run_until_stopped(out, lambda lines: bool(lines) and lines[0].startswith("SIGNON "))


DEVICES_NS = "orva:devices"


def devices(argv):
    _, _, jid, token, host, port, cafile = argv
    desk = slixmpp.ClientXMPP(jid + "/desk", token)
    phone = slixmpp.ClientXMPP(jid + "/phone", token)
    out = []
    loop = asyncio.get_event_loop()
    ready = []

    async def set_device(client, dev_id):
        iq = client.make_iq_set(ito=client.boundjid.domain)
        iq.append(ET.Element("{%s}device" % DEVICES_NS, {"id": dev_id, "name": dev_id}))
        await iq.send(timeout=30)
        ready.append(client)
        if len(ready) == 2:
            await list_and_sign_out()

    async def list_and_sign_out():
        iq = desk.make_iq_get(ito=desk.boundjid.domain)
        iq.append(ET.Element("{%s}devices" % DEVICES_NS))
        res = await iq.send(timeout=30)
        for d in res.xml.find("{%s}devices" % DEVICES_NS):
            out.append("DEVICE %s %s" % (d.get("resource"), d.get("id")))
        iq = desk.make_iq_set(ito=desk.boundjid.domain)
        iq.append(ET.Element("{%s}signout" % DEVICES_NS, {"resource": "phone"}))
        await iq.send(timeout=30)

    def on_stream_error(err):
        forced = err.xml.find("{orva:stream}forced-signout") is not None
        out.append("STREAM_ERROR %s %s %s" % (err["condition"], err["text"],
                                               "forced" if forced else "-"))
        out.append("DONE")
        desk.disconnect()
        loop.call_soon(loop.stop)

    for client, dev_id in ((desk, "dev-desk"), (phone, "dev-phone")):
        client.ca_certs = cafile
        client.add_event_handler(
            "session_start", lambda _e, c=client, d=dev_id: asyncio.ensure_future(set_device(c, d)))
    phone.add_event_handler("stream_error", on_stream_error)
    for client in (desk, phone):
        connect(client, host, port)
    return run_until_stopped(out)


def device(argv):
    _, _, full_jid, token, host, port, cafile, dev_id, dev_name = argv
    client = slixmpp.ClientXMPP(full_jid, token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()

    async def set_device(_event):
        client.send_presence()  # my other sessions see this one online
        iq = client.make_iq_set(ito=client.boundjid.domain)
        iq.append(ET.Element("{%s}device" % DEVICES_NS, {"id": dev_id, "name": dev_name}))
        await iq.send(timeout=30)

    def on_stream_error(err):
        forced = err.xml.find("{orva:stream}forced-signout") is not None
        out.append("STREAM_ERROR %s %s %s" % (err["condition"], err["text"],
                                               "forced" if forced else "-"))

    def on_disconnected(_event):
        out.append("DONE")
        loop.call_soon(loop.stop)

    client.add_event_handler("session_start", lambda e: asyncio.ensure_future(set_device(e)))
    client.add_event_handler("stream_error", on_stream_error)
    client.add_event_handler("disconnected", on_disconnected)
    connect(client, host, port)
    return run_until_stopped(out)


PSITEM_NS = "orva:psitem"


class TestList(ElementBase):
    name = "list"
    namespace = "test:ps"
    plugin_attrib = "testlist"
    interfaces = set()


def psitems(argv):
    _, _, jid, token, host, port, cafile = argv
    one = slixmpp.ClientXMPP(jid + "/one", token)
    two = slixmpp.ClientXMPP(jid + "/two", token)
    out = []
    pushes = {"one": 0, "two": 0}
    loop = asyncio.get_event_loop()
    finished = []

    def change(client, action, items):
        iq = client.make_iq_set(ito=client.boundjid.domain)
        q = ET.Element("{%s}items" % PSITEM_NS, {"action": action})
        lst = ET.SubElement(q, "{test:ps}list")
        for ident, v in items:
            ET.SubElement(lst, "{test:ps}item", {"id": ident, "v": v})
        iq.append(q)
        return iq.send(timeout=30)

    def maybe_done():
        if finished and pushes["one"] == 1 and pushes["two"] == 3:
            out.append("DONE")
            one.disconnect()
            two.disconnect()
            loop.call_soon(loop.stop)

    def on_push(name):
        def handler(msg):
            push = msg.xml.find("{%s}push" % PSITEM_NS)
            ids = [i.get("id") for i in push.iter("{test:ps}item")]
            out.append("PUSH %s %s %s" % (name, push.get("action"), ",".join(ids)))
            pushes[name] += 1
            maybe_done()
        return handler

    async def stored(tag):
        res = await one.plugin["xep_0049"].retrieve("testlist", timeout=30)
        lst = res.xml.find("{jabber:iq:private}query/{test:ps}list")
        items = [] if lst is None else lst.findall("{test:ps}item")
        out.append(tag + " " + " ".join(sorted("%s=%s" % (i.get("id"), i.get("v"))
                                                for i in items)))

    async def run():
        await asyncio.gather(change(one, "add", [("a", "1")]), change(two, "add", [("b", "1")]))
        await stored("STORED_AFTER_ADDS")
        await change(one, "update", [("a", "2")])
        await change(one, "remove", [("b", "")])
        await stored("STORED")
        finished.append(True)
        maybe_done()

    when_all_started((one, two), run)
    for client, name in ((one, "one"), (two, "two")):
        client.ca_certs = cafile
        client.register_plugin("xep_0049")
        client.plugin["xep_0049"].register(TestList)
        client.register_handler(Callback(
            "psitem push " + name,
            MatchXPath("{jabber:client}message/{%s}push" % PSITEM_NS), on_push(name)))
        connect(client, host, port)
    return run_until_stopped(out)


NOTIFY_NS = "orva:iq:notify"


def notify(argv):
    _, _, jid, token, other_jid, other_token, host, port, cafile = argv
    one = slixmpp.ClientXMPP(jid + "/one", token)
    two = slixmpp.ClientXMPP(jid + "/two", token)
    other = slixmpp.ClientXMPP(other_jid + "/x", other_token)
    out = []
    loop = asyncio.get_event_loop()
    pushed = asyncio.Event()

    def query(client, kind, with_item):
        iq = client.make_iq_set(ito=client.boundjid.domain) if kind == "set" else \
            client.make_iq_get(ito=client.boundjid.domain)
        q = ET.Element("{%s}query" % NOTIFY_NS)
        prefs = ET.SubElement(q, "{test:n}prefs")
        if with_item:
            ET.SubElement(prefs, "{test:n}p", {"v": "1"})
        iq.append(q)
        return iq.send(timeout=30)

    def value_of(res):
        p = res.xml.find("{%s}query/{test:n}prefs/{test:n}p" % NOTIFY_NS)
        return "-" if p is None else p.get("v")

    def on_push(msg):
        p = msg.xml.find("{%s}push/{test:n}prefs/{test:n}p" % NOTIFY_NS)
        out.append("PUSH %s" % ("-" if p is None else p.get("v")))
        pushed.set()

    async def run():
        await query(one, "set", True)
        await pushed.wait()
        out.append("GOT %s" % value_of(await query(two, "get", False)))
        out.append("OTHER %s" % value_of(await query(other, "get", False)))
        out.append("DONE")
        for c in (one, two, other):
            c.disconnect()
        loop.call_soon(loop.stop)

    two.register_handler(Callback(
        "notify push", MatchXPath("{jabber:client}message/{%s}push" % NOTIFY_NS), on_push))
    when_all_started((one, two, other), run)
    for client in (one, two, other):
        client.ca_certs = cafile
        connect(client, host, port)
    return run_until_stopped(out)


READ_NS = "orva:read"


def read_positions(argv):
    _, _, jid, token, other_jid, other_token, host, port, cafile = argv
    one = slixmpp.ClientXMPP(jid + "/one", token)
    two = slixmpp.ClientXMPP(jid + "/two", token)
    other = slixmpp.ClientXMPP(other_jid + "/x", other_token)
    out = []
    loop = asyncio.get_event_loop()
    pushes = []
    all_pushed = asyncio.Event()

    def iq(client, kind, name, attrs):
        q = client.make_iq_set(ito=client.boundjid.domain) if kind == "set" else \
            client.make_iq_get(ito=client.boundjid.domain)
        q.append(ET.Element("{%s}%s" % (READ_NS, name), attrs))
        return q.send(timeout=30)

    def positions(res):
        p = res.xml.find("{%s}positions" % READ_NS)
        items = [] if p is None else list(p)
        return " ".join("%s=%s" % (r.get("session"), r.get("time")) for r in items) or "-"

    def on_push(msg):
        for el in msg.xml:
            if el.tag == "{%s}read" % READ_NS:
                pushes.append("PUSH read %s %s" % (el.get("session"), el.get("time")))
            elif el.tag == "{%s}reset" % READ_NS:
                pushes.append("PUSH reset %s" % el.get("session"))
        if len(pushes) >= 3:
            all_pushed.set()

    async def run():
        await iq(one, "set", "read", {"session": "s1", "time": "100"})
        await iq(one, "set", "read", {"session": "s1", "time": "50"})
        await iq(one, "set", "read", {"session": "s2", "time": "200"})
        await iq(one, "set", "reset", {"session": "s1", "previous": "3"})
        await all_pushed.wait()
        out.extend(pushes)
        out.append("POS " + positions(await iq(two, "get", "positions", {})))
        out.append("OTHER " + positions(await iq(other, "get", "positions", {})))
        out.append("DONE")
        for c in (one, two, other):
            c.disconnect()
        loop.call_soon(loop.stop)

    two.register_handler(Callback(
        "read push", MatchXPath("{jabber:client}message/{%s}*" % READ_NS), on_push))
    when_all_started((one, two, other), run)
    for client in (one, two, other):
        client.ca_certs = cafile
        connect(client, host, port)
    return run_until_stopped(out)


def read_from(argv):
    _, _, jid, token, host, port, cafile, session, time, previous = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()

    def iq(name, attrs, item=False):
        q = client.make_iq_set(ito=client.boundjid.domain)
        el = ET.Element("{%s}%s" % (READ_NS, name), attrs)
        if item:
            el.append(ET.Element("{%s}item" % READ_NS))
        q.append(el)
        return q.send(timeout=30)

    async def run():
        await iq("read", {"session": session, "time": time})
        await iq("reset", {"session": session, "previous": previous}, True)
        out.append("SET")
        out.append("DONE")
        client.disconnect()
        loop.call_soon(loop.stop)

    when_all_started((client,), run)
    connect(client, host, port)
    return run_until_stopped(out)


MSGACK_NS = "orva:msgack"


def acks(argv):
    _, _, jid, token, host, port, cafile, count = argv
    client = slixmpp.ClientXMPP(jid + "/acks", token)
    client.ca_certs = cafile
    wanted = int(count)

    async def body(out):
        items = []
        for _ in range(150):  # a hang guard: the acknowledgements may still be on their way
            q = client.make_iq_get(ito=client.boundjid.domain)
            q.append(ET.Element("{%s}acks" % MSGACK_NS))
            res = await q.send(timeout=30)
            lst = res.xml.find("{%s}acks" % MSGACK_NS)
            items = [] if lst is None else list(lst)
            if sum(int(a.get("count")) for a in items) >= wanted:
                break
            await asyncio.sleep(0.2)
        for a in items:
            out.append("ACK %s %s %s" % (a.get("session"), a.get("time"), a.get("count")))

    return run_once(client, host, port, body)


def ps_item(argv):
    _, _, jid, token, host, port, cafile, action, element, ns, value = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()

    async def run():
        q = client.make_iq_set(ito=client.boundjid.domain)
        items = ET.Element("{%s}items" % PSITEM_NS, {"action": action, "key": "v"})
        el = ET.SubElement(items, "{%s}%s" % (ns, element))
        ET.SubElement(el, "{%s}item" % ns, {"v": value})
        q.append(items)
        await q.send(timeout=30)
        out.append("CHANGED")
        out.append("DONE")
        client.disconnect()
        loop.call_soon(loop.stop)

    when_all_started((client,), run)
    connect(client, host, port)
    return run_until_stopped(out)


def plain(argv):
    _, _, jid, token, host, port, cafile, peer_jid = argv
    client = slixmpp.ClientXMPP(jid + "/slix", token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()

    def on_start(_event):
        client.send_presence()
        client.send_message(mto=peer_jid, mbody="hello from slix", mtype="chat")

    def on_message(msg):
        if msg["type"] in ("chat", "normal") and msg["from"].bare == peer_jid and msg["body"]:
            out.append("GOT %s" % msg["body"])
            out.append("DONE")
            client.disconnect()
            loop.call_soon(loop.stop)

    client.add_event_handler("session_start", on_start)
    client.add_event_handler("message", on_message)
    connect(client, host, port)
    return run_until_stopped(out)


PING_NS = "urn:xmpp:ping"


def one_iq(jid, token, host, port, cafile, make, answered, timeout):
    """Signs JID/slix on, sends the iq make(client) gives and prints `answered` when it is
    answered, "ERROR <condition>" when refused or "TIMEOUT", then "DONE"."""
    client = slixmpp.ClientXMPP(jid + "/slix", token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()

    async def on_start(_event):
        try:
            await make(client).send(timeout=timeout)
            out.append(answered)
        except IqError as err:
            out.append("ERROR %s" % err.iq["error"]["condition"])
        except IqTimeout:
            out.append("TIMEOUT")
        out.append("DONE")
        client.disconnect()
        loop.call_soon(loop.stop)

    client.add_event_handler("session_start", on_start)
    connect(client, host, port)
    return run_until_stopped(out)


def pbx(argv):
    _, _, jid, token, host, port, cafile, user, attrs = argv
    values = dict(p.split("=", 1) for p in attrs.split(";") if p)
    values["user"] = user

    def make(client):
        iq = client.make_iq_set(ito=client.boundjid.domain)
        iq.append(ET.Element("{orva:pbx}notice", values))
        return iq

    return one_iq(jid, token, host, port, cafile, make, "SENT", 30)


def ping(argv):
    _, _, jid, token, host, port, cafile, target = argv

    def make(client):
        iq = client.make_iq_get(ito=target)
        iq.append(ET.Element("{%s}ping" % PING_NS))
        return iq

    return one_iq(jid, token, host, port, cafile, make, "PONG", 10)


SUBSCRIPTION_TYPES = ("subscribe", "unsubscribe", "subscribed", "unsubscribed")


def presence(argv):
    _, _, jid, token, host, port, cafile, peer_jid, send, wait = argv
    kinds = [k for k in send.split(",") if k]
    if any(k not in SUBSCRIPTION_TYPES for k in kinds) or (wait != "-" and wait not in SUBSCRIPTION_TYPES):
        print(__doc__, file=sys.stderr)
        return 2
    client = slixmpp.ClientXMPP(jid + "/slix", token)
    client.ca_certs = cafile
    # The script answers nothing by itself: the peer under test decides.
    client.auto_authorize = None
    client.auto_subscribe = False
    out = []
    loop = asyncio.get_event_loop()

    def finish():
        out.append("DONE")
        client.disconnect()
        loop.call_soon(loop.stop)

    def on_presence(pres):
        if pres["type"] == wait and pres["from"].bare == peer_jid and "DONE" not in out:
            print("GOT %s" % wait, flush=True)
            finish()

    async def on_start(_event):
        await client.get_roster(timeout=30)
        for kind in kinds:
            client.send_presence(pto=peer_jid, ptype=kind)
        # The server takes a session's stanzas in order: its answer to this request says the
        # presences were handled.
        await client.get_roster(timeout=30)
        print("SENT %s" % ",".join(kinds), flush=True)
        if wait == "-":
            finish()

    if wait != "-":
        client.add_event_handler("presence_" + wait, on_presence)
    client.add_event_handler("session_start", on_start)
    connect(client, host, port)
    return run_until_stopped(out)


def watch(argv, approve=False):
    caps_text = None
    if len(argv) == 10:  # mutualcaps: my presences carry this capability text
        caps_text = argv[9]
        argv = argv[:9]
    _, _, jid, token, host, port, cafile, peer_jid, show = argv
    # A full JID keeps its resource (a desktop's "_pc" one, whose presence the messenger counts).
    client = slixmpp.ClientXMPP(jid if "/" in jid else jid + "/slix", token)
    client.ca_certs = cafile
    client.auto_authorize = None
    client.auto_subscribe = False
    out = []
    loop = asyncio.get_event_loop()

    def finish():
        out.append("DONE")
        client.disconnect()
        loop.call_soon(loop.stop)

    def on_presence(pres):
        if pres["from"].bare != peer_jid or "DONE" in out:
            return
        kind = pres["type"]  # the show of an available presence, "available" without one
        if kind == "subscribed":
            print("SUBSCRIBED", flush=True)
            return
        if kind == "subscribe" and approve:
            client.send_presence(pto=peer_jid, ptype="subscribed")
            print("APPROVED", flush=True)
            return
        if kind in SUBSCRIPTION_TYPES or kind in ("unavailable", "error", "probe"):
            return
        caps = pres.xml.find("{orva:caps}caps")
        if caps is not None:
            print("CAPS %s" % (caps.text or ""), flush=True)
        print("SHOW %s" % kind, flush=True)
        if kind == show:
            finish()

    def send_my_presence():
        pres = client.make_presence()
        if caps_text is not None:
            caps = ET.Element("{orva:caps}caps")
            caps.text = caps_text
            pres.append(caps)
        pres.send()

    async def on_start(_event):
        await client.get_roster(timeout=30)
        send_my_presence()
        client.send_presence(pto=peer_jid, ptype="subscribe")
        await client.get_roster(timeout=30)
        print("ASKED", flush=True)

    client.add_event_handler("presence", on_presence)
    client.add_event_handler("session_start", on_start)
    connect(client, host, port)
    return run_until_stopped(out)


def status_line(pres):
    """A subscription presence's status text as substatus prints it."""
    raw = pres["status"]
    if not raw:
        return "NONE"
    try:
        value = json.loads(raw)
    except ValueError:
        return "TEXT %s" % raw
    return json.dumps(value, sort_keys=True, separators=(",", ":"))


def substatus(argv):
    _, _, jid, token, host, port, cafile, peer_jid, status, answer = argv
    client = slixmpp.ClientXMPP(jid + "/slix", token)
    client.ca_certs = cafile
    client.auto_authorize = None
    client.auto_subscribe = False
    out = []

    def on_presence(pres):
        if pres["from"].bare != peer_jid:
            return
        if pres["type"] == "subscribe":
            print("SUBSCRIBE %s" % status_line(pres), flush=True)
            if answer in ("subscribed", "unsubscribed"):
                client.send_presence(pto=peer_jid, ptype=answer)
        elif pres["type"] == "subscribed":
            print("SUBSCRIBED %s" % status_line(pres), flush=True)

    async def on_start(_event):
        await client.get_roster(timeout=30)
        client.send_presence()
        await client.get_roster(timeout=30)
        print("READY", flush=True)
        if status != "-":
            client.send_presence(pto=peer_jid, ptype="subscribe", pstatus=status)
            await client.get_roster(timeout=30)
            print("ASKED", flush=True)

    client.add_event_handler("presence_subscribe", on_presence)
    client.add_event_handler("presence_subscribed", on_presence)
    client.add_event_handler("session_start", on_start)
    connect(client, host, port)
    return run_until_stopped(out)


def run_once(client, host, port, body):
    """Signs client on, runs body (a coroutine function adding lines to out) once, then stops; an
    error answer or none ends the lines with "FAILED <error>" instead of "DONE"."""
    out = []
    loop = asyncio.get_event_loop()

    async def on_start(_event):
        try:
            await body(out)
            out.append("DONE")
        except Exception as e:  # an error answer or none
            out.append("FAILED %r" % (e,))
        client.disconnect()
        loop.call_soon(loop.stop)

    client.add_event_handler("session_start", on_start)
    connect(client, host, port)
    return run_until_stopped(out)


def psread(argv):
    _, _, jid, token, host, port, cafile = argv
    client = slixmpp.ClientXMPP(jid + "/reader", token)
    client.ca_certs = cafile
    client.register_plugin("xep_0049")
    client.plugin["xep_0049"].register(TestList)

    async def body(out):
        res = await client.plugin["xep_0049"].retrieve("testlist", timeout=30)
        lst = res.xml.find("{jabber:iq:private}query/{test:ps}list")
        for item in ([] if lst is None else lst.findall("{test:ps}item")):
            out.append("ITEM %s %s" % (item.get("id"), item.get("v")))

    return run_once(client, host, port, body)


def pselement(argv):
    _, _, jid, token, host, port, cafile, element, ns = argv[:9]
    values = [v for v in argv[9].split(",") if v] if len(argv) > 9 else None
    client = slixmpp.ClientXMPP(jid + "/pselement", token)
    client.ca_certs = cafile
    tag = "{%s}%s" % (ns, element)

    def query(iq, items):
        q = ET.Element("{jabber:iq:private}query")
        el = ET.SubElement(q, tag)
        for v in items or []:
            ET.SubElement(el, "{%s}item" % ns, {"id": v, "v": v})
        iq.append(q)
        return iq.send(timeout=30)

    async def body(out):
        if values is not None:
            await query(client.make_iq_set(), values)
        res = await query(client.make_iq_get(), None)
        el = res.xml.find("{jabber:iq:private}query/" + tag)
        for item in ([] if el is None else list(el)):
            out.append("ITEM " + " ".join("%s=%s" % kv for kv in sorted(item.attrib.items())))

    return run_once(client, host, port, body)


def pssetting(argv):
    """Reads <ELEMENT xmlns="NS"/> with the XEP-0049 plugin and prints the element's own values."""
    _, _, jid, token, host, port, cafile, element, ns = argv
    client = slixmpp.ClientXMPP(jid + "/setting", token)
    client.ca_certs = cafile
    client.register_plugin("xep_0049")
    setting = type("Setting", (ElementBase,), {"name": element, "namespace": ns,
                                               "plugin_attrib": "setting", "interfaces": set()})
    client.plugin["xep_0049"].register(setting)

    async def body(out):
        res = await client.plugin["xep_0049"].retrieve("setting", timeout=30)
        el = res.xml.find("{jabber:iq:private}query/{%s}%s" % (ns, element))
        attrs = {} if el is None else {k: v for k, v in el.attrib.items() if k != "xmlns"}
        out.append("VALUES " + " ".join("%s=%s" % kv for kv in sorted(attrs.items())))
        out.append("CHILDREN %d" % (0 if el is None else len(list(el))))

    return run_once(client, host, port, body)


def subject(argv):
    """Joins the room as a plain occupant (nick "slix") and sets its subject; done once the room
    sends the new subject back."""
    _, _, jid, token, host, port, cafile, room, text = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()
    nick = "slix"
    joined = []

    def on_presence(pres):
        if pres["from"].bare != room or pres["from"].resource != nick or joined:
            return
        if pres["type"] == "error":
            out.append("JOIN_ERROR %s" % pres["error"]["condition"])
            client.disconnect()
            return
        joined.append(True)
        msg = client.make_message(mto=room, mtype="groupchat")
        msg["subject"] = text
        msg.send()

    def on_message(msg):
        if msg["from"].bare != room:
            return
        if msg["type"] == "error":
            out.append("ERROR %s" % msg["error"]["condition"])
            client.disconnect()
        elif joined and msg["type"] == "groupchat" and msg["subject"] == text:
            out.append("SUBJECT %s" % text)
            out.append("DONE")
            client.disconnect()

    def on_start(_event):
        join_room(client, room, nick)

    def on_disconnected(_event):
        loop.call_soon(loop.stop)

    client.add_event_handler("session_start", on_start)
    client.add_event_handler("presence", on_presence)
    # A subject carries no body: the client's message event does not fire for it.
    client.register_handler(Callback("room message", MatchXPath("{jabber:client}message"), on_message))
    client.add_event_handler("disconnected", on_disconnected)
    connect(client, host, port)
    return run_until_stopped(out)


def chat(argv, depth=0):
    if depth:
        _, _, jid, token, host, port, cafile, peer_jid, _depth, ids = argv
    else:
        _, _, jid, token, host, port, cafile, peer_jid, ids = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile
    wanted = [i for i in ids.split(",") if i]
    if depth:
        wanted.insert(0, "deep-1")
    acked = []
    out = []
    loop = asyncio.get_event_loop()

    def on_ack(msg):
        acked.append(msg.xml.find("{%s}ack" % ACK_NS).get("id"))
        if len(acked) == len(wanted):
            out.append("SENT %d" % len(acked))
            out.append("DONE")
            client.disconnect()
            loop.call_soon(loop.stop)

    def on_start(_event):
        for ident in wanted:
            if ident == "deep-1" and depth:
                m = client.make_message(mto=peer_jid, mbody="deep", mtype="chat")
                inner = ET.SubElement(m.xml, "{test:deep}x")
                for _ in range(depth - 2):
                    inner = ET.SubElement(inner, "{test:deep}a")
            else:
                m = client.make_message(mto=peer_jid, mbody="hello %s" % ident, mtype="chat")
            m["id"] = ident
            m.send()

    client.register_handler(Callback(
        "orva ack", MatchXPath("{jabber:client}message/{%s}ack" % ACK_NS), on_ack))
    client.add_event_handler("session_start", on_start)
    connect(client, host, port)
    return run_until_stopped(out)


MUC_NS = "http://jabber.org/protocol/muc"
MUC_USER_NS = MUC_NS + "#user"
MUC_ADMIN_NS = MUC_NS + "#admin"


class RoomHost:
    """Joins ROOM as nick "slix" (making it when it is new, so the client owns it), makes INVITEE
    (a bare JID) a member and invites it; once the room presents INVITEE it calls on_present,
    and every message from the room goes to on_message (after the checks of the join). finish
    adds a last line and ends the stream."""

    nick = "slix"

    def __init__(self, client, room, invitee, out, on_present, on_message):
        self.client, self.room, self.out = client, room, out
        # One bare JID or several, comma-separated: presented once the room showed them all.
        self.invitees = [j for j in invitee.split(",") if j]
        self.seen = set()
        self.on_present, self.on_message = on_present, on_message
        self.joined = False
        self.present = False
        loop = asyncio.get_event_loop()
        client.add_event_handler("session_start", lambda _e: join_room(client, room, self.nick))
        client.add_event_handler("presence", self.presence)
        client.register_handler(Callback("room message", MatchXPath("{jabber:client}message"), self.message))
        client.add_event_handler("disconnected", lambda _e: loop.call_soon(loop.stop))

    def finish(self, line):
        self.out.append(line)
        self.client.disconnect()

    async def invite(self):
        iq = self.client.make_iq_set(ito=self.room)
        q = ET.Element("{%s}query" % MUC_ADMIN_NS)
        for invitee in self.invitees:
            ET.SubElement(q, "{%s}item" % MUC_ADMIN_NS, {"jid": invitee, "affiliation": "member"})
        iq.append(q)
        try:
            await iq.send(timeout=30)
        except (IqError, IqTimeout) as e:
            self.finish("ERROR %r" % (e,))
            return
        # One invitation a message: the room reads the first invite of a message only.
        for invitee in self.invitees:
            msg = self.client.make_message(mto=self.room)
            x = ET.Element("{%s}x" % MUC_USER_NS)
            ET.SubElement(x, "{%s}invite" % MUC_USER_NS, {"to": invitee})
            msg.append(x)
            msg.send()

    def presence(self, pres):
        if pres["from"].bare != self.room:
            return
        if pres["from"].resource == self.nick and not self.joined:
            if pres["type"] == "error":
                self.finish("JOIN_ERROR %s" % pres["error"]["condition"])
                return
            self.joined = True
            asyncio.ensure_future(self.invite())
            return
        item = pres.xml.find("{%s}x/{%s}item" % (MUC_USER_NS, MUC_USER_NS))
        real = item.get("jid", "") if item is not None else ""
        if self.joined and not self.present and pres["type"] != "unavailable" and \
                real.split("/")[0] in self.invitees:
            self.seen.add(real.split("/")[0])
            if len(self.seen) == len(self.invitees):
                self.present = True
                self.on_present()

    def message(self, msg):
        if msg["from"].bare != self.room:
            return
        if msg["type"] == "error":
            self.finish("ERROR %s" % msg["error"]["condition"])
        elif self.present:
            self.on_message(msg)


def roomjoin(argv):
    _, _, jid, token, host, port, cafile, room, ids = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile

    def on_presence(pres):
        if pres["from"].bare != room or pres["from"].resource != RoomHost.nick:
            return
        if pres["type"] == "error":
            print("JOIN_ERROR %s" % pres["error"]["condition"], flush=True)
            return
        print("JOINED", flush=True)
        for ident in [i for i in ids.split(",") if i]:
            m = client.make_message(mto=room, mtype="groupchat", mbody="hello %s" % ident)
            m["id"] = ident
            m.send()

    def on_message(msg):
        if msg["from"].bare != room:
            return
        if msg["type"] == "error":
            print("ERROR %s" % msg["error"]["condition"], flush=True)
        elif msg["type"] == "groupchat" and msg["from"].resource != RoomHost.nick and msg["body"]:
            print("GOT %s %s" % (msg["id"], msg["body"]), flush=True)

    client.add_event_handler("session_start", lambda _e: join_room(client, room, RoomHost.nick))
    client.add_event_handler("presence", on_presence)
    client.register_handler(Callback("room message", MatchXPath("{jabber:client}message"), on_message))
    connect(client, host, port)
    return run_until_stopped([], ok=lambda _out: True)


def roompost(argv):
    _, _, jid, token, host, port, cafile, room, invitee, ids = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile
    wanted = [i for i in ids.split(",") if i]
    out = []

    def post():
        for ident in wanted:
            m = client.make_message(mto=room, mbody="hello %s" % ident, mtype="groupchat")
            m["id"] = ident
            m.send()

    def on_message(msg):
        if msg["type"] == "groupchat" and msg["id"] == wanted[-1] and msg["from"].resource == RoomHost.nick:
            out.append("POSTED %d" % len(wanted))
            host_.finish("DONE")

    host_ = RoomHost(client, room, invitee, out, post, on_message)
    connect(client, host, port)
    return run_until_stopped(out)


def roomwatch(argv):
    _, _, jid, token, host, port, cafile, room, invitee = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile

    def on_message(msg):
        if msg["type"] == "groupchat" and msg["from"].resource != RoomHost.nick and msg["body"]:
            print("GOT %s %s" % (msg["id"], msg["body"]), flush=True)

    RoomHost(client, room, invitee, [], lambda: print("PRESENT", flush=True), on_message)
    connect(client, host, port)
    return run_until_stopped([], ok=lambda _out: True)


def action_message(client, to, mtype, fields, values):
    """The bodiless message act and roomact send: FIELDS with values' stand-ins filled in."""
    m = client.make_message(mto=to, mtype=mtype)
    m["id"] = "act-1"
    x = ET.SubElement(m.xml, "{%s}x" % MSG_NS)
    for pair in [p for p in fields.split(";") if p]:
        name, value = pair.split("=", 1)
        for key, v in values.items():
            value = value.replace("{%s}" % key, v)
        if name == "cmd":
            ET.SubElement(m.xml, "{orva:imcmd}cmd", {"type": value})
        else:
            ET.SubElement(x, "{%s}f" % MSG_NS, {"n": name}).text = value
    return m


def send_until_acked(jid, token, host, port, cafile, send, last_id):
    """Signs JID on, runs send(client) at the session's start and prints "SENT" once the server
    acknowledged the message of id last_id, then "DONE"."""
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()

    def on_ack(msg):
        if msg.xml.find("{%s}ack" % ACK_NS).get("id") == last_id:
            out.extend(["SENT", "DONE"])
            client.disconnect()
            loop.call_soon(loop.stop)

    client.register_handler(Callback(
        "orva ack", MatchXPath("{jabber:client}message/{%s}ack" % ACK_NS), on_ack))
    client.add_event_handler("session_start", lambda _e: send(client))
    connect(client, host, port)
    return run_until_stopped(out)


def act(argv):
    _, _, jid, token, host, port, cafile, to, fields = argv
    return send_until_acked(jid, token, host, port, cafile,
                            lambda client: action_message(client, to, "chat", fields, {}).send(), "act-1")


def typing(argv):
    _, _, jid, token, host, port, cafile, to, states = argv

    def send(client):
        for n, state in enumerate([s for s in states.split(",") if s], 1):
            m = client.make_message(mto=to, mtype="chat")
            m["id"] = "state-%d" % n
            ET.SubElement(m.xml, "{%s}%s" % (CHATSTATES_NS, state))
            m.send()
        m = client.make_message(mto=to, mbody="typed", mtype="chat")
        m["id"] = "typed-1"
        m.send()

    return send_until_acked(jid, token, host, port, cafile, send, "typed-1")


def roomact(argv):
    _, _, jid, token, host, port, cafile, room, invitees, author, fields = argv
    client = slixmpp.ClientXMPP(jid, token)
    client.ca_certs = cafile
    out = []
    sent = []

    def on_message(msg):
        if msg["type"] != "groupchat":
            return
        if msg["id"] == "act-1" and msg["from"].resource == RoomHost.nick:
            out.append("SENT")
            host_.finish("DONE")
            return
        item = msg.xml.find("{%s}x/{%s}item" % (MUC_USER_NS, MUC_USER_NS))
        nick = msg["from"].resource
        if sent or not msg["body"] or (nick != author and (item is None or item.get("jid", "").split("/")[0] != author)):
            return
        sent.append(True)
        values = {"id": msg["id"], "time": fields_of(msg.xml).get("serverTime", "0")}
        action_message(client, room, "groupchat", fields, values).send()

    host_ = RoomHost(client, room, invitees, out, lambda: print("PRESENT", flush=True), on_message)
    connect(client, host, port)
    return run_until_stopped(out)


def stanzas(argv):
    return inbox(argv, whole_stanzas=True)


def inbox(argv, whole_stanzas=False):
    _, _, jid, token, host, port, cafile, sender = argv
    client = slixmpp.ClientXMPP(jid + "/slix", token)
    client.ca_certs = cafile

    async def on_start(_event):
        client.send_presence()
        # The server takes a session's stanzas in order: its answer says the presence was handled.
        await client.get_roster(timeout=30)
        print("READY", flush=True)

    def on_message(msg):
        if msg["type"] in ("chat", "normal") and msg["from"].bare == sender and msg["body"]:
            if whole_stanzas:
                print("STANZA %s" % str(msg).encode("utf-8").hex(), flush=True)
            else:
                print("GOT %s %s" % (msg["id"], msg["body"]), flush=True)

    # Every message with the record's fields, a body or not (the message event needs a body).
    def on_fields(msg):
        f = fields_of(msg.xml)
        if msg["type"] in ("chat", "normal") and msg["from"].bare == sender and f.get("fileStorageId"):
            print("FILE %s %s %s" % (msg["id"], f.get("fileWebId", ""), f["fileStorageId"]), flush=True)
        if msg["type"] in ("chat", "normal") and msg["from"].bare == sender and f.get("giphyId"):
            print("GIPHY %s %s" % (msg["id"], f["giphyId"]), flush=True)

    client.add_event_handler("session_start", on_start)
    client.add_event_handler("message", on_message)
    if not whole_stanzas:
        client.register_handler(Callback(
            "orva fields", MatchXPath("{jabber:client}message/{%s}x" % MSG_NS), on_fields))
    connect(client, host, port)
    return run_until_stopped([], ok=lambda _out: True)


def invited(argv):
    _, _, jid, token, host, port, cafile, inviter = argv
    client = slixmpp.ClientXMPP(jid + "/slix", token)
    client.ca_certs = cafile
    out = []
    loop = asyncio.get_event_loop()

    async def on_start(_event):
        client.send_presence()
        await client.get_roster(timeout=30)
        print("READY", flush=True)

    # An invitation carries no body: the message event would not see it.
    def on_room_user(msg):
        x = msg.xml.find("{%s}x" % MUC_USER_NS)
        invite = x.find("{%s}invite" % MUC_USER_NS) if x is not None else None
        if invite is None or out:
            return
        sender = slixmpp.JID(invite.get("from", "")).bare
        if sender != inviter:
            return
        out.append("INVITED %s %s" % (msg["from"].bare, sender))
        out.append("DONE")
        client.disconnect()
        loop.call_soon(loop.stop)

    client.add_event_handler("session_start", on_start)
    client.register_handler(Callback(
        "room invitation", MatchXPath("{jabber:client}message/{%s}x" % MUC_USER_NS), on_room_user))
    connect(client, host, port)
    return run_until_stopped(out)


def loginsync(argv):
    """My other device RESOURCE: prints the login-time action of my devices as LOGIN <ms>; then
    sends TARGET one of its own: with WHEN "after" the received time plus 10 minutes once one
    came, else at once with the time WHEN."""
    _, _, jid, token, host, port, cafile, resource, target, when = argv
    client = slixmpp.ClientXMPP(jid + "/" + resource, token)
    client.ca_certs = cafile
    sent = []

    def send(ms):
        if sent:
            return
        sent.append(True)
        payload = base64.b64encode(json.dumps({"login_time": ms}).encode()).decode()
        action_message(client, target, "chat", "cmd=5;commonSyncA=%s;commonSyncB=1" % payload, {}).send()
        print("SENT %d" % ms, flush=True)

    async def on_start(_event):
        client.send_presence()
        await client.get_roster(timeout=30)
        print("READY", flush=True)
        if when != "after":
            send(int(when))

    def on_fields(msg):
        f = fields_of(msg.xml)
        if msg["from"].bare != client.boundjid.bare or msg["from"].resource == resource:
            return
        if f.get("commonSyncB") != "1" or not f.get("commonSyncA"):
            return
        ms = json.loads(base64.b64decode(f["commonSyncA"], validate=True))["login_time"]
        print("LOGIN %d" % ms, flush=True)
        if when == "after":
            send(ms + 600000)

    client.add_event_handler("session_start", on_start)
    client.register_handler(Callback(
        "orva fields", MatchXPath("{jabber:client}message/{%s}x" % MSG_NS), on_fields))
    connect(client, host, port)
    return run_until_stopped([], ok=lambda _out: True)


def vcard(argv):
    """Stores my vcard-temp with the names and my bare JID, then prints the stored element."""
    _, _, jid, token, host, port, cafile, given, family = argv
    given = bytes.fromhex(given).decode("utf-8")
    family = bytes.fromhex(family).decode("utf-8")
    client = slixmpp.ClientXMPP(jid + "/vcard", token)
    client.ca_certs = cafile
    ns = "vcard-temp"
    ET.register_namespace("", ns)

    async def body(out):
        card = ET.Element("{%s}vCard" % ns)
        name = ET.SubElement(card, "{%s}N" % ns)
        ET.SubElement(name, "{%s}FAMILY" % ns).text = family
        ET.SubElement(name, "{%s}GIVEN" % ns).text = given
        ET.SubElement(card, "{%s}FN" % ns).text = given + " " + family
        ET.SubElement(card, "{%s}JABBERID" % ns).text = client.boundjid.bare
        iq = client.make_iq_set()
        iq.append(card)
        await iq.send(timeout=30)
        ask = client.make_iq_get(ito=client.boundjid.bare)
        ask.append(ET.Element("{%s}vCard" % ns))
        res = await ask.send(timeout=30)
        stored = res.xml.find("{%s}vCard" % ns)
        if stored is None:
            raise RuntimeError("no vCard stored")
        out.append("VCARD " + ET.tostring(stored, encoding="unicode").encode("utf-8").hex())

    return run_once(client, host, port, body)


def vcardphoto(argv):
    """Stores my vcard-temp with a full name and a PNG picture (both given in hex), then prints
    "STORED"."""
    _, _, jid, token, host, port, cafile, full_name, photo = argv
    full_name = bytes.fromhex(full_name).decode("utf-8")
    photo = bytes.fromhex(photo)
    client = slixmpp.ClientXMPP(jid + "/vcard", token)
    client.ca_certs = cafile
    ns = "vcard-temp"
    ET.register_namespace("", ns)

    async def body(out):
        card = ET.Element("{%s}vCard" % ns)
        ET.SubElement(card, "{%s}FN" % ns).text = full_name
        pic = ET.SubElement(card, "{%s}PHOTO" % ns)
        ET.SubElement(pic, "{%s}TYPE" % ns).text = "image/png"
        ET.SubElement(pic, "{%s}BINVAL" % ns).text = base64.b64encode(photo).decode("ascii")
        iq = client.make_iq_set()
        iq.append(card)
        await iq.send(timeout=30)
        out.append("STORED")

    return run_once(client, host, port, body)


def rename(argv):
    """Names PEER_JID anew in JID's roster (the server pushes the item to JID's other
    resources), then prints "RENAMED"."""
    _, _, jid, token, host, port, cafile, peer_jid, name = argv
    name = bytes.fromhex(name).decode("utf-8")
    client = slixmpp.ClientXMPP(jid + "/rename", token)
    client.ca_certs = cafile
    ns = "jabber:iq:roster"

    async def body(out):
        query = ET.Element("{%s}query" % ns)
        ET.SubElement(query, "{%s}item" % ns, {"jid": peer_jid, "name": name})
        iq = client.make_iq_set()
        iq.append(query)
        await iq.send(timeout=30)
        out.append("RENAMED")

    return run_once(client, host, port, body)


def main(argv):
    end_run_in_order(asyncio.get_event_loop())
    if len(argv) == 9 and argv[1] == "vcardphoto":
        logging.basicConfig(level=logging.WARNING)
        return vcardphoto(argv)
    if len(argv) == 9 and argv[1] == "rename":
        logging.basicConfig(level=logging.WARNING)
        return rename(argv)
    if len(argv) == 9 and argv[1] == "pbx":
        logging.basicConfig(level=logging.WARNING)
        return pbx(argv)
    if len(argv) == 9 and argv[1] == "typing":
        logging.basicConfig(level=logging.WARNING)
        return typing(argv)
    if len(argv) == 9 and argv[1] == "chat":
        logging.basicConfig(level=logging.WARNING)
        return chat(argv)
    if len(argv) == 10 and argv[1] == "deepchat":
        logging.basicConfig(level=logging.WARNING)
        return chat(argv, depth=int(argv[8]))
    if len(argv) == 10 and argv[1] == "roompost":
        logging.basicConfig(level=logging.WARNING)
        return roompost(argv)
    if len(argv) == 9 and argv[1] == "roomwatch":
        logging.basicConfig(level=logging.WARNING)
        return roomwatch(argv)
    if len(argv) == 9 and argv[1] == "vcard":
        logging.basicConfig(level=logging.WARNING)
        return vcard(argv)
    if len(argv) == 10 and argv[1] == "loginsync":
        logging.basicConfig(level=logging.WARNING)
        return loginsync(argv)
    if len(argv) == 9 and argv[1] == "act":
        logging.basicConfig(level=logging.WARNING)
        return act(argv)
    if len(argv) == 11 and argv[1] == "roomact":
        logging.basicConfig(level=logging.WARNING)
        return roomact(argv)
    if len(argv) == 8 and argv[1] == "invited":
        logging.basicConfig(level=logging.WARNING)
        return invited(argv)
    if len(argv) == 8 and argv[1] == "stanzas":
        logging.basicConfig(level=logging.WARNING)
        return stanzas(argv)
    if len(argv) == 8 and argv[1] == "inbox":
        logging.basicConfig(level=logging.WARNING)
        return inbox(argv)
    if len(argv) in (9, 10) and argv[1] == "pselement":
        logging.basicConfig(level=logging.WARNING)
        return pselement(argv)
    if len(argv) == 9 and argv[1] == "pssetting":
        logging.basicConfig(level=logging.WARNING)
        return pssetting(argv)
    if len(argv) == 9 and argv[1] == "subject":
        logging.basicConfig(level=logging.WARNING)
        return subject(argv)
    if len(argv) == 9 and argv[1] == "roomjoin":
        logging.basicConfig(level=logging.WARNING)
        return roomjoin(argv)
    if len(argv) == 10 and argv[1] == "mutualcaps":
        logging.basicConfig(level=logging.WARNING)
        return watch(argv, approve=True)
    if len(argv) == 9 and argv[1] == "mutual":
        logging.basicConfig(level=logging.WARNING)
        return watch(argv, approve=True)
    if len(argv) == 9 and argv[1] == "watch":
        logging.basicConfig(level=logging.WARNING)
        return watch(argv)
    if len(argv) == 10 and argv[1] == "presence":
        logging.basicConfig(level=logging.WARNING)
        return presence(argv)
    if len(argv) == 7 and argv[1] == "psread":
        logging.basicConfig(level=logging.WARNING)
        return psread(argv)
    if len(argv) == 8 and argv[1] == "ping":
        logging.basicConfig(level=logging.WARNING)
        return ping(argv)
    if len(argv) == 8 and argv[1] == "plain":
        logging.basicConfig(level=logging.WARNING)
        return plain(argv)
    if len(argv) == 8 and argv[1] == "acks":
        logging.basicConfig(level=logging.WARNING)
        return acks(argv)
    if len(argv) == 11 and argv[1] == "psitem":
        logging.basicConfig(level=logging.WARNING)
        return ps_item(argv)
    if len(argv) == 10 and argv[1] == "readfrom":
        logging.basicConfig(level=logging.WARNING)
        return read_from(argv)
    if len(argv) == 9 and argv[1] == "read":
        logging.basicConfig(level=logging.WARNING)
        return read_positions(argv)
    if len(argv) == 9 and argv[1] == "notify":
        logging.basicConfig(level=logging.WARNING)
        return notify(argv)
    if len(argv) == 7 and argv[1] == "psitems":
        logging.basicConfig(level=logging.WARNING)
        return psitems(argv)
    if len(argv) == 9 and argv[1] == "device":
        logging.basicConfig(level=logging.WARNING)
        return device(argv)
    if len(argv) == 7 and argv[1] == "devices":
        logging.basicConfig(level=logging.WARNING)
        return devices(argv)
    if len(argv) == 7 and argv[1] == "signondata":
        logging.basicConfig(level=logging.WARNING)
        return signondata(argv)
    if len(argv) == 10 and argv[1] == "substatus":
        logging.basicConfig(level=logging.WARNING)
        return substatus(argv)
    if len(argv) == 10 and argv[1] == "exchange":
        logging.basicConfig(level=logging.WARNING)
        return exchange(argv)
    if len(argv) != 7 or argv[1] != "signon":
        print(__doc__, file=sys.stderr)
        return 2
    _, _, jid, token, host, port, cafile = argv
    logging.basicConfig(level=logging.WARNING)
    peer = Peer(jid, token, cafile)
    connect(peer, host, port)
    loop = asyncio.get_event_loop()
    loop.call_later(60, loop.stop)  # a hang guard, not a timing rule
    loop.run_forever()
    print(peer.outcome or "NO_OUTCOME", flush=True)
    return 0 if peer.outcome and peer.outcome != "CONNECTION_FAILED" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
