# Quick start: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
PRESET ?= default

.PHONY: all deps configure build test asan bench run clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# Sanitizer build (ASan + UBSan, clang) with the fuzz targets.
asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench: build
	@bash scripts/bench.sh build/$(PRESET)

run: build
	@bash scripts/run-demo.sh build/$(PRESET)

clean:
	rm -rf build
