#!/usr/bin/python3
"""Checks that the platform seam exists once: only its own library defines plat:: code or data.

Usage: check_one_seam.py NM BUILD_DIR PLATFORM_LIBRARY_FILE_NAME
Every linked ELF file under BUILD_DIR (programs and shared objects; object files and archives are
not linked outputs) other than the platform library is read with nm. A plat:: symbol defined there
as code or data, global or local, is a private copy of the seam: its process-wide state (the test
clock, hooks, registrations, the thread's last error) would split. Weak and unique definitions
are fine - the dynamic linker merges them with every other copy in the process (inline functions
of the seam's headers and their static locals) - and so is code in an anonymous namespace of
plat:: that a test program keeps for itself, and test fixtures kept in a plat::...::fixtures
namespace beside the interface they serve (they are test code, never part of the seam). A program's own local copy of an inline function is
plain code (the linker keeps a program's unexported weak code local); its state would still show
as data.
"""
import concurrent.futures
import os
import subprocess
import sys

COPY_TYPES = set("TtDdBb")
PROGRAM_COPY_TYPES = set("TDdBb")


def linked_elf_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.endswith(".dir")]  # object folders
        for name in files:
            if name.endswith((".o", ".a")):
                continue
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def main():
    nm, root, platform_name = sys.argv[1], sys.argv[2], sys.argv[3]
    checked, found_platform, failures = 0, False, []
    paths = []
    for path in sorted(linked_elf_files(root)):
        if os.path.basename(path) == platform_name:
            found_platform = True
        else:
            paths.append(path)

    cxxfilt = os.path.join(os.path.dirname(nm), "c++filt")
    if not os.path.exists(cxxfilt):
        cxxfilt = "c++filt"

    def symbols(path):
        # Demangling every symbol of a test program was half the time: only the names that can
        # be in plat:: (their mangled form holds "4plat") are demangled, in one c++filt run.
        raw = subprocess.run([nm, "--defined-only", path], capture_output=True,
                             text=True).stdout
        picked = [line.split(None, 2) for line in raw.splitlines() if "4plat" in line]
        picked = [parts for parts in picked if len(parts) == 3]
        if not picked:
            return ""
        names = subprocess.run([cxxfilt], input="\n".join(p[2] for p in picked),
                               capture_output=True, text=True).stdout.splitlines()
        return "\n".join(f"{a} {t} {n}" for (a, t, _), n in zip(picked, names))

    # The test programs are hundreds of megabytes each: reading them is most of the time, so a
    # few run side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        outputs = pool.map(symbols, paths)
        results = list(zip(paths, outputs))
    for path, out in results:
        checked += 1
        name = os.path.basename(path)
        types = COPY_TYPES if name.endswith(".so") or ".so." in name else PROGRAM_COPY_TYPES
        copies = []
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) != 3 or parts[1] not in types:
                continue
            name = parts[2]
            if (name.startswith("plat::") and "(anonymous namespace)" not in name
                    and "::fixtures::" not in name.split("(")[0]):
                copies.append(f"{parts[1]} {name}")
        if copies:
            failures.append((os.path.relpath(path, root), copies))
    if not found_platform:
        print(f"{platform_name} was not found under {root}")
        return 1
    for path, copies in failures:
        print(f"{path}: {len(copies)} plat:: definitions of its own, e.g.")
        for c in copies[:5]:
            print(f"    {c}")
    print(f"{checked} linked files checked, {len(failures)} with a private copy of the seam")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
