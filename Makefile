# Top-level entry points; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

run: build
	@scripts/run-demo $(BUILD)

# The engine's benchmark (not a test): a generated tree in a scratch
# directory under /tmp, timed against rsync -a and cp -a; see bench/README.md.
bench: configure
	@bench/run-bench --build $(BUILD)

clean:
	@rm -rf $(BUILD)
