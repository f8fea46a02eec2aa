#!/usr/bin/python3
"""make bench: runs every benchmark program of a release build, then one summary table.

  run_benchmarks.py <release build dir> [<program> ...]

Each program named in <build dir>/bench_targets.txt (or on the command line) runs in turn with
its output passed through as it comes; afterwards one table lists, per program, every ratio it
printed, the aim the benchmark states beside it and whether the aim was met. The exit status is
1 when a program is missing or ends with a status other than 0.

The ratios are read from what the programs print (bench/bench_ratio.h and the benchmarks' own
lines): a row under a "ratios (...)" heading ends with its value or values, and any other line
that names a "ratio" gives the first number after that word; a program that prints neither gives
its Google Benchmark counters named "..._ratio". An aim is written beside the
label or the value: "(aim <= 1.5)", "(aim >= 0.9)", "(aim: at most 1.5)", "(aim: 0.90 or more)",
"(aim 3)" (at most 3).
"""
import os
import re
import subprocess
import sys

NUMBER = r"(?<![\w.])[-+]?\d+(?:\.\d+)?(?![\w.])"
DECIMAL = r"(?<![\w.])[-+]?\d+\.\d+(?![\w.])"  # values are printed with a fraction
PAREN = re.compile(r"\(([^()]*)\)")
AIM_FORMS = [
    (re.compile(r"aim\s*:?\s*(<=|>=|<|>)\s*(" + NUMBER + ")"), None),
    (re.compile(r"aim\s*:?\s*at most\s+(" + NUMBER + ")"), "<="),
    (re.compile(r"aim\s*:?\s*(?:under|below)\s+(" + NUMBER + ")"), "<"),
    (re.compile(r"aim\s*:?\s*(" + NUMBER + r")\s+or more"), ">="),
    (re.compile(r"aim\s*:?\s*(?:at least|over|above)\s+(" + NUMBER + ")"), ">="),
    (re.compile(r"aim\s*:?\s*(" + NUMBER + r")(?!\s*%)"), "<="),
]


def parse_aim(text):
    """(operator, bound) of the first aim in text, or None."""
    for pattern, op in AIM_FORMS:
        m = pattern.search(text)
        if m:
            if op is None:
                return m.group(1), float(m.group(2))
            return op, float(m.group(1))
    return None


def split_aim(line):
    """The line without its parenthesised aims, and the aim they state (or None)."""
    aim = None
    for m in PAREN.finditer(line):
        if "aim" in m.group(1) and aim is None:
            aim = parse_aim(m.group(1))
    return PAREN.sub(lambda m: "" if "aim" in m.group(1) else m.group(0), line), aim


def met(value, aim):
    if aim is None or value is None:
        return ""
    op, bound = aim
    ok = {"<=": value <= bound, "<": value < bound, ">=": value >= bound, ">": value > bound}[op]
    return "yes" if ok else "NO"


def ratios_of(lines):
    """[(label, value or None, aim or None)] in the order printed."""
    rows, in_block = [], False
    for raw in lines:
        line = raw.rstrip()
        if re.match(r"^\s*ratios \(", line):
            in_block = True
            continue
        if in_block and line.startswith(" ") and line.strip():
            text, aim = split_aim(line)
            if "(not measured)" in text:
                rows.append((text.replace("(not measured)", "").strip(), None, aim))
                continue
            text = PAREN.sub("", text).rstrip()
            m = re.search(r"(\s+" + DECIMAL + r")+$", text)
            if m:
                label = text[:m.start()].strip()
                values = [float(v) for v in re.findall(DECIMAL, m.group(0))]
                for i, v in enumerate(values):
                    rows.append((label if len(values) == 1 else f"{label} [{i + 1}]", v, aim))
            continue
        in_block = False
        if re.search(r"\bratio\b", line):
            text, aim = split_aim(line)
            at = [m.end() for m in re.finditer(r"\bratio\b", text)][-1]
            m = re.search(NUMBER, text[at:])
            if m:
                label = re.sub(r"\s+", " ", text[:at + m.start()].strip()).rstrip(" ,;:")
                rows.append((label, float(m.group(0)), aim))
    if not rows:
        rows = counter_ratios(lines)
    return rows


SI = {"": 1.0, "k": 1e3, "M": 1e6, "G": 1e9, "m": 1e-3, "u": 1e-6, "n": 1e-9}


def counter_ratios(lines):
    """A program that prints its ratios only as Google Benchmark counters ("goodput_ratio=950m"
    on the benchmark's row): one row per benchmark and counter."""
    rows = []
    for line in lines:
        fields = line.split()
        for m in re.finditer(r"\b(\w*ratio)=([-+]?\d+(?:\.\d+)?)([kMGmun]?)\b", line):
            rows.append((f"{fields[0]} {m.group(1)}", float(m.group(2)) * SI[m.group(3)], None))
    return rows


def find_program(build_dir, name):
    for root, _, files in os.walk(build_dir):
        if name in files:
            path = os.path.join(root, name)
            if os.access(path, os.X_OK) and os.path.isfile(path):
                return path
    return None


def run(path):
    """Runs one program with its output passed through; returns (status, lines)."""
    lines = []
    with subprocess.Popen([path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", bufsize=1) as proc:
        for line in proc.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            lines.append(line)
    return proc.returncode, lines


def shorten(label, width=90):
    return label if len(label) <= width else label[:40] + " ... " + label[-(width - 45):]


def table(results):
    head = ("program", "ratio", "value", "aim", "met")
    body = []
    for name, status, rows in results:
        if status != 0:
            body.append((name, "exit status " + str(status), "", "", "FAILED"))
        if not rows:
            body.append((name, "(prints no ratio)", "", "", ""))
        for label, value, aim in rows:
            body.append((name, shorten(label), "not measured" if value is None else f"{value:.2f}",
                         "" if aim is None else f"{aim[0]} {aim[1]:g}", met(value, aim)))
    widths = [max(len(r[i]) for r in [head] + body) for i in range(len(head))]
    fmt = "  ".join("{:<%d}" % w for w in widths)
    out = ["", "== summary", fmt.format(*head), fmt.format(*("-" * w for w in widths))]
    for r in body:
        out.append(fmt.format(*r).rstrip())
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    build_dir = argv[1]
    names = argv[2:]
    if not names:
        with open(os.path.join(build_dir, "bench_targets.txt")) as f:
            names = [n.strip() for n in f if n.strip()]
    results, failed = [], 0
    for name in names:
        print(f"== {name}", flush=True)
        path = find_program(build_dir, name)
        if path is None:
            print(f"{name}: not built")
            results.append((name, "missing", []))
            failed += 1
            continue
        status, lines = run(path)
        if status != 0:
            print(f"{name}: exit status {status}")
            failed += 1
        results.append((name, status, ratios_of(lines)))
    sys.stdout.write(table(results))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
