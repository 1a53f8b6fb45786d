# Thin wrapper: every target installs what is missing, configures and builds first.
JOBS ?= $(shell nproc)

PREFIX ?= $(HOME)/.local

.PHONY: all deps build test lint format-check demo install sanitize fuzz bench clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	scripts/run-tests build

# Formatting and clang-tidy over our own sources.
lint: build
	scripts/lint build

format-check: deps
	scripts/lint --format-only

demo: build
	scripts/demo

# Programs in $(PREFIX)/bin, resources in $(PREFIX)/share/tarnwell, the desktop entry and icon in
# their XDG places; the desktop database learns the halvane: scheme and .zip handler.
install: build
	cmake --install build --prefix "$(PREFIX)"
	-update-desktop-database "$(PREFIX)/share/applications" 2>/dev/null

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
