# The two commands: `make run` and `make test`. Each installs what it needs first.
SHELL := /bin/bash
BUILD_DIR := build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench clean

setup:
	@bash tools/setup.sh

configure: setup
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

run: build
	@bash tools/run.sh

test: build
	@bash tools/test.sh

bench: build
	@bash tools/bench.sh

clean:
	rm -rf $(BUILD_DIR) build-fuzz ui/dist
