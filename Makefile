# Each target does its own set-up: missing Debian packages, configuration, build.
ARGS ?=

.PHONY: run test bench deb setup build clean

setup:
	@tools/setup.sh

build: setup
	@[ -f build/build.ninja ] || meson setup build
	@ninja -C build

# Builds only the program: the test programs are make test's, in build-test.
# The display is checked first, so that a session without one learns it
# before waiting for the set-up and the build.
run:
	@if [ -z "$${DISPLAY:-}" ] && [ -z "$${WAYLAND_DISPLAY:-}" ]; then \
	    echo "make run: Korvane is a desktop program and needs a graphical session," >&2; \
	    echo "but neither DISPLAY nor WAYLAND_DISPLAY is set. Run it from a desktop" >&2; \
	    echo "session (or over ssh -X); make test needs none, it runs headless." >&2; \
	    exit 1; \
	fi
	@tools/setup.sh
	@[ -f build/build.ninja ] || meson setup build
	@ninja -C build korvane
	./build/korvane $(ARGS)

test: setup
	@tools/test.sh

bench: setup
	@[ -f build-bench/build.ninja ] || meson setup build-bench --buildtype=release
	@ninja -C build-bench bench/bench_listing bench/bench_copy bench/bench_refresh bench/bench_pins korvane
	@tests/headless.sh build-bench/bench/bench_listing 100000
	@tests/headless.sh build-bench/bench/bench_listing 1000000
	@tests/headless.sh build-bench/bench/bench_copy
	@tests/headless.sh build-bench/bench/bench_refresh 100000 1 20
	@tests/headless.sh build-bench/bench/bench_refresh 5000 1000 5
	@tests/headless.sh bench/refresh_black_box.sh build-bench/korvane
	@tests/headless.sh build-bench/bench/bench_pins

deb: setup
	@tools/deb.sh

clean:
	rm -rf build build-test build-bench build-deb
