#!/usr/bin/python3
"""An independent reader of Skylent's hand-off sections, written from their layout alone.

  skylent_reader.py picture FILE [L,T,W,H]
                                   the picture header's fields and the SHA-256 of the pixels
                                   (whole frame, and the shared region that the device-info
                                   block 200 gave, when given) as JSON
  skylent_reader.py sound FILE     takes the waiting chunks out of the sound ring as a room does
                                   (state-1 slot at the read offset copied, set to 0, read offset
                                   advanced with the wrap) and prints their count, offsets and
                                   the SHA-256 of their bytes as JSON

FILE is the section's file. Every field is checked; a section that breaks the layout ends with
exit code 1 and a reason on stderr.
"""
import hashlib
import json
import mmap
import struct
import sys


def fail(why):
    sys.stderr.write("skylent_reader: %s\n" % why)
    sys.exit(1)


def picture(path, region=None):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 136:
        fail("section smaller than the header")
    total, kind = struct.unpack_from("<IH", data, 0)
    device = struct.unpack_from("<4i", data, 6)
    bmp_size, sw, sh, planes, bits, compression, image_size = struct.unpack_from("<IiiHHII", data, 26)
    sequence = struct.unpack_from("<I", data, 80)[0]
    r104 = struct.unpack_from("<4i", data, 104)
    r120 = struct.unpack_from("<4i", data, 120)
    if kind != 201 or bmp_size != 40 or compression != 100:
        fail("not an I420 picture block")
    width, height = device[2] - device[0], device[3] - device[1]
    if width <= 0 or height <= 0 or image_size != width * height * 2 or total != 137 + image_size:
        fail("sizes do not agree")
    pixels = width * height * 3 // 2
    if 136 + pixels > len(data):
        fail("pixels pass the section's end")
    frame = data[136:136 + pixels]
    if region:
        left, top, w, h = (int(x) for x in region.split(","))
        right, bottom = left + w, top + h
    else:
        left, top, right, bottom = 0, 0, width, height
    left, top = min(max(0, left), width), min(max(0, top), height)
    right, bottom = min(max(left, right), width), min(max(top, bottom), height)
    left, top, right, bottom = left & ~1, top & ~1, right & ~1, bottom & ~1
    if right <= left or bottom <= top:
        left, top, right, bottom = 0, 0, width & ~1, height & ~1
    cw, ch = right - left, bottom - top
    y = frame[:width * height]
    u = frame[width * height:width * height + (width // 2) * (height // 2)]
    v = frame[width * height + (width // 2) * (height // 2):]
    out = bytearray()
    for row in range(top, bottom):
        out += y[row * width + left:row * width + right]
    for plane in (u, v):
        for row in range(top // 2, bottom // 2):
            base = row * (width // 2)
            out += plane[base + left // 2:base + right // 2]
    print(json.dumps({
        "total": total, "type": kind, "device": list(device), "shared_width": sw, "shared_height": sh,
        "planes": planes, "bits": bits, "compression": compression, "image_size": image_size,
        "sequence": sequence, "rect104": list(r104), "rect120": list(r120),
        "frame_sha256": hashlib.sha256(frame).hexdigest(),
        "crop": [cw, ch], "crop_sha256": hashlib.sha256(bytes(out)).hexdigest(),
    }))


def sound(path):
    with open(path, "r+b") as f:
        m = mmap.mmap(f.fileno(), 0)
        size = len(m)
        write_at, read_at, duration, first = struct.unpack_from("<4I", m, 0)
        if first == 0:
            print(json.dumps({"chunks": 0, "offsets": [], "sha256": hashlib.sha256(b"").hexdigest()}))
            return
        if first != 16:
            fail("first slot is not at 16")
        pcm = bytearray()
        offsets = []
        while True:
            read_at = struct.unpack_from("<I", m, 4)[0]
            if read_at < first or read_at + 2048 > size or (read_at - first) % 2048:
                fail("read offset out of the ring")
            state = struct.unpack_from("<H", m, read_at + 18)[0]
            if state != 1:
                break
            block, kind = struct.unpack_from("<IH", m, read_at + 24)
            if kind != 204 or block < 31 or block - 31 > 2048 - 54:
                fail("slot does not hold a sound block")
            length = block - 31
            pcm += m[read_at + 54:read_at + 54 + length]
            offsets.append(read_at)
            struct.pack_into("<H", m, read_at + 18, 0)
            nxt = read_at + 2048
            if nxt > size - 2048:
                nxt = first
            struct.pack_into("<I", m, 4, nxt)
        m.close()
    print(json.dumps({"chunks": len(offsets), "offsets": offsets, "write_offset": write_at,
                      "duration": duration, "sha256": hashlib.sha256(bytes(pcm)).hexdigest()}))


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("picture", "sound"):
        fail("usage: skylent_reader.py picture FILE [L,T,W,H] | sound FILE")
    if sys.argv[1] == "picture":
        picture(sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None)
    else:
        sound(sys.argv[2])


if __name__ == "__main__":
    main()
