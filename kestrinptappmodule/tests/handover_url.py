# Reads the hand-over probe's output file and prints the action URL as Python's own URL parser
# sees it: "path <path>" and one "<key>=<value>" line per parameter, in order.
import sys
import urllib.parse

with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        if line.startswith("url "):
            url = line[4:].rstrip("\n")
            break
    else:
        sys.exit("no url line")
parts = urllib.parse.urlsplit(url)
print("scheme " + parts.scheme)
print("path " + parts.path)
for key, value in urllib.parse.parse_qsl(parts.query, keep_blank_values=True, strict_parsing=True):
    print(key + "=" + value)
