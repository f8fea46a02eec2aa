"""Reads message-service stanzas the way the history adaptor is meant to.

track FILE: FILE holds a JSON list of stanza texts; prints a JSON list with, per stanza, null
when it is not well-formed XML, else [id, t]: the root's "id" attribute and the "t" attribute of
the root's first child element whose local name is "qmext" (empty texts when absent).

decorated FILE: FILE holds one history stanza; prints its tag, its four attributes and the id of
the message inside it as JSON.
"""
import json
import sys
import xml.etree.ElementTree as ET


def local(tag):
    return tag.rsplit('}', 1)[-1]


def track(text):
    try:
        root = ET.fromstring(text)
    except ET.ParseError:
        return None
    t = ''
    for child in root:
        if isinstance(child.tag, str) and local(child.tag) == 'qmext':
            t = child.get('t', '')
            break
    return [root.get('id', ''), t]


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding='utf-8') as f:
        data = f.read()
    if mode == 'track':
        print(json.dumps([track(s) for s in json.loads(data)]))
    elif mode == 'decorated':
        root = ET.fromstring(data)
        inner = list(root)
        print(json.dumps({
            'tag': root.tag,
            'last': root.get('last'),
            'value': root.get('value'),
            'type': root.get('type'),
            'id': root.get('id'),
            'inner': [local(c.tag) for c in inner],
            'inner_id': inner[0].get('id') if inner else None,
        }))


if __name__ == '__main__':
    main()
