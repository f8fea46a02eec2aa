#!/usr/bin/python3
"""The scripted calendar service of the room-calendar tests: the Exchange subset of
docs/calendar-wire.md over HTTPS (http.server with ssl), on loopback, with a certificate the
test made. Never a real service.

  calfake.py --dir D --cert C --key K --script S

The script (JSON) holds the starting state and the faults:
  {"auth": ["NTLM", "Bearer"],          # schemes the unauthenticated probe offers
   "user": "u", "password": "p", "token": "t",   # credentials the service accepts
   "items": [{"id", "changeKey", "subject", "body", "location", "start", "end",
              "organizerEmail", "organizerName", "checkIn", "allDay"}],
   "faults": {"FindItem": ["version", "401", "500", "never"], ...}}   # used up in order
The "google" part: {"calendarPages": [[entries], ...] (page tokens are page numbers),
"events": {calendar id: [events]}}; Calendar v3 paths (list, insert, update, patch, delete,
the multipart batch of patches); faults by "calendarList", "events.list", "events.insert", ...
Each request is appended to D/requests.jsonl as {"method", "path", "op", "auth" (the scheme
only), "auth_ok", "body"}; credentials themselves are never recorded. Prints "PORT <n>" once it
listens; "never" holds the answer until the file D/go exists.
"""
import argparse
import base64
import http.server
import json
import os
import ssl
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

T = "http://schemas.microsoft.com/exchange/services/2006/types"
M = "http://schemas.microsoft.com/exchange/services/2006/messages"
S = "http://schemas.xmlsoap.org/soap/envelope/"
CHECK_IN = "ORVA_CheckInStatus"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def find_all(node, name):
    return [n for n in node.iter() if local(n.tag) == name]


def envelope(body):
    return ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="%s" xmlns:m="%s" '
            'xmlns:t="%s"><s:Body>%s</s:Body></s:Envelope>' % (S, M, T, body)).encode()


def message(op, cls="Success", code="NoError", inner=""):
    return ('<m:%sResponseMessage ResponseClass="%s"><m:ResponseCode>%s</m:ResponseCode>%s'
            '</m:%sResponseMessage>' % (op, cls, code, inner, op))


def answer(op, messages):
    return envelope('<m:%sResponse><m:ResponseMessages>%s</m:ResponseMessages></m:%sResponse>'
                    % (op, "".join(messages), op))


def item_xml(it, full):
    x = '<t:CalendarItem><t:ItemId Id="%s" ChangeKey="%s"/>' % (
        escape(it["id"], {'"': "&quot;"}), escape(it["changeKey"], {'"': "&quot;"}))
    if full:
        x += "<t:Subject>%s</t:Subject>" % escape(it.get("subject", ""))
        x += '<t:Body BodyType="Text">%s</t:Body>' % escape(it.get("body", ""))
        x += ("<t:ExtendedProperty><t:ExtendedFieldURI DistinguishedPropertySetId=\"PublicStrings\""
              " PropertyName=\"%s\" PropertyType=\"String\"/><t:Value>%s</t:Value>"
              "</t:ExtendedProperty>" % (CHECK_IN, escape(str(it.get("checkIn", "0")))))
        x += "<t:Start>%s</t:Start><t:End>%s</t:End>" % (escape(it["start"]), escape(it["end"]))
        x += "<t:IsAllDayEvent>%s</t:IsAllDayEvent>" % ("true" if it.get("allDay") else "false")
        x += "<t:LegacyFreeBusyStatus>Busy</t:LegacyFreeBusyStatus>"
        x += "<t:Location>%s</t:Location>" % escape(it.get("location", ""))
        x += ("<t:Organizer><t:Mailbox><t:Name>%s</t:Name><t:EmailAddress>%s</t:EmailAddress>"
              "</t:Mailbox></t:Organizer>" % (escape(it.get("organizerName", "")),
                                              escape(it.get("organizerEmail", ""))))
    return x + "</t:CalendarItem>"


