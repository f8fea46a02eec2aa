# The two everyday commands are `make run` and `make test`; see README.md.
SHELL := /bin/bash
# One job a core, but no more than one per 2 GiB of memory: a unity batch of test code compiles
# in up to about 2 GiB under the sanitizers, so a machine with many cores and little memory would
# otherwise run out of it.
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/^MemTotal:/ {print int($$2 / 2097152)}' /proc/meminfo); \
  [ "$$m" -ge 1 ] 2>/dev/null || m=1; echo $$(( n < m ? n : m )))
# Tests wait on peers, servers and real time for about a third of a run, so `make test` runs one
# test more than there are build jobs (still within the memory the tests' programs need).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
BUILD ?= build
CMAKE_GEN := -G Ninja
# Seconds each fuzz target runs under `make fuzz`.
FUZZ_SECONDS ?= 60
ARGS ?=

.PHONY: all deps deps-fuzz build build-cost test run tsan fuzz bench clean

all: build

deps:
	@tools/deps/deps.sh install

deps-fuzz:
	@tools/deps/deps.sh install fuzz

define configure
	cmake -S . -B $(BUILD)/$(1) $(CMAKE_GEN) -DTQN_CONFIG=$(1) $(2) > $(BUILD)/$(1).configure.log 2>&1 \
	  || { cat $(BUILD)/$(1).configure.log; exit 1; }
endef

# The test configuration is compiled with clang: under the sanitizers it compiles the test code in
# about half of g++'s time (the cold build of `make test` on two cores is what CI waits for).
TEST_COMPILERS := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

build: deps
	@mkdir -p $(BUILD)
	$(call configure,test,$(TEST_COMPILERS))
	cmake --build $(BUILD)/test -j $(JOBS)

# Every GoogleTest program runs its cases shuffled (GoogleTest's own shuffling), with one seed for
# the whole run, chosen per run and printed at the top of the log: `make test SEED=N` repeats a
# run's order. A test that fails is run once more before the run fails, in the order its cases
# were written (tools/testing/test_main.cc), so that an order fault not yet found, or one run on
# an overloaded machine, does not sink the whole run; a real fault fails both times. Tests that
# needed their second run are named at the end with the cases that failed and the seed: each is
# an order fault, a race or a timing assumption to find. A ctest test is a whole test program or
# a shard of one. Tests labelled `hardware` need devices of the machine (cameras, microphones)
# and are run by hand.
SEED ?=
test: deps build
	@cd $(BUILD)/test && set -o pipefail && \
	  seed="$(SEED)"; [ -n "$$seed" ] || seed=$$(shuf -i 1-99999 -n 1); \
	  [[ "$$seed" =~ ^[0-9]+$$ ]] && (( seed >= 1 && seed <= 99999 )) \
	    || { echo "SEED is a number from 1 to 99999 (GoogleTest's seeds), not '$$seed'"; exit 2; }; \
	  rm -rf Testing/rerun && \
	  echo "Test order: shuffled with seed $$seed (make test SEED=$$seed repeats it)" | tee ctest.log && \
	  { GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$$seed TQN_TEST_RERUN_DIR=$$PWD/Testing/rerun \
	    ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 --repeat until-pass:2 -LE hardware 2>&1 | tee -a ctest.log; \
	    rc=$$?; /usr/bin/python3 $(CURDIR)/tools/testing/passed_on_rerun.py ctest.log; exit $$rc; }

# The receiver demo in the lab: the room stand-in drives Skylent while the test sender mirrors.
run: deps build
	DEMO_BUILD=$(CURDIR)/$(BUILD)/test DEMO_OUT=$(CURDIR)/$(BUILD)/run tools/demo $(ARGS)

tsan: deps
	@mkdir -p $(BUILD)
	$(call configure,tsan)
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

fuzz: deps deps-fuzz
	@mkdir -p $(BUILD)
	$(call configure,fuzz,-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@tools/fuzz/run_fuzzers.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

bench: deps
	@mkdir -p $(BUILD)
	$(call configure,release,-DCMAKE_BUILD_TYPE=)
	cmake --build $(BUILD)/release -j $(JOBS)
	@/usr/bin/python3 tools/bench/run_benchmarks.py $(BUILD)/release

# What a cold build of the test configuration costs here (ccache off, a scratch folder): CPU
# seconds per kind of step and per folder, the longest steps. FROM=build/test reads a build made
# already instead.
build-cost: deps
	@TEST_COMPILERS="$(TEST_COMPILERS)" tools/build/build_cost.sh

clean:
	rm -rf $(BUILD)
