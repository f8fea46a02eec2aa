#!/usr/bin/python3
"""Names the tests of a ctest run that failed first and passed only when run again, and the
GoogleTest cases that failed in each failed run, with the seed of the run's order.

Usage: passed_on_rerun.py CTEST_OUTPUT
`make test` runs the cases of every GoogleTest program shuffled with one seed, which the first
line of its log names ("Test order: shuffled with seed N ..."), and lets ctest run a failing
test once more (--repeat until-pass:2), in the order its cases were written, so that an order
fault not yet found or one run on an overloaded machine does not sink the whole run; a real
fault fails both times. A test that needed its second run is still a fault to find (a case that
passes only after, or before, another one; a race; a timing assumption), so it is named here
with the seed that repeats its first run, never passed over in silence. A ctest test is a whole
GoogleTest program (or a shard of one), so the cases are read from the output ctest printed for
the failed run: the cases GoogleTest reported failed, or, when the program died (a crash, a
sanitizer's report, the time-out), the case it had started last, or the sanitizer that reported
after every case passed (a leak at exit). Always exits 0: the verdict is ctest's.
"""
import re
import sys

RESULT = re.compile(r"Test\s+#(\d+): (\S+) \.+\s*(.*?)\s+[\d.]+ sec\s*$")
# Lines ctest writes itself, which end the output of the test before them.
CTEST_LINE = re.compile(r"^\s*(Start\s+\d+: |\d+/\d+ Test\s+#|Test\s+#\d+: |\d+% tests passed)")
GTEST_FAILED = re.compile(r"^\[  FAILED  \] (\S+)")
GTEST_RUN = re.compile(r"^\[ RUN      \] (\S+)")
GTEST_END = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)")
GTEST_COUNT = re.compile(r"^\[  FAILED  \] \d+ tests?, listed below")
# A sanitizer's report (a leak at exit, say) fails a program whose cases all passed.
SANITIZER = re.compile(r"^==\d+==ERROR: (\w+Sanitizer)")
SEED = re.compile(r"^Test order: shuffled with seed (\d+)")


def result_of(status):
    """What ctest wrote of a run: "Passed", "Failed", "Timeout", "Exception: SegFault",
    "Subprocess aborted" ("Subprocess aborted***Exception:")."""
    parts = [p.strip(" :") for p in status.split("***")]
    return " ".join(p for p in parts if p and p != "Exception") or "Failed"


def failed_cases(output):
    """The GoogleTest cases a failed run's output names, in order, each once."""
    cases = []
    running = None
    for line in output:
        if GTEST_COUNT.match(line):
            continue
        m = GTEST_FAILED.match(line)
        if m and m.group(1) not in cases:
            cases.append(m.group(1))
        m = GTEST_RUN.match(line)
        if m:
            running = m.group(1)
        m = GTEST_END.match(line)
        if m and m.group(2) == running:
            running = None
    if running is not None and running not in cases:
        cases.append(running + " (did not finish)")
    if not cases:
        for line in output:
            m = SANITIZER.match(line)
            if m:
                cases.append(f"{m.group(1)} after the cases")
                break
    return cases


def read_runs(path):
    """{(number, name): [(result, [failed cases]), ...]} in the order of the runs."""
    runs = {}
    current = None
    output = []

    def close():
        if current is not None:
            runs[current][-1] = (runs[current][-1][0], failed_cases(output))

    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            m = RESULT.search(line)
            if m:
                close()
                # Keyed by number: two programs may have tests of the same name.
                current = (int(m.group(1)), m.group(2))
                runs.setdefault(current, []).append((result_of(m.group(3)), []))
                output = []
            elif CTEST_LINE.match(line):
                close()
                current = None
                output = []
            elif current is not None:
                output.append(line)
    close()
    return runs


def seed_of(path):
    """The seed `make test` printed on the first line of its log, or None (a plain ctest run)."""
    with open(path, encoding="utf-8", errors="replace") as log:
        m = SEED.match(log.readline())
    return m.group(1) if m else None


def describe(results):
    words = []
    for result, cases in results:
        words.append(result + (f" ({', '.join(cases)})" if cases else ""))
    return " then ".join(words)


def main():
    runs = read_runs(sys.argv[1])
    seed = seed_of(sys.argv[1])
    # Where the first run was shuffled, the rerun ran the cases in their written order.
    order = (f" (first run shuffled with seed {seed}, again in the written order; "
             f"make test SEED={seed} repeats it)") if seed else ""
    flaky = sorted(key for key, results in runs.items()
                   if len(results) > 1 and results[-1][0] == "Passed")
    failed = sorted(key for key, results in runs.items() if results[-1][0] != "Passed")
    if flaky:
        print()
        what = "an order fault, a race or a timing assumption" if seed else "a race or timing assumption"
        print(f"PASSED ONLY ON THEIR SECOND RUN ({len(flaky)}): {what} to find{order}")
        for key in flaky:
            print(f"  {key[1]}: {describe(runs[key])}" + (f", seed {seed}" if seed else ""))
    if failed:
        print()
        print(f"FAILED ({len(failed)}): the program with --gtest_filter=<case> runs one case{order}")
        for key in failed:
            print(f"  {key[1]}: {describe(runs[key])}" + (f", seed {seed}" if seed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
