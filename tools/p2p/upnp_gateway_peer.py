#!/usr/bin/python3
"""A scripted UPnP gateway for the port-mapping tests: SSDP on 239.255.255.250:1900 and the
description and control URL over HTTP.

Usage: upnp_gateway_peer.py --addr A --http-port P --record FILE [--answer-st ST|all]
       [--location-host H] [--internal-port same|other|empty|nofield] [--external X]
       [--service-type T]

Every SSDP datagram is recorded as "SSDP src_addr:src_port hex", every HTTP request as
"HTTP local_addr method path soapaction hex(body)". Only searches whose ST is --answer-st (or
every search with "all") are answered, with a Location on --location-host (default --addr).
The description lists WANIPConnection first in its connection device. "ready" is printed once
both sockets are bound.
"""
import argparse
import http.server
import signal
import socket
import struct
import sys
import threading

IP_SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
PPP_SERVICE = "urn:schemas-upnp-org:service:WANPPPConnection:1"

DESCRIPTION_TEMPLATE = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>lab gateway</friendlyName>
<deviceList>
<device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<deviceList>
<device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList>
<service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service>
<service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:WANPPPConn1</serviceId>
<controlURL>/ctl/PPPConn</controlURL><eventSubURL>/evt/PPPConn</eventSubURL><SCPDURL>/WANPPPCn.xml</SCPDURL></service>
</serviceList>
</device>
</deviceList>
</device>
</deviceList>
</device>
</root>
"""

ENVELOPE = ('<?xml version="1.0"?>\r\n<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>\r\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--addr", required=True)
    ap.add_argument("--http-port", type=int, required=True)
    ap.add_argument("--record", required=True)
    ap.add_argument("--answer-st", default="upnp:rootdevice")
    ap.add_argument("--location-host", default="")
    ap.add_argument("--internal-port", default="same")
    ap.add_argument("--external", default="198.51.100.1")
    ap.add_argument("--service-type", default=IP_SERVICE)
    args = ap.parse_args()
    description = DESCRIPTION_TEMPLATE % (args.service_type, PPP_SERVICE)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    record = open(args.record, "a", buffering=1)
    lock = threading.Lock()

    def log(line):
        with lock:
            record.write(line + "\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def reply(self, body, ctype="text/xml"):
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            log("HTTP %s GET %s - -" % (self.connection.getsockname()[0], self.path))
            self.reply(description)

        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(n)
            action = self.headers.get("SOAPAction", "")
            log("HTTP %s POST %s %s %s" % (self.connection.getsockname()[0], self.path,
                                           action.replace(" ", "%20"), body.hex()))
            name = action.strip('"').split("#")[-1]
            if name == "GetSpecificPortMappingEntry":
                start = body.find(b"<NewExternalPort>") + len(b"<NewExternalPort>")
                port = int(body[start:body.find(b"</NewExternalPort>")])
                mode = args.internal_port
                if mode == "empty":
                    self.reply("")
                    return
                if mode == "other":
                    port += 1
                inner = "" if mode == "nofield" else "<NewInternalPort>%d</NewInternalPort>" % port
                inner += "<NewInternalClient>192.168.77.2</NewInternalClient><NewEnabled>1</NewEnabled>"
                self.reply(ENVELOPE % (name, IP_SERVICE, inner, name))
            elif name == "GetExternalIPAddress":
                inner = "<NewExternalIPAddress>%s</NewExternalIPAddress>" % args.external
                self.reply(ENVELOPE % (name, IP_SERVICE, inner, name))
            else:
                self.reply(ENVELOPE % (name, IP_SERVICE, "", name))

    httpd = http.server.ThreadingHTTPServer(("0.0.0.0", args.http_port), Handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()

    ssdp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ssdp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ssdp.bind(("0.0.0.0", 1900))
    mreq = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(args.addr))
    ssdp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    print("ready", flush=True)
    host = args.location_host or args.addr
    while True:
        data, source = ssdp.recvfrom(4096)
        log("SSDP %s:%d %s" % (source[0], source[1], data.hex()))
        st = ""
        for line in data.decode("latin-1").split("\r\n"):
            if line.upper().startswith("ST:"):
                st = line[3:].strip()
        if args.answer_st != "all" and st != args.answer_st:
            continue
        answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\n"
                  "USN: uuid:lab-gateway::%s\r\nEXT:\r\nLOCATION: http://%s:%d/rootDesc.xml\r\n"
                  "SERVER: lab UPnP/1.0\r\n\r\n" % (st, st, host, args.http_port))
        ssdp.sendto(answer.encode(), source)


if __name__ == "__main__":
    main()
