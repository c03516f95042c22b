# Top-level entry points; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: deps configure build test run bench clean install deb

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

# Installs into $(DESTDIR)$(PREFIX) (the unit into $(PREFIX)/lib/systemd/system).
install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package $(BUILD)/deb/palvero_<version>_<arch>.deb, made from the
# build above; "make test" checks it.
deb: build
	@cpack --config $(BUILD)/CPackConfig.cmake -B $(abspath $(BUILD))/deb >/dev/null
	@ls $(BUILD)/deb/palvero_*.deb

clean:
	@rm -rf $(BUILD)