class State:
    def __init__(self, script):
        self.lock = threading.Lock()
        self.script = script
        self.items = [dict(i) for i in script.get("items", [])]
        self.faults = {k: list(v) for k, v in script.get("faults", {}).items()}
        self.next_id = 1
        self.google = json.loads(json.dumps(script.get("google", {})))

    def fault(self, op):
        with self.lock:
            q = self.faults.get(op) or []
            return q.pop(0) if q else None

    def find(self, item_id):
        for it in self.items:
            if it["id"] == item_id:
                return it
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def auth(self):
        st = self.server.state.script
        h = self.headers.get("Authorization", "")
        scheme, _, cred = h.partition(" ")
        ok = False
        if scheme == "Basic":
            try:
                user, _, pw = base64.b64decode(cred).decode().partition(":")
                ok = user == st.get("user") and pw == st.get("password")
            except Exception:
                ok = False
        elif scheme == "Bearer":
            ok = cred == st.get("token")
        return scheme, ok

    def record(self, op, scheme, ok, body):
        rec = {"method": self.command, "path": self.path, "op": op, "auth": scheme,
               "auth_ok": ok, "body": body}
        with self.server.state.lock:
            with open(os.path.join(self.server.dir, "requests.jsonl"), "a") as f:
                f.write(json.dumps(rec) + "\n")

    def do_GET(self):
        self.google()

    def do_PUT(self):
        self.google()

    def do_PATCH(self):
        self.google()

    def do_DELETE(self):
        self.google()

    def send_json(self, code, value):
        body = json.dumps(value).encode() if value is not None else b""
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def google(self, raw=None):
        if raw is None:
            n = int(self.headers.get("Content-Length", "0") or 0)
            raw = self.rfile.read(n).decode("utf-8", "replace")
        scheme, ok = self.auth()
        url = urllib.parse.urlsplit(self.path)
        parts = [urllib.parse.unquote(p) for p in url.path.strip("/").split("/")]
        query = urllib.parse.parse_qs(url.query)
        if parts[:1] == ["batch"]:
            op = "batch"
        elif parts[:4] == ["calendar", "v3", "users", "me"]:
            op = "calendarList"
        elif len(parts) == 5:
            op = {"GET": "events.list", "POST": "events.insert"}.get(self.command, "?")
        else:
            op = {"PUT": "events.update", "PATCH": "events.patch",
                  "DELETE": "events.delete"}.get(self.command, "?")
        self.record(op, scheme, ok, raw)
        st = self.server.state
        if scheme != "Bearer" or not ok:
            return self.send_json(401, {"error": {"code": 401}})
        fault = st.fault(op)
        if fault == "never":
            go = os.path.join(self.server.dir, "go")
            while not os.path.exists(go):
                time.sleep(0.01)
            return self.send_json(500, {})
        if fault in ("401", "500"):
            return self.send_json(int(fault), {"error": {"code": int(fault)}})
        with st.lock:
            code, value = self.google_op(op, parts, query, raw, st)
        if isinstance(value, bytes):
            self.send_response(code)
            self.send_header("Content-Type", "multipart/mixed; boundary=batch_answer")
            self.send_header("Content-Length", str(len(value)))
            self.end_headers()
            self.wfile.write(value)
            self.wfile.flush()
            return None
        return self.send_json(code, value)

    def google_op(self, op, parts, query, raw, st):
        g = st.google
        if op == "calendarList":
            pages = g.get("calendarPages", [[]])
            i = int(query.get("pageToken", ["0"])[0] or 0) if query.get("pageToken") else 0
            if i >= len(pages):
                return 400, {"error": {"code": 400}}
            ans = {"items": pages[i]}
            if i + 1 < len(pages):
                ans["nextPageToken"] = str(i + 1)
            return 200, ans
        if op == "batch":
            out = b""
            for part in raw.split("--batch_calendar_wire"):
                if "PATCH " not in part:
                    continue
                line = part[part.index("PATCH "):].split("\r\n", 1)[0]
                path = [urllib.parse.unquote(p) for p in line.split(" ")[1].strip("/").split("/")]
                body = part.split("\r\n\r\n")[-1].strip()
                code, _ = self.patch(path[3], path[5], json.loads(body), g)
                out += ("--batch_answer\r\nContent-Type: application/http\r\n\r\n"
                        "HTTP/1.1 %d X\r\n\r\n" % code).encode()
            return 200, out + b"--batch_answer--\r\n"
        cal = parts[3]
        events = g.setdefault("events", {}).setdefault(cal, [])
        if op == "events.list":
            return 200, {"items": events}
        if op == "events.insert":
            ev = json.loads(raw)
            ev["id"] = "g-new-%d" % st.next_id
            st.next_id += 1
            events.append(ev)
            return 200, ev
        ev_id = parts[5]
        ev = next((e for e in events if e.get("id") == ev_id), None)
        if ev is None:
            return 404, {"error": {"code": 404}}
        if op == "events.update":
            new = json.loads(raw)
            new["id"] = ev_id
            events[events.index(ev)] = new
            return 200, new
        if op == "events.patch":
            return self.patch(cal, ev_id, json.loads(raw), g)
        if op == "events.delete":
            events.remove(ev)
            return 204, None
        return 400, {}

    def patch(self, cal, ev_id, change, g):
        events = g.setdefault("events", {}).setdefault(cal, [])
        ev = next((e for e in events if e.get("id") == ev_id), None)
        if ev is None:
            return 404, {"error": {"code": 404}}
        shared = change.get("extendedProperties", {}).get("shared", {})
        ev.setdefault("extendedProperties", {}).setdefault("shared", {}).update(shared)
        return 200, ev

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(n).decode("utf-8", "replace")
        if self.path.startswith("/calendar/v3") or self.path.startswith("/batch"):
            return self.google(raw)
        scheme, ok = self.auth()
        op = ""
        try:
            root = ET.fromstring(raw)
            body = [n for n in root.iter() if local(n.tag) == "Body"][0]
            first = list(body)
            op = local(first[0].tag) if first else ""
            req = first[0] if first else None
        except Exception:
            req = None
        self.record(op, scheme, ok, raw)
        st = self.server.state
        if not scheme:
            offered = [("WWW-Authenticate", s) for s in st.script.get("auth", ["Basic"])]
            return self.send(401, b"", offered)
        if not ok:
            return self.send(401)
        fault = st.fault(op)
        if fault == "never":
            go = os.path.join(self.server.dir, "go")
            while not os.path.exists(go):
                time.sleep(0.01)
            return self.send(500)
        if fault == "401":
            return self.send(401)
        if fault == "500":
            return self.send(500, b"<error/>")
        if fault == "version":
            return self.send(500, answer(op, [message(op, "Error", "ErrorInvalidServerVersion")]))
        if req is None:
            return self.send(400)
        with st.lock:
            self.send(200, self.answer_op(op, req, st))

    def answer_op(self, op, req, st):
        if op == "FindItem":
            items = "".join(item_xml(i, False) for i in st.items)
            return answer(op, [message(op, inner='<m:RootFolder TotalItemsInView="%d" '
                                       'IncludesLastItemInRange="true"><t:Items>%s</t:Items>'
                                       '</m:RootFolder>' % (len(st.items), items))])
        if op == "GetItem":
            msgs = []
            for ref in find_all(req, "ItemId"):
                it = st.find(ref.get("Id"))
                if it is None:
                    msgs.append(message(op, "Error", "ErrorItemNotFound"))
                else:
                    msgs.append(message(op, inner="<m:Items>%s</m:Items>" % item_xml(it, True)))
            return answer(op, msgs)
        if op == "CreateItem":
            ci = find_all(req, "CalendarItem")[0]
            text = lambda name: "".join(n.text or "" for n in find_all(ci, name)[:1])
            it = {"id": "new-%d" % st.next_id, "changeKey": "ck-1", "subject": text("Subject"),
                  "body": text("Body"), "start": text("Start"), "end": text("End"),
                  "checkIn": text("Value") or "0", "location": "",
                  "attendees": [n.text for n in find_all(ci, "EmailAddress")]}
            st.next_id += 1
            st.items.append(it)
            return answer(op, [message(op, inner="<m:Items>%s</m:Items>" % item_xml(it, False))])
        if op == "UpdateItem":
            msgs = []
            for ch in find_all(req, "ItemChange"):
                ref = find_all(ch, "ItemId")[0]
                it = st.find(ref.get("Id"))
                if it is None or it["changeKey"] != ref.get("ChangeKey"):
                    msgs.append(message(op, "Error", "ErrorIrresolvableConflict"))
                    continue
                it["checkIn"] = "".join(n.text or "" for n in find_all(ch, "Value")[:1])
                it["changeKey"] = "ck-%d" % (int(it["changeKey"].rsplit("-", 1)[-1] or 0) + 1
                                             if it["changeKey"].rsplit("-", 1)[-1].isdigit() else 2)
                msgs.append(message(op, inner="<m:Items>%s</m:Items>" % item_xml(it, False)))
            return answer(op, msgs)
        if op == "DeleteItem":
            refs = find_all(req, "ItemId") + find_all(req, "RecurringMasterItemId")
            ref = refs[0]
            item_id = ref.get("Id") or ref.get("OccurrenceId")
            it = st.find(item_id)
            if it is None or it["changeKey"] != ref.get("ChangeKey"):
                return answer(op, [message(op, "Error", "ErrorItemNotFound")])
            st.items.remove(it)
            return answer(op, [message(op)])
        return answer(op, [message(op, "Error", "ErrorInvalidRequest")])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--script", required=True)
    a = ap.parse_args()
    with open(a.script) as f:
        script = json.load(f)
    server = Server(("127.0.0.1", 0), Handler)
    server.dir = a.dir
    server.state = State(script)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
