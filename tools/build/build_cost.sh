#!/usr/bin/env bash
# make build-cost: what a cold build of the test configuration costs on this machine.
# Configures and builds in a scratch folder with ccache off, then prints the wall time, the CPU
# seconds of every compiler and linker (user + sys of all child processes) and, from the build's
# own .ninja_log, the seconds per kind of step (test object, product object, link), per folder
# and kind, and the longest steps (build_cost_report.py). TESTS=1 then runs the tests as `make
# test` does (without the rerun) and adds their wall time and CPU seconds, and from ctest's own
# record the seconds of the test run per folder and the longest tests. JOBS (default: nproc)
# sets the parallelism; KEEP=1 keeps the folder. FROM=<build folder> prints the figures of a
# build made already (its .ninja_log, and ctest's record when the tests ran there) without
# building; DEPTH=2 splits the folders one level further.
set -euo pipefail
cd "$(dirname "$0")/../.."
report=(/usr/bin/python3 tools/build/build_cost_report.py --depth "${DEPTH:-1}")
if [ -n "${FROM:-}" ]; then
  exec "${report[@]}" "$FROM"
fi
jobs=${JOBS:-$(nproc)}
config=${CONFIG:-test}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/build-cost.XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "kept: $scratch" || rm -rf "$scratch"; }
trap cleanup EXIT

export CCACHE_DISABLE=1
# The compilers `make build` gives the test configuration (the Makefile's TEST_COMPILERS).
compilers=()
[ "$config" = test ] && read -r -a compilers <<< "${TEST_COMPILERS:-}"
cmake -S . -B "$scratch" -G Ninja -DTQN_CONFIG="$config" "${compilers[@]}" > "$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; exit 1; }

# CPU time of everything the build (and the test run) starts, taken from the kernel's accounting
# of reaped children.
/usr/bin/python3 - "$scratch" "$jobs" "${TESTS:-0}" <<'PY'
import os, resource, subprocess, sys, time
folder, jobs, tests = sys.argv[1], sys.argv[2], sys.argv[3] == "1"

def timed(what, argv, log, fail_on_error):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    rc = subprocess.call(argv, cwd=folder, stdout=open(os.path.join(folder, log), "w"),
                         stderr=subprocess.STDOUT)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    user, sys_ = after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime
    if rc != 0 and fail_on_error:
        sys.stdout.write(open(os.path.join(folder, log)).read()[-20000:])
        sys.exit(rc)
    print(f"{what} wall: {wall:.0f} s")
    print(f"{what} cpu: {user + sys_:.0f} s (user {user:.0f}, sys {sys_:.0f})")
    return rc

print(f"jobs: {jobs}")
timed("build", ["cmake", "--build", ".", "-j", jobs], "build.log", True)
if tests:
    rc = timed("test run", ["ctest", "-j", jobs, "--timeout", "600", "-LE", "hardware"],
               "ctest.log", False)
    if rc != 0:
        print("test run: some tests failed (ctest.log in the folder; KEEP=1 keeps it)")
PY
"${report[@]}" "$scratch"
