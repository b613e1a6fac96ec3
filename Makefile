# The two commands: `make run` and `make test`. Each installs what it needs first.
SHELL := /bin/bash
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: setup configure build build-asan asan-tree run test bench clean

setup:
	@bash tools/setup.sh

configure: setup
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

run: build
	@bash tools/run.sh

# The sanitizer tree, built once with clang under AddressSanitizer and UndefinedBehaviorSanitizer: the
# unit and integration tiers (with the driver and stand-ins they start) and the fuzzers. It takes the
# interface from the main tree, so asan-tree needs a built main tree; `make test` builds it beside the
# main tree's tests (tools/test.sh).
ASAN_TARGETS := korvi_unit_tests korvi_integration_tests korvi_recorder_tests korvi-drive korvi-portal-stand-in korvi_fuzzers

build-asan: build
	@$(MAKE) --no-print-directory asan-tree

asan-tree:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS) --target $(ASAN_TARGETS)

test: build
	@bash tools/test.sh

bench: setup
	@cmake --preset default -DKORVI_BUILD_BENCH=ON >/dev/null
	@cmake --build --preset default -j $(JOBS)
	@bash tools/bench.sh

clean:
	rm -rf $(BUILD_DIR) build-asan ui/dist
