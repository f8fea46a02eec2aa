#!/usr/bin/python3
"""Checks that shared libraries of the product hold no test code's classes.

Usage: check_no_test_code.py NM CXXFILT [--allow NAME]... [[--expect NAME]... LIBRARY]...

Every symbol a library defines, dynamic (nm -D) and static (the symbol table, so what a version
script and --exclude-libs hid counts too), is demangled and read as the names it is made of.
A class, namespace or variable among them named like a test double (…Double, …Doubles,
kvptapp_double), a recording class (Recording…, …Recorder), a fake (Fake…, fake_…) or a stub
(Stub…, …Stub), a class or namespace made for tests (…ForTesting…), or an "unbuilt" or "not
built" table or operation is a finding; each is printed with the symbols it was found in. The
names of functions are not read for the class rules: a real class may offer test hooks
(SetRandomForTesting), and a value's reader (asDouble) is no class.

--allow NAME: a product class whose name reads like one of those (its own word, not a double).
--expect NAME: a name the library after it must define (a demangled symbol starting with it), so
that a reading that found nothing, or another library, can never pass.
"""
import re
import subprocess
import sys

# Each rule: what it finds, the names it reads ("type": classes and namespaces; "data": those
# and variables; "any": functions too), and the pattern.
RULES = [
    ("double class", "data", re.compile(r"Doubles?$|Double[A-Z_]|_double$|^double_|_double_")),
    ("recording class", "data", re.compile(r"^[A-Z]?Recording[A-Z]|Recorder$|^recording_")),
    ("fake class", "data", re.compile(r"^[A-Z]?Fake[A-Z]|Fakes?$|^fake_|_fake$")),
    ("stub class", "data", re.compile(r"^[A-Z]?Stub[A-Z]|Stubs?$|^stub_|_stub$")),
    # A real class's test hooks and their state (SetRandomForTesting) are no class of tests.
    ("class for testing", "type", re.compile(r"ForTesting|_for_testing")),
    # An unbuilt table or its reader is scaffolding whatever kind of name it has.
    ("unbuilt table", "any", re.compile(r"Unbuilt|NotBuilt|unbuilt|not_built|NotYetBuilt")),
]
READS = {"type": {"type"}, "data": {"type", "data"}, "any": {"type", "data", "function"}}
# Symbols of a class itself rather than of one of its members.
TYPE_SYMBOLS = ("vtable for ", "construction vtable for ", "VTT for ", "typeinfo for ",
                "typeinfo name for ")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def defined_symbols(nm, lib, dynamic):
    args = [nm, "--defined-only"] + (["-D"] if dynamic else []) + [lib]
    run = subprocess.run(args, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{lib}: {nm} failed: {run.stderr.strip()}")
    names = []
    for line in run.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            # Linker-made locals carry a suffix ("$plt", "$got"); versions follow an '@'.
            names.append(re.split(r"[$@]", parts[2], maxsplit=1)[0])
    return names


def demangle(cxxfilt, names):
    run = subprocess.run([cxxfilt], input="\n".join(names) + "\n", capture_output=True, text=True,
                         check=True)
    out = run.stdout.splitlines()
    if len(out) != len(names):
        sys.exit(f"{cxxfilt} answered {len(out)} lines for {len(names)} names")
    return out


def after_template_arguments(text, i):
    if i < len(text) and text[i] == "<":
        depth = 0
        while i < len(text):
            if text[i] == "<":
                depth += 1
            elif text[i] == ">":
                depth -= 1
                if depth == 0:
                    return i + 1
            i += 1
    return i


def position(symbol, start, end):
    """What the name at symbol[start:end] is: "function" (a call list follows, after its
    template arguments), "type" (a scope, an argument's type, the class of a vtable or type
    information) or "data" (the variable a symbol is)."""
    after = after_template_arguments(symbol, end)
    if symbol.startswith("(", after):
        return "function"
    if symbol.startswith("::", end) or symbol.startswith("::", after):
        return "type"
    before = symbol[:start]
    if before.count("(") > before.count(")") or before.count("<") > before.count(">"):
        return "type"
    if symbol.startswith(TYPE_SYMBOLS):
        return "type"
    return "data"


def findings(symbol, allowed):
    found = []
    for m in IDENT.finditer(symbol):
        name = m.group(0)
        if name in allowed:
            continue
        where = position(symbol, m.start(), m.end())
        for kind, reads, rule in RULES:
            if where in READS[reads] and rule.search(name):
                found.append((kind, name))
                break
    return found


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    nm, cxxfilt = argv[1], argv[2]
    allowed, pending, libs = set(), [], []
    args = iter(argv[3:])
    for a in args:
        if a == "--allow":
            allowed.add(next(args))
        elif a == "--expect":
            pending.append(next(args))
        else:
            libs.append((a, pending))
            pending = []
    failed = False
    for lib, expected in libs:
        dynamic = defined_symbols(nm, lib, True)
        static = defined_symbols(nm, lib, False)
        if not static:
            print(f"{lib}: no symbol table (stripped?): its hidden symbols cannot be read")
            failed = True
            continue
        symbols = sorted(set(demangle(cxxfilt, sorted(set(dynamic) | set(static)))))
        for want in expected:
            if not any(s.startswith(want) for s in symbols):
                print(f"{lib}: defines nothing of {want}: not the library this check expects")
                failed = True
        hits = {}
        for s in symbols:
            for kind, name in findings(s, allowed):
                hits.setdefault((kind, name), []).append(s)
        for (kind, name), where in sorted(hits.items()):
            failed = True
            print(f"{lib}: {kind} {name} ({len(where)} symbols)")
            for s in where:
                print(f"    {s}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
