#!/usr/bin/python3
"""Names the tests of a ctest run that failed first and passed only when run again, and the
GoogleTest cases that failed in each failed run.

Usage: passed_on_rerun.py CTEST_OUTPUT
`make test` lets ctest run a failing test once more (--repeat until-pass:2) so that one run on
an overloaded machine does not sink the whole run; a real fault fails both times. A test that
needed its second run is still a fault to find (a race or a timing assumption), so it is named
here, never passed over in silence. A ctest test is a whole GoogleTest program (or a shard of
one), so the cases are read from the output ctest printed for the failed run: the cases
GoogleTest reported failed, or, when the program died (a crash, a sanitizer's report, the
time-out), the case it had started last. Always exits 0: the verdict is ctest's.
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


def describe(results):
    words = []
    for result, cases in results:
        words.append(result + (f" ({', '.join(cases)})" if cases else ""))
    return " then ".join(words)


def main():
    runs = read_runs(sys.argv[1])
    flaky = sorted(key for key, results in runs.items()
                   if len(results) > 1 and results[-1][0] == "Passed")
    failed = sorted(key for key, results in runs.items() if results[-1][0] != "Passed")
    if flaky:
        print()
        print(f"PASSED ONLY ON THEIR SECOND RUN ({len(flaky)}): a race or timing assumption to find")
        for key in flaky:
            print(f"  {key[1]}: {describe(runs[key])}")
    if failed:
        print()
        print(f"FAILED ({len(failed)}): the program with --gtest_filter=<case> runs one case")
        for key in failed:
            print(f"  {key[1]}: {describe(runs[key])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
