#!/usr/bin/python3
"""Names the tests of a ctest run that failed first and passed only when run again.

Usage: passed_on_rerun.py CTEST_OUTPUT
`make test` lets ctest run a failing test once more (--repeat until-pass:2) so that one run on
an overloaded machine does not sink the whole run; a real fault fails both times. A test that
needed its second run is still a fault to find (a race or a timing assumption), so it is named
here, never passed over in silence. Always exits 0: the verdict is ctest's.
"""
import re
import sys

RESULT = re.compile(r"Test\s+#(\d+): (\S+).*\s\.+\s*(\*\*\*)?(\w+)\s+[\d.]+ sec")


def main():
    seen = {}
    with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
        for line in log:
            m = RESULT.search(line)
            if m:
                # Keyed by number: parameterised cases of several programs share a name.
                seen.setdefault((int(m.group(1)), m.group(2)), []).append(m.group(4))
    flaky = sorted(key for key, results in seen.items()
                   if len(results) > 1 and results[-1] == "Passed")
    if flaky:
        print()
        print(f"PASSED ONLY ON THEIR SECOND RUN ({len(flaky)}): a race or timing assumption to find")
        for key in flaky:
            print(f"  {key[1]}: {' then '.join(seen[key])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
