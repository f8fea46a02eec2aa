"""Test peer of the HTTP tunnel suites: the other end of a dual tunnel, written from the wire
format alone, with fixed identifiers and fixed bodies.

  client-dual PORT ORDER GO [POST_PORT]
                                opens the GET and POST halves (ORDER get-first, post-first or
                                together; post-first opens the GET half once the file GO exists,
                                together sends both requests before reading an answer; the POST
                                half goes to POST_PORT when given), sends PING on the POST half
                                and waits for PONG on the GET half
  server-dual PORT READY        accepts the two halves of one client tunnel, answers the GET
                                half and echoes what arrives on the POST half to the GET half
  plain PORT                    a non-HTTP connection: sends PLAIN and waits for it to come back
  unpaired-post PORT SIZE       a POST half alone that sends SIZE bytes; succeeds when the server
                                cuts the connection before taking them all

Exit status 0 on success; a message on standard error otherwise.
"""
import os
import socket
import sys
import time

UUID = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"
SESSION = "11112222-3333-4444-5555-666677778888"
PING = b"ping-from-client:" + bytes(range(256)) * 4
PONG = b"pong-from-server:" + bytes(reversed(range(256))) * 4
PLAIN = b"\x00\x01\x02plain bytes, not HTTP\r\n\r\n"
DEADLINE = 30


def connect(port):
    end = time.monotonic() + DEADLINE
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return s
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.05)


def request(method, path, extra=""):
    return ("%s %s?id=%s&session_id=%s HTTP/1.1\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
            "Connection: keep-alive\r\n%sUser-Agent: Mozilla/5.0 Orva.App\r\n"
            "Cookie: uuid=%s;session-id=%s;HttpOnly;secure\r\n\r\n"
            % (method, path, UUID, SESSION, extra, UUID, SESSION)).encode()


def wait_for_file(path):
    end = time.monotonic() + DEADLINE
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise RuntimeError("no " + path)
        time.sleep(0.01)


def read_until(s, needle, limit=1 << 20):
    buf = b""
    while needle not in buf:
        chunk = s.recv(65536)
        if not chunk:
            raise RuntimeError("closed before %r, got %r" % (needle[:20], buf[:200]))
        buf += chunk
        if len(buf) > limit:
            raise RuntimeError("too much data")
    return buf


def read_header(s):
    buf = read_until(s, b"\r\n\r\n", 8192)
    end = buf.index(b"\r\n\r\n") + 4
    return buf[:end].decode("latin-1"), buf[end:]


def client_dual(port, order, go, post_port):
    get_req = request("GET", "/meeting/__get__")
    post_req = request("POST", "/__post__", "Content-Type: application/octet-stream\r\n"
                       "Content-Length: 2147483647\r\n")
    if order == "get-first":
        g = connect(port)
        g.sendall(get_req)
        # The GET half is answered at once, before its partner exists.
        head, rest = read_header(g)
        p = connect(post_port)
        p.sendall(post_req + PING)
    elif order == "together":
        # Both halves are on their way before either is answered.
        g = connect(port)
        p = connect(post_port)
        g.sendall(get_req)
        p.sendall(post_req + PING)
        head, rest = read_header(g)
    else:
        p = connect(post_port)
        p.sendall(post_req + PING)  # data before the partner: kept for the tunnel
        wait_for_file(go)
        g = connect(port)
        g.sendall(get_req)
        head, rest = read_header(g)
    if not head.startswith("HTTP/1.1 200 OK\r\n") or ("uuid=" + UUID) not in head:
        raise RuntimeError("bad response %r" % head)
    got = rest
    while len(got) < len(PONG):
        chunk = g.recv(65536)
        if not chunk:
            raise RuntimeError("GET half closed after %d bytes" % len(got))
        got += chunk
    if got != PONG:
        raise RuntimeError("wrong bytes on the GET half")
    p.close()
    g.close()


def server_dual(port, ready):
    ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", port))
    ls.listen(4)
    ls.settimeout(DEADLINE)
    open(ready, "w").close()
    halves = {}
    while len(halves) < 2:
        c, _ = ls.accept()
        c.settimeout(DEADLINE)
        head, rest = read_header(c)
        method = head.split(" ", 1)[0]
        cookie = [line for line in head.split("\r\n") if line.startswith("Cookie: ")]
        if not cookie or "uuid=" not in cookie[0] or "session-id=" not in cookie[0]:
            raise RuntimeError("no identifiers in %r" % head)
        if method == "GET":
            c.sendall(b"HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n"
                      b"Content-Type: application/octet-stream\r\n\r\n")
        halves[method] = (c, rest)
    g, _ = halves["GET"]
    p, rest = halves["POST"]
    if rest:
        g.sendall(rest)
    while True:
        chunk = p.recv(65536)
        if not chunk:
            break
        g.sendall(chunk)
    g.close()


def plain(port):
    s = connect(port)
    s.sendall(PLAIN)
    got = b""
    while len(got) < len(PLAIN):
        chunk = s.recv(4096)
        if not chunk:
            raise RuntimeError("closed after %r" % got)
        got += chunk
    if got != PLAIN:
        raise RuntimeError("echo differs: %r" % got)


def unpaired_post(port, size):
    p = connect(port)
    p.sendall(request("POST", "/__post__", "Content-Length: 2147483647\r\n"))
    block = b"u" * 16384
    sent = 0
    try:
        while sent < size:
            p.sendall(block)
            sent += len(block)
        # Everything went out: the server must still cut the connection.
        p.shutdown(socket.SHUT_WR)
        if p.recv(1) != b"":
            raise RuntimeError("server answered an unpaired POST")
    except (BrokenPipeError, ConnectionResetError):
        pass
    # The server closed: reading gives the end (or a reset).
    try:
        while p.recv(65536):
            pass
    except ConnectionResetError:
        pass


def main():
    mode = sys.argv[1]
    port = int(sys.argv[2])
    if mode == "client-dual":
        client_dual(port, sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "",
                    int(sys.argv[5]) if len(sys.argv) > 5 else port)
    elif mode == "server-dual":
        server_dual(port, sys.argv[3])
    elif mode == "plain":
        plain(port)
    elif mode == "unpaired-post":
        unpaired_post(port, int(sys.argv[3]))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # noqa: BLE001 - the test reads the message
        sys.stderr.write("http_peer: %s\n" % e)
        sys.exit(1)
