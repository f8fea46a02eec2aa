#!/usr/bin/python3
"""Checks that every dependency the tree names is provided by a package of packages.txt.

Looked for in CMakeLists.txt and *.cmake files:
  find_package(Name ...)                      -> cmake:Name
  pkg_check_modules(VAR [flags] mod [mod...])  -> pkg:mod (version suffixes dropped)
  tqn_require_program(VAR prog)                -> prog:prog
and in Python test peers under tools/ and tests: `# requires-python-module: name` lines -> py:name.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILTIN_CMAKE = {"Threads", "Python3"}  # CMake's own modules, no package needed
SKIP_DIRS = {"build", ".git", "__pycache__"}


def provided():
    out = set()
    with open(os.path.join(ROOT, "tools/deps/packages.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if len(line) >= 2:
                out.update(line[2:])
    return out


def strip_comments(text):
    return "\n".join(l.split("#", 1)[0] for l in text.splitlines())


def needs():
    found = []
    pkg_flags = {"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                 "NO_CMAKE_ENVIRONMENT_PATH"}
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS]
        for fn in filenames:
            path = os.path.join(dirpath, fn)
            rel = os.path.relpath(path, ROOT)
            if fn == "CMakeLists.txt" or fn.endswith(".cmake"):
                text = strip_comments(open(path, encoding="utf-8").read())
                for m in re.finditer(r"find_package\(\s*(\w+)", text):
                    if m.group(1) not in BUILTIN_CMAKE:
                        found.append(("cmake:" + m.group(1), rel))
                for m in re.finditer(r"pkg_check_modules\(([^)]*)\)", text):
                    words = m.group(1).split()[1:]
                    for w in words:
                        if w in pkg_flags:
                            continue
                        found.append(("pkg:" + re.split(r"[<>=]", w)[0], rel))
                for m in re.finditer(r"tqn_require_program\(\s*\w+\s+([\w.+-]+)", text):
                    found.append(("prog:" + m.group(1), rel))
            elif fn.endswith(".py"):
                for line in open(path, encoding="utf-8", errors="replace"):
                    m = re.match(r"#\s*requires-python-module:\s*([\w.]+)", line)
                    if m:
                        found.append(("py:" + m.group(1), rel))
    return found


def main():
    have = provided()
    missing = [(n, where) for n, where in needs() if n not in have]
    if missing:
        for n, where in missing:
            print(f"check_deps: {where} needs '{n}', which no package in tools/deps/packages.txt provides")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
