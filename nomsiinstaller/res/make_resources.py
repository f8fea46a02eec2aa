#!/usr/bin/python3
"""Draws the installer's icons and writes them as the C++ arrays of the executable's resources.

usage: make_resources.py OUTPUT.cc

Icon groups 201 (the window's large icon) and 207 (its small icon), each with 16, 32 and 48
pixel images: 32-bit colour with alpha and the 1-bit mask, as RT_ICON and RT_GROUP_ICON
resources hold them. The string table (RT_STRING) and the language resources (type "LANGXML",
1001-1003) come from texts.py beside this script. The windows' skins (type "XML", 9001 and 9002)
are the files in skins/; the pictures of type "ROOMSIMGRES" are drawn here as PNG files.
"""
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texts  # noqa: E402

RT_ICON = 3
RT_STRING = 6
RT_GROUP_ICON = 14
SIZES = (16, 32, 48)
# Icon group id: (background top, background bottom, mark) as RGB.
GROUPS = {
    201: ((0x2B, 0x7F, 0xE0), (0x13, 0x4F, 0xA8), (0xFF, 0xFF, 0xFF)),
    207: ((0x1E, 0x9E, 0x8C), (0x0F, 0x66, 0x5A), (0xFF, 0xFF, 0xFF)),
}


def inside_rounded(x, y, n, r):
    """Whether the point lies in an n x n square with corners of radius r."""
    cx = min(max(x, r), n - r)
    cy = min(max(y, r), n - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_mark(x, y, n):
    """A down arrow over a tray: the installer's mark, in units of the icon's size."""
    u, v = x / n, y / n
    if 0.43 <= u <= 0.57 and 0.18 <= v <= 0.50:  # the arrow's shaft
        return True
    if 0.50 <= v <= 0.68 and abs(u - 0.5) <= (0.68 - v) * 1.2:  # its head
        return True
    if 0.74 <= v <= 0.82 and 0.22 <= u <= 0.78:  # the tray
        return True
    return False


def draw(n, top, bottom, mark):
    """Rows top-down of (r, g, b, a), four by four samples per pixel."""
    rows = []
    radius = n * 0.2
    for py in range(n):
        row = []
        t = py / max(n - 1, 1)
        bg = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        for px in range(n):
            cover = marked = 0
            for sy in range(4):
                for sx in range(4):
                    x, y = px + (sx + 0.5) / 4, py + (sy + 0.5) / 4
                    if inside_rounded(x, y, n, radius):
                        cover += 1
                        if inside_mark(x, y, n):
                            marked += 1
            if cover == 0:
                row.append((0, 0, 0, 0))
                continue
            f = marked / cover
            rgb = tuple(round(bg[i] + (mark[i] - bg[i]) * f) for i in range(3))
            row.append(rgb + (round(255 * cover / 16),))
        rows.append(row)
    return rows


def icon_image(rows):
    """An RT_ICON resource: BITMAPINFOHEADER, BGRA rows bottom-up, mask rows bottom-up."""
    n = len(rows)
    mask_row = ((n + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def png(rows):
    """A PNG file of RGBA rows (8 bits a channel, no interlace)."""
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def box(w, h, fill, border):
    """A w x h picture with a one-pixel border."""
    return [[border if x in (0, w - 1) or y in (0, h - 1) else fill for x in range(w)] for y in range(h)]


def checkbox(checked):
    """14 x 14: an empty box, or a blue one with a white tick."""
    if not checked:
        return box(14, 14, (255, 255, 255, 255), (0x33, 0x33, 0x33, 255))
    rows = box(14, 14, (0x00, 0x78, 0xD7, 255), (0x00, 0x5A, 0x9E, 255))
    tick = [(3, 7), (4, 8), (5, 9), (6, 8), (7, 7), (8, 6), (9, 5), (10, 4)]
    for x, y in tick:
        for dy in (0, 1):
            rows[y + dy][x] = (255, 255, 255, 255)
    return rows


def button_strip():
    """297 x 23: three 99-pixel states (normal, hot, pushed) with a grey frame."""
    states = ((0xFD, 0xFD, 0xFD), (0xE5, 0xF1, 0xFB), (0xCC, 0xE4, 0xF7))
    frames = ((0xAD, 0xAD, 0xAD), (0x00, 0x78, 0xD7), (0x00, 0x54, 0x99))
    rows = [[None] * 297 for _ in range(23)]
    for i, (fill, frame) in enumerate(zip(states, frames)):
        part = box(99, 23, fill + (255,), frame + (255,))
        for y in range(23):
            rows[y][i * 99:(i + 1) * 99] = part[y]
    return rows


def logo():
    """223 x 24: the product's mark, three rounded blocks and a bar, on transparent ground."""
    rows = [[(0, 0, 0, 0)] * 223 for _ in range(24)]
    for x in range(223):
        for y in range(24):
            if x < 24 and inside_rounded(x + 0.5, y + 0.5, 24, 5):
                rows[y][x] = (0x2B, 0x7F, 0xE0, 255)
            elif 32 <= x < 223 and 9 <= y < 15:
                rows[y][x] = (0x74, 0x74, 0x86, 255)
    return rows


IMAGES = {
    "CHECKBOX_UNCHECKED.PNG": lambda: checkbox(False),
    "CHECKBOX_CHECKED.PNG": lambda: checkbox(True),
    "ORVAROOMS_LOGO.PNG": logo,
    "WHITEBTNBK.PNG": button_strip,
    "PROGRESSBAR_BK.PNG": lambda: box(20, 20, (0xE6, 0xE6, 0xE6, 255), (0xBC, 0xBC, 0xBC, 255)),
}
SKINS = {9001: "gdpr_confirm.xml", 9002: "installer_window.xml"}


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    resources = []  # (type, id, bytes)
    next_image = 1
    for group, (top, bottom, mark) in GROUPS.items():
        entries = b""
        for n in SIZES:
            image = icon_image(draw(n, top, bottom, mark))
            resources.append((RT_ICON, next_image, image))
            entries += struct.pack("<BBBBHHIH", n % 256, n % 256, 0, 0, 1, 32, len(image), next_image)
            next_image += 1
        resources.append((RT_GROUP_ICON, group, struct.pack("<HHH", 0, 1, len(SIZES)) + entries))
    for block, data in sorted(texts.string_table().items()):
        resources.append((RT_STRING, block, data))
    for rid in sorted(texts.LANGUAGES):
        resources.append(('L"LANGXML"', rid, texts.langxml(rid)))
    here = os.path.dirname(os.path.abspath(__file__))
    for rid, name in sorted(SKINS.items()):
        with open(os.path.join(here, "skins", name), "rb") as f:
            resources.append(('L"XML"', rid, f.read()))
    for name, draw_image in sorted(IMAGES.items()):
        resources.append(('L"ROOMSIMGRES"', 'L"%s"' % name, png(draw_image())))

    out = ["// Generated by nomsiinstaller/res/make_resources.py: the installer's icons and texts. Do not edit.",
           '#include "nomsiinstaller/res/resources.h"', "", "namespace installer {", "namespace {", ""]
    for i, (_, _, data) in enumerate(resources):
        out.append("const uint8_t kData%d[] = {" % i)
        for at in range(0, len(data), 24):
            out.append("    " + ", ".join("0x%02x" % b for b in data[at:at + 24]) + ",")
        out.append("};")
    out += ["", "const plat::winsys::resource_t kResources[] = {"]
    for i, (kind, rid, data) in enumerate(resources):
        out.append("    {%s, %s, kData%d, %d}," % (kind, rid, i, len(data)))
    out += ["};", "", "}  // namespace", "",
            "const plat::winsys::resource_t* ResourceTable(size_t* count) {",
            "  *count = sizeof(kResources) / sizeof(kResources[0]);",
            "  return kResources;", "}", "", "}  // namespace installer", ""]
    with open(sys.argv[1] + ".part", "w") as f:
        f.write("\n".join(out))
    os.replace(sys.argv[1] + ".part", sys.argv[1])


if __name__ == "__main__":
    main()
