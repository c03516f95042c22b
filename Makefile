# Top-level entry points; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: deps configure build test run bench screenshots clean install deb test-asan test-tsan fuzz lint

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

# The whole suite with every program instrumented, each build in a folder of
# its own: AddressSanitizer with UndefinedBehaviorSanitizer and leak checks,
# and ThreadSanitizer. A report in a test or in a program it started fails the
# test (cmake/Sanitizers.cmake). Instrumented tests run several times slower,
# hence the longer time-out.
test-asan test-tsan: test-%: deps
	@cmake -S . -B build-$* -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPALVERO_SANITIZE=$(if $(filter asan,$*),address,thread) >/dev/null
	@cmake --build build-$* -j $(JOBS)
	@cd build-$* && ctest --output-on-failure -j $(JOBS) --timeout 900

# Builds the libFuzzer targets of tests/fuzz with clang and runs each for
# FUZZ_SECONDS on a scratch copy of its seed corpus; a crash, leak or
# time-out fails (the input is kept in build-fuzz/artifacts).
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DPALVERO_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target palvero_fuzzers
	@tests/fuzz/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# Every C++ file formatted as .clang-format says, and every include of the
# product's folders pointing the one allowed way (scripts/check-includes).
lint: deps
	@scripts/check-format
	@scripts/check-includes

# The engine's benchmark (not a test): a generated tree in a scratch
# directory under /tmp, timed against rsync -a and cp -a; see bench/README.md.
bench: configure
	@bench/run-bench --build $(BUILD)

# Installs into $(DESTDIR)$(PREFIX) (the unit into $(PREFIX)/lib/systemd/system).
install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package $(BUILD)/deb/palvero_<version>_<arch>.deb, made from the
# build above; "make test" checks it.
deb: build
	@cpack --config $(BUILD)/CPackConfig.cmake -B $(abspath $(BUILD))/deb >/dev/null
	@ls $(BUILD)/deb/palvero_*.deb

# PNGs of every window of the desktop client, under Xvfb with a fixed style,
# font and screen, in $(BUILD)/screenshots.
screenshots: configure
	@cmake --build $(BUILD) --target client_tests -j $(JOBS)
	@mkdir -p $(BUILD)/screenshots
	@PALVERO_SCREENSHOT_DIR=$(abspath $(BUILD))/screenshots QT_QPA_PLATFORM=xcb \
	  xvfb-run -a -s "-screen 0 1280x800x24" $(BUILD)/tests/client_tests \
	  --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*.*'
	@echo "Screenshots in $(BUILD)/screenshots"

clean:
	@rm -rf $(BUILD) build-asan build-tsan build-fuzz
