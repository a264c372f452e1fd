# Each target does its own set-up: missing Debian packages, configuration, build.
ARGS ?=

.PHONY: run test bench setup build clean

setup:
	@tools/setup.sh

build: setup
	@[ -f build/build.ninja ] || meson setup build
	@ninja -C build

run: build
	./build/korvane $(ARGS)

test: setup
	@tools/test.sh

bench: setup
	@[ -f build-bench/build.ninja ] || meson setup build-bench --buildtype=release
	@ninja -C build-bench
	@tests/headless.sh build-bench/bench/bench_listing
	@tests/headless.sh build-bench/bench/bench_pins

clean:
	rm -rf build build-test build-bench
