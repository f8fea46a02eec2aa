#!/usr/bin/python3
"""What a build of one build folder cost, step by step, from ninja's own log.

    build_cost_report.py <build folder> [--depth N] [--top N]

Reads <folder>/.ninja_log (start and end of every step) and <folder>/build.ninja (which rule,
and so which kind of step, made each output) and prints the seconds of every step summed per
kind, per folder and kind, and the longest steps. When ctest has run in the folder, the "test
run" kind is the seconds of every test process from ctest's own record
(Testing/Temporary/CTestCostData.txt: each test's average run time, or for a test with a COST
property its last run time, which the record mixes with that property), put in the folder of the
CTestTestfile.cmake that names the test; its longest tests are listed too. A compiler or linker runs on one core, so on a
machine that was not overloaded a step's seconds are its CPU seconds; ccache (when it was on)
adds its own hashing to each compile.

Kinds: "test object" is a source compiled as test code (the targets test_code_targets.txt
lists, and any source compiled at -O0, which only test code is), "product object" every other
compile, "link" a program or a
shared library, "archive" a static library, "other" generated files. The folder of a step is
the folder (to --depth levels) of the CMakeLists.txt that made it; a folder's tests/ counts with
the folder.
"""
import argparse
import collections
import os
import re
import sys


def read_log(folder):
    """The last run of every output: {output: seconds}. A log spans every build made in the
    folder; an output rebuilt later keeps only its newest entry."""
    steps = {}
    with open(os.path.join(folder, ".ninja_log")) as log:
        for line in log:
            if line.startswith("#"):
                continue
            f = line.rstrip("\n").split("\t")
            if len(f) >= 4:
                steps[f[3]] = (int(f[1]) - int(f[0])) / 1000.0
    return steps


def read_rules(folder):
    """{output: (rule, flags)} for every build statement of build.ninja."""
    rules = {}
    current = None
    with open(os.path.join(folder, "build.ninja")) as ninja:
        for line in ninja:
            if line.startswith("build "):
                head = line[6:].split(" | ")[0].split(" || ")[0]
                outs, _, rest = head.partition(": ")
                rule = rest.split(" ")[0]
                current = []
                for out in outs.split(" "):
                    if out:
                        out = out.replace("$:", ":")
                        rules[out] = [rule, ""]
                        current.append(out)
            elif line.startswith("  FLAGS = ") and current:
                for out in current:
                    rules[out][1] = line[10:]
            elif not line.startswith("  "):
                current = None
    return rules


def test_code_targets(folder):
    path = os.path.join(folder, "test_code_targets.txt")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return {t.strip() for t in f if t.strip()}


_OPT = re.compile(r"(?:^|\s)-O([0-9sgz]?)(?=\s|$)")


def kind_of(output, rule, flags, test_targets):
    if "_COMPILER__" in rule:
        target = rule.split("_COMPILER__", 1)[1].rsplit("_", 1)[0]
        levels = _OPT.findall(flags)
        test = (test_targets is not None and target in test_targets) or (
            bool(levels) and levels[-1] == "0")
        return "test object" if test else "product object"
    if "STATIC_LIBRARY_LINKER" in rule:
        return "archive"
    if "_LINKER__" in rule:
        return "link"
    return "other"


def folder_of(output, depth):
    parts = output.split("/")
    if "CMakeFiles" in parts:
        parts = parts[: parts.index("CMakeFiles")]
    else:
        parts = parts[:-1]
    parts = [p for p in parts if p not in ("tests", "test")]
    return "/".join(parts[:depth]) or "."


KINDS = ["test object", "product object", "link", "archive", "other", "test run"]

_ADD_TEST = re.compile(r'^add_test\(\[=\[(.*?)\]=\]|^add_test\("?([^" ]+)"?')
_COST = re.compile(r'^set_tests_properties\(\[=\[(.*?)\]=\] PROPERTIES .*\bCOST "([0-9.]+)"')


