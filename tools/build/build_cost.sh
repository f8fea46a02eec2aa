#!/usr/bin/env bash
# make build-cost: what a cold build of the test configuration costs on this machine.
# Configures and builds in a scratch folder with ccache off, then prints the wall time, the CPU
# seconds of every compiler and linker (user + sys of all child processes) and, from the build's
# own .ninja_log, the seconds per kind of step (test object, product object, link), per folder
# and kind, and the longest steps (build_cost_report.py). JOBS (default: nproc) sets the
# parallelism; KEEP=1 keeps the folder. FROM=<build folder> prints the figures of a build made
# already (its .ninja_log) without building; DEPTH=2 splits the folders one level further.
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
cmake -S . -B "$scratch" -G Ninja -DTQN_CONFIG="$config" > "$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; exit 1; }

# CPU time of everything the build starts, taken from the kernel's accounting of reaped children.
/usr/bin/python3 - "$scratch" "$jobs" <<'PY'
import os, resource, subprocess, sys, time
folder, jobs = sys.argv[1], sys.argv[2]
start = time.monotonic()
rc = subprocess.call(["cmake", "--build", folder, "-j", jobs],
                     stdout=open(os.path.join(folder, "build.log"), "w"), stderr=subprocess.STDOUT)
wall = time.monotonic() - start
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
if rc != 0:
    sys.stdout.write(open(os.path.join(folder, "build.log")).read()[-20000:])
    sys.exit(rc)
print(f"jobs: {jobs}")
print(f"wall: {wall:.0f} s")
print(f"cpu: {ru.ru_utime + ru.ru_stime:.0f} s (user {ru.ru_utime:.0f}, sys {ru.ru_stime:.0f})")
PY
"${report[@]}" "$scratch"
