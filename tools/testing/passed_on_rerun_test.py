#!/usr/bin/python3
"""What passed_on_rerun.py makes of a `make test` log: the seed from the log's first line, each
test that passed only on its rerun with the cases of its first run and the seed, and the tests
that failed both times; a plain ctest log (no seed line) names no seed."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "passed_on_rerun.py")

FLAKY_RUN = """\
    Start 1: orderdemo
1/3 Test #1: orderdemo ........................***Failed    0.01 sec
Note: Randomizing tests' orders with a seed of 4242 .
[ RUN      ] Order.B
od.cc:4: Failure
[  FAILED  ] Order.B (0 ms)
[ RUN      ] Order.A
[       OK ] Order.A (0 ms)
[  FAILED  ] 1 test, listed below:
[  FAILED  ] Order.B

    Start 1: orderdemo
    Test #1: orderdemo ........................   Passed    0.01 sec
2/3 Test #2: plain ............................   Passed    0.00 sec
3/3 Test #3: broken ...........................***Failed    0.01 sec
[ RUN      ] Broken.Always
[  FAILED  ] Broken.Always (0 ms)
    Start 3: broken
    Test #3: broken ...........................***Failed    0.01 sec
Rerun in the written order: the run shuffled with seed 4242 failed
[ RUN      ] Broken.Always
[  FAILED  ] Broken.Always (0 ms)

67% tests passed, 1 tests failed out of 3
"""

LEAK_RUN = """\
1/1 Test #4: leaky ............................***Failed    0.20 sec
[ RUN      ] Leaky.Stops
[       OK ] Leaky.Stops (3 ms)
[  PASSED  ] 1 test.
==4711==ERROR: LeakSanitizer: detected memory leaks
    Start 4: leaky
    Test #4: leaky ............................   Passed    0.20 sec
"""


def report(text):
    with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as f:
        f.write(text)
    try:
        return subprocess.run([sys.executable, SCRIPT, f.name], check=True, capture_output=True,
                              text=True).stdout
    finally:
        os.unlink(f.name)


class PassedOnRerun(unittest.TestCase):
    def test_a_shuffled_run_names_the_seed_and_the_cases(self):
        out = report("Test order: shuffled with seed 4242 (make test SEED=4242 repeats it)\n" + FLAKY_RUN)
        self.assertIn("PASSED ONLY ON THEIR SECOND RUN (1): an order fault, a race or a timing assumption"
                      " to find (first run shuffled with seed 4242, again in the written order;"
                      " make test SEED=4242 repeats it)", out)
        self.assertIn("  orderdemo: Failed (Order.B) then Passed, seed 4242\n", out)
        self.assertIn("  broken: Failed (Broken.Always) then Failed (Broken.Always), seed 4242\n", out)
        self.assertNotIn("plain", out)

    def test_a_leak_after_the_cases_is_named(self):
        out = report(LEAK_RUN)
        self.assertIn("  leaky: Failed (LeakSanitizer after the cases) then Passed\n", out)

    def test_a_plain_ctest_log_names_no_seed(self):
        out = report(FLAKY_RUN)
        self.assertIn("PASSED ONLY ON THEIR SECOND RUN (1): a race or timing assumption to find\n", out)
        self.assertIn("  orderdemo: Failed (Order.B) then Passed\n", out)
        self.assertNotIn("seed", out)


if __name__ == "__main__":
    unittest.main()
