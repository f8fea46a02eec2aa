#!/usr/bin/python3
"""Build guards run as tests of the test configuration (cmake/TqnBuildGuard.cmake says why).

  build_guard.py release-asm-names <source dir> <build dir>
      Every source that gives a symbol an assembler-level name compiles as the release
      configuration compiles it (its test-configuration command with -O2, no sanitizers).
  build_guard.py shared-link-as-fuzz <build dir> <shared_libraries.txt>
      Every shared library links as in the fuzz configuration: its own link command without the
      sanitizer runtime (and without the -z defs that configuration does not give it).
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# A label on a declaration: `int f(int) __asm__("name")` or `int x asm("name")`. An asm
# statement (`__asm__ volatile("...")`, `__asm__("nop");` after a `;` or `{`) is not one.
ASM_LABEL = re.compile(r'[\w)\]]\s*(?:__asm__|\basm)\s*\(\s*"')
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")
SKIP_DIRS = {".git", "build"}


def sources_with_asm_labels(source_dir):
    found = []
    for root, dirs, files in os.walk(source_dir):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                if ASM_LABEL.search(f.read()):
                    found.append(os.path.realpath(path))
    return found


def release_form(args, output):
    """The test configuration's compile command as the release configuration would run it."""
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if (re.fullmatch(r"-O[0-3sgz]?", a) or a.startswith(("-fsanitize", "-fno-sanitize"))
                or a in ("-MD", "-MMD", "-DTQN_SANITIZED=1")):
            continue
        out.append(a)
    return out + ["-O2", "-DNDEBUG", "-o", output]


def release_asm_names(source_dir, build_dir):
    sources = sources_with_asm_labels(source_dir)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = {}
        for entry in json.load(f):
            path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            commands.setdefault(path, entry)
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        for i, source in enumerate(sources):
            entry = commands.get(source)
            rel = os.path.relpath(source, source_dir)
            if entry is None:
                print(f"not compiled in this configuration, not checked: {rel}")
                continue
            args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            run = subprocess.run(release_form(args, os.path.join(scratch, f"{i}.o")),
                                 cwd=entry["directory"], capture_output=True, text=True)
            print(f"{'ok' if run.returncode == 0 else 'FAILED'}: -O2 {rel}")
            if run.returncode != 0:
                failed += 1
                sys.stdout.write(run.stdout + run.stderr)
    return 1 if failed else 0


def link_command(build_dir, output):
    """The final command ninja runs for `output`: the link, without the shell's `: &&` frame."""
    text = subprocess.run(["ninja", "-C", build_dir, "-t", "commands", "-s", output],
                          capture_output=True, text=True, check=True).stdout.strip()
    for part in text.split(" && "):
        args = shlex.split(part)
        if "-o" in args:
            return args
    raise RuntimeError(f"no link command for {output}: {text}")


def shared_link_as_fuzz(build_dir, listing):
    failed = 0
    with open(listing) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    with tempfile.TemporaryDirectory() as scratch:
        for name, output, drop in rows:
            rel = os.path.relpath(output, build_dir)
            args = link_command(build_dir, rel)
            out, skip = [], False
            for a in args:
                if skip:
                    out.append(os.path.join(scratch, os.path.basename(output)))
                    skip = False
                    continue
                if a.startswith(("-fsanitize", "-fno-sanitize")):
                    continue
                if drop == "1" and a == "-Wl,-z,defs":
                    continue
                if a.startswith("-Wl,--compress-debug-sections"):
                    continue  # the copy is thrown away
                skip = a == "-o"
                out.append(a)
            run = subprocess.run(out, cwd=build_dir, capture_output=True, text=True)
            print(f"{'ok' if run.returncode == 0 else 'FAILED'}: {name} ({rel})")
            if run.returncode != 0:
                failed += 1
                sys.stdout.write((run.stdout + run.stderr)[-4000:])
    return 1 if failed else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "release-asm-names":
        return release_asm_names(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "shared-link-as-fuzz":
        return shared_link_as_fuzz(argv[2], argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
