"""Reads invitation result documents back with the standard library's XML parser.

Input file: one document per line, as the hex of its UTF-8 bytes. For each document prints one
line: its elements in document order joined by ";", each as
hex(tag) ":" hex(name)=hex(value) pairs joined by "," ":" hex(text), the text being the
element's own text ("" when it has none). A document the parser refuses prints
"error: " and the parser's message. The exit status is 0 when every document parsed.
"""
import sys
import xml.etree.ElementTree as ET


def hx(text):
    return text.encode("utf-8").hex()


def describe(root):
    out = []
    for el in root.iter():
        attrs = ",".join("%s=%s" % (hx(k), hx(v)) for k, v in el.attrib.items())
        out.append("%s:%s:%s" % (hx(el.tag), attrs, hx(el.text or "")))
    return ";".join(out)


def main(path):
    status = 0
    with open(path, "r", encoding="ascii") as f:
        for line in f.read().splitlines():
            try:
                root = ET.fromstring(bytes.fromhex(line))
                print(describe(root))
            except ET.ParseError as e:
                print("error: %s" % e)
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
