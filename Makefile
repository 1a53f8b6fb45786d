# Thin wrapper: every target installs what is missing, configures and builds first.
JOBS ?= $(shell nproc)

.PHONY: all deps build test demo sanitize fuzz bench clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	scripts/run-tests build

demo: build
	scripts/demo

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	scripts/run-tests build-sanitize

bench: build
	bench/import-benchmark.sh build

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build-fuzz

clean:
	rm -rf build build-sanitize build-fuzz