def read_test_runs(folder):
    """{test: (folder of the test relative to the build folder, seconds)} from ctest's record of
    run times; empty when no test has run here."""
    cost_file = os.path.join(folder, "Testing", "Temporary", "CTestCostData.txt")
    if not os.path.exists(cost_file):
        return {}
    where = {}
    given_cost = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "Testing")]
        if "CTestTestfile.cmake" not in files:
            continue
        rel = os.path.relpath(root, folder)
        with open(os.path.join(root, "CTestTestfile.cmake")) as f:
            for line in f:
                m = _ADD_TEST.match(line)
                if m:
                    where[m.group(1) or m.group(2)] = "" if rel == "." else rel
                m = _COST.match(line)
                if m:
                    given_cost[m.group(1)] = float(m.group(2))
    runs = {}
    with open(cost_file) as f:
        for line in f:
            if line.startswith("---"):
                break  # the names of the tests that failed last follow
            fields = line.split()
            if len(fields) == 3 and fields[0] in where:
                n, average = int(fields[1]), float(fields[2])
                # For a test with a COST property ctest averages the property, not its record,
                # with each new run: after n runs the record is ((n-1) * COST + last run) / n.
                cost = given_cost.get(fields[0])
                secs = n * average - (n - 1) * cost if cost is not None else average
                runs[fields[0]] = (where[fields[0]], secs)
    return runs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("folder")
    ap.add_argument("--depth", type=int, default=1, help="folder levels in the per-folder table")
    ap.add_argument("--top", type=int, default=10, help="how many of the longest steps")
    args = ap.parse_args()

    steps = read_log(args.folder)
    rules = read_rules(args.folder)
    tests = test_code_targets(args.folder)
    per_kind = collections.Counter()
    count = collections.Counter()
    per_folder = collections.defaultdict(collections.Counter)
    # Outputs the build no longer makes (renamed, removed) keep their old lines in the log.
    steps = {out: secs for out, secs in steps.items() if out in rules}
    for out, secs in steps.items():
        rule, flags = rules[out]
        kind = kind_of(out, rule, flags, tests)
        per_kind[kind] += secs
        count[kind] += 1
        per_folder[folder_of(out, args.depth)][kind] += secs
    test_runs = read_test_runs(args.folder)
    for test, (where, secs) in test_runs.items():
        per_kind["test run"] += secs
        count["test run"] += 1
        # A folder's CTestTestfile.cmake sits where its CMakeFiles would.
        per_folder[folder_of(os.path.join(where, "CMakeFiles", "x"), args.depth)]["test run"] += secs
    total = sum(per_kind.values())

    print(f"steps: {len(steps)}, seconds summed: {total:.0f}")
    print("per kind:")
    for k in KINDS:
        if count[k]:
            share = 100.0 * per_kind[k] / total if total else 0
            what = "tests" if k == "test run" else "steps"
            print(f"  {k:15s} {count[k]:5d} {what:5s} {per_kind[k]:9.0f} s {share:5.1f}%")
    print("per folder (s):")
    cols = KINDS
    heads = ["test", "product", "link", "archive", "other", "run"]
    print(f"  {'folder':28s}" + "".join(f"{h:>9s}" for h in heads) + f"{'total':>9s}")
    for fold, c in sorted(per_folder.items(), key=lambda kv: -sum(kv[1].values())):
        print(f"  {fold:28s}" + "".join(f"{c[k]:9.0f}" for k in cols) + f"{sum(c.values()):9.0f}")
    print(f"longest steps (s):")
    for out, secs in sorted(steps.items(), key=lambda kv: -kv[1])[: args.top]:
        print(f"  {secs:7.1f}  {out}")
    if test_runs:
        print("longest tests (s):")
        for test, (where, secs) in sorted(test_runs.items(), key=lambda kv: -kv[1][1])[: args.top]:
            print(f"  {secs:7.1f}  {test}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
