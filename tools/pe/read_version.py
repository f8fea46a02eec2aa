#!/usr/bin/python3
"""Prints the product version of a PE image's fixed version information as "a.b.c.d", or
"none" when it has none; a second reader beside the C++ one for the tests.

usage: read_version.py IMAGE
"""
# requires-python-module: pefile
import sys

import pefile


def main():
    pe = pefile.PE(sys.argv[1], fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    infos = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not infos:
        print("none")
        return 0
    fixed = infos[0]
    ms, ls = fixed.ProductVersionMS, fixed.ProductVersionLS
    print("%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
    return 0


if __name__ == "__main__":
    sys.exit(main())
