"""The file lists of the local file caches computed again from a messenger database file with
Python's sqlite3 module: message files (family 10), web files (11) and share rows (12) decoded
from their typed archives, then each list by its rules over all files of the file.

  file_list_reference.py DB MYJID QUERIES

QUERIES: one list a line, TAB-separated: what (session, owned, shared, all), the session or
JID, from time, count, list mode, file types (comma-separated, empty for all). Prints one line a
list: the web file ids of its items in the order listed, space-separated.
"""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from buddy_json_peer import decode  # noqa: E402


def value(field):
    kind, text = field.split(":", 1)
    if kind == "w":
        return bytes.fromhex(text).decode("utf-8")
    return bytes.fromhex(text) if kind == "a" else int(text)


def rows(db, fam):
    cur = db.execute("SELECT data FROM rec WHERE fam = ? ORDER BY seq", (fam,))
    return [[value(f) for f in decode(bytes(r[0]))] for r in cur]


def type_of_extension(ext):
    ext = ext.lower()
    return {"jpg": 1, "jpeg": 1, "png": 4, "gif": 5}.get(ext, 100)


class Files:
    def __init__(self, path, me):
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        self.me = me
        self.shares = {}
        for r in rows(db, 12):
            self.shares.setdefault(r[0], []).append((r[1], r[2]))
        self.web = {}
        for r in rows(db, 11):
            self.web[r[2]] = dict(origin=2, key=r[2], web=r[2], name=r[0], size=r[3], ts=r[4], owner=r[6],
                                  kind=r[8], type=type_of_extension(r[1]), session="")
        self.msg = {}  # session -> key -> file
        for r in rows(db, 10):
            f = dict(origin=1, key=r[14], web=r[15], name=r[0], size=r[5], ts=r[13], owner=r[17], kind=0,
                     type=r[1], session=r[9])
            self.msg.setdefault(r[9], {})[r[14]] = f
        # Messages with their encrypted payload: flags 0x2 and a cipher text (the extension
        # items, seven fields each, come before the end-to-end part).
        self.sealed = set()
        for mid, data in db.execute("SELECT mid, data FROM msg"):
            f = [value(x) for x in decode(bytes(data))]
            e2e = 17 + 7 * f[16]
            if f[13] & 0x2 and f[e2e + 1] != "":
                self.sealed.add(mid)
        db.close()

    def all_msg(self):
        return [f for s in sorted(self.msg) for f in self.msg[s].values()]

    def sort_rank(self, f):
        # The data model gives every file with a web file id a share info, with no actions when
        # the file has no share rows: such a file is listed after every file with a share, and
        # the file with a share by its earliest one. (Every generated file has a web file id.)
        acts = self.shares.get(f["web"])
        return (0, -min(t for _, t in acts)) if acts else (1, 0)

    def newest(self, files, key="key"):
        byKey = sorted(files, key=lambda f: f[key])
        return sorted(byKey, key=self.sort_rank)

    def hidden(self, f, mode):
        acts = self.shares.get(f["web"], [])
        return mode == 2 and len(acts) == 1 and f["owner"] == self.me and acts[0][0] == self.me

    @staticmethod
    def listable(f):
        return f["name"] != "" and f["size"] != 0

    @staticmethod
    def kind_ok(f):
        return f["origin"] != 2 or (f["kind"] & 3) != 0

    def merged_with(self, webs):
        out = {f["key"]: f for f in self.all_msg() if f["web"] not in webs}
        out.update({f["key"]: f for f in webs.values()})
        return out

    def items(self, files, mode):
        return [f["web"] for f in sorted(files, key=lambda f: f["key"]) if f["web"] and not self.hidden(f, mode)]

    def top(self, files, match, limit):
        # The lists leave out files of encrypted messages, which still count for the caches.
        return [f for f in self.newest(files)
                if match(f) and not (f["origin"] == 1 and f["key"] in self.sealed)][:limit]

    def session(self, sid, frm, count, mode, types):
        group = "@conference" in sid
        notes = sid == self.me

        def match(f):
            if not self.listable(f) or (types and f["type"] not in types):
                return False
            if f["origin"] == 1:
                return f["session"] == sid and f["ts"] <= frm
            acts = self.shares.get(f["web"])
            if not self.kind_ok(f) or not acts:
                return False
            if notes:
                return f["owner"] == self.me and len(acts) == 1 and acts[0][0] == self.me
            return any(s == sid and t <= frm for s, t in acts)

        merged = self.merged_with(self.web if group else {})
        # The caches answer once they hold `count` matching files.
        if sum(1 for f in merged.values() if match(f)) >= count and merged:
            return self.items(self.top(merged.values(), match, count + 1), mode)
        r = self.top(self.web.values() if notes else self.msg.get(sid, {}).values(), match, count + 1)
        s = self.top(self.web.values(), match, count + 1) if group else []
        sweb = {f["web"] for f in s}
        both = [f for f in r if f["web"] not in sweb] + s
        return self.items(self.top(both, match, count + 1), mode)

    def owned(self, jid, frm, count, mode, types):
        def match(f):
            return (self.listable(f) and f["owner"] == jid and (not types or f["type"] in types)
                    and self.kind_ok(f) and f["ts"] <= frm)
        return self.items(self.top(self.web.values(), match, count), mode)

    def shared_files(self, jid, frm, count, types):
        def match(f):
            return (self.listable(f) and f["ts"] <= frm and (not types or f["type"] in types) and self.kind_ok(f)
                    and (f["owner"] == "" or f["owner"] != jid))
        if count == 0:
            return []
        merged = self.merged_with(self.web)
        if sum(1 for f in merged.values() if match(f)) >= count:
            return self.top(merged.values(), match, count)
        r = [f for s in sorted(self.msg) for f in self.top(self.msg[s].values(), match, count)]
        s = self.top(self.web.values(), match, count)
        sweb = {f["web"] for f in s}
        return self.top([f for f in r if f["web"] not in sweb] + s, match, count)

    def shared(self, jid, frm, count, mode, types):
        return self.items(self.shared_files(jid, frm, count, types), mode)

    def probe(self, web):
        if web in self.web:
            return self.web[web]
        for s in sorted(self.msg):
            for k in sorted(self.msg[s]):
                if self.msg[s][k]["web"] == web:
                    return self.msg[s][k]
        return None

    def all(self, frm, count, mode, types):
        ids = self.shared(self.me, frm, count, mode, types) + self.owned(self.me, frm, count, mode, types)
        by_id = {}
        for i in ids:
            f = self.probe(i)
            if f is not None:
                by_id.setdefault(f["web"], f)
        ordered = self.newest(by_id.values(), "web")
        return [f["web"] for f in ordered if not self.hidden(f, mode)][:count]


def main(argv):
    files = Files(argv[1], argv[2])
    with open(argv[3], "r", encoding="utf-8") as q:
        for line in q.read().splitlines():
            what, who, frm, count, mode, types = line.split("\t")
            types = {int(t) for t in types.split(",") if t}
            args = (int(frm), int(count), int(mode), types)
            if what == "session":
                out = files.session(who, *args)
            elif what == "owned":
                out = files.owned(who, *args)
            elif what == "shared":
                out = files.shared(who, *args)
            else:
                out = files.all(*args)
            print(" ".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
