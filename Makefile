# Entry points: `make demo` and `make test` work on a fresh machine (each installs what it needs).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ARGS ?=
DEMO_DIR := build/demo-install
SIM_BIN := $(CURDIR)/platform-sim/bin
FUZZ_SECONDS ?= 60

.PHONY: all deps build release check-prefix install uninstall test macos check-macos demo bench fuzz format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build/dev -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build build/dev -j $(JOBS)

# Installation, by an administrator (`sudo make install`) or a packager
# (`make install DESTDIR=/tmp/stage PREFIX=/usr`): the release build of the tool in $(PREFIX)/bin,
# its manual page and its completions for zsh and bash, each under $(DESTDIR)$(PREFIX) and nowhere
# else. INSTALL_BINARY names an already built tool to install instead of building the release one.
# `make uninstall` (same PREFIX and DESTDIR) removes these four files and nothing else: the
# directories they sit in are shared with other software.
PREFIX ?= /usr/local
DESTDIR ?=
RELEASE_DIR := build/release
ifdef INSTALL_BINARY
install_binary := $(INSTALL_BINARY)
else
install_binary := $(RELEASE_DIR)/zentrik-edr
install: release
endif
installed_files := bin/zentrik-edr share/man/man8/zentrik-edr.8 \
  share/zsh/site-functions/_zentrik-edr share/bash-completion/completions/zentrik-edr

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DZENTRIK_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target zentrik-edr

# A relative PREFIX would install wherever make happens to run.
check-prefix:
	@case '$(PREFIX)' in /*) ;; *) echo "make: PREFIX must be an absolute path, not '$(PREFIX)'" >&2; exit 1 ;; esac

install: check-prefix
	install -d "$(DESTDIR)$(PREFIX)/bin" "$(DESTDIR)$(PREFIX)/share/man/man8" \
	  "$(DESTDIR)$(PREFIX)/share/zsh/site-functions" "$(DESTDIR)$(PREFIX)/share/bash-completion/completions"
	install -m 0755 "$(install_binary)" "$(DESTDIR)$(PREFIX)/bin/zentrik-edr"
	install -m 0644 doc/zentrik-edr.8 "$(DESTDIR)$(PREFIX)/share/man/man8/zentrik-edr.8"
	install -m 0644 completions/_zentrik-edr "$(DESTDIR)$(PREFIX)/share/zsh/site-functions/_zentrik-edr"
	install -m 0644 completions/zentrik-edr.bash "$(DESTDIR)$(PREFIX)/share/bash-completion/completions/zentrik-edr"

uninstall: check-prefix
	rm -f $(foreach f,$(installed_files),"$(DESTDIR)$(PREFIX)/$(f)")

# The whole suite, built from scratch, then once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: deps
	rm -rf build/test build/asan
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DZENTRIK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The tool for macOS, built on Linux: one stripped universal binary (arm64 and x86_64) at
# build/macos/zentrik-edr, linked with the pinned Zig toolchain that install-deps puts into the build
# tree against the third-party libraries built for the Mac from Debian's sources (cached in
# build/macos/deps), signed ad hoc, then checked (slices, system libraries only, minimum macOS
# version, code signature). MACOS_MIN_VERSION is the oldest macOS it runs on: 11.0, the oldest the
# toolchain's macOS headers cover and the first on Apple Silicon. CMAKE_FLAGS reach its
# configuration (a release pins ZENTRIK_UPDATE_PUBLIC_KEY there). `make check-macos` is the same
# build, as CI runs it.
MACOS_MIN_VERSION ?= 11.0
macos:
	@scripts/install-deps --macos
	JOBS=$(JOBS) scripts/build-macos --min-version $(MACOS_MIN_VERSION) $(CMAKE_FLAGS)

check-macos: macos

# Builds the tool, puts it into a copy of demo/ and runs it there with the platform stand-ins
# first on PATH: `make demo ARGS=--infos` runs any command against the demo installation.
# `make demo ARGS=--update` builds it with the public key of a demo signing key pair (made once by
# minisign in build/demo-key) pinned, as a vendor's build would be.
DEMO_KEY_DIR := build/demo-key
ifeq ($(strip $(ARGS)),--update)
DEMO_KEY_FLAG = -DZENTRIK_UPDATE_PUBLIC_KEY="$$(sed -n 2p $(DEMO_KEY_DIR)/minisign.pub)"
else
DEMO_KEY_FLAG = -DZENTRIK_UPDATE_PUBLIC_KEY=
endif
demo: deps
ifeq ($(strip $(ARGS)),--update)
	@test -f $(DEMO_KEY_DIR)/minisign.pub || { mkdir -p $(DEMO_KEY_DIR) && \
	  minisign -G -W -p $(DEMO_KEY_DIR)/minisign.pub -s $(DEMO_KEY_DIR)/minisign.key >/dev/null; }
endif
	cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DZENTRIK_BUILD_TESTS=OFF $(DEMO_KEY_FLAG) $(CMAKE_FLAGS)
	cmake --build build/demo -j $(JOBS) --target zentrik-edr
	rm -rf $(DEMO_DIR)
	cp -a demo $(DEMO_DIR)
	cp build/demo/zentrik-edr $(DEMO_DIR)/
	@# The quarantine index holds absolute paths: point them into this copy.
	sed 's|@DEMO_DIR@|$(CURDIR)/$(DEMO_DIR)|g' demo/data/quarantine.json > $(DEMO_DIR)/data/quarantine.json
ifeq ($(strip $(ARGS)),--update)
	cmake --build build/demo -j $(JOBS) --target zentrik-update-server-sim
	@SIM_BIN="$(SIM_BIN)" LAUNCHCTL_SIM_STATE="$(CURDIR)/$(DEMO_DIR)/.launchd" \
	  platform-sim/update-server/demo-update.sh "$(CURDIR)/build/demo/zentrik-update-server-sim" "$(CURDIR)/$(DEMO_DIR)" \
	  "$(CURDIR)/$(DEMO_KEY_DIR)"
else
	@cd $(DEMO_DIR) && PATH="$(SIM_BIN):$$PATH" LAUNCHCTL_SIM_STATE="$(CURDIR)/$(DEMO_DIR)/.launchd" \
	  ./zentrik-edr $(ARGS)
endif

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DZENTRIK_BUILD_TESTS=OFF -DZENTRIK_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	bench/stats-bench.sh build/bench

# Each libFuzzer target for FUZZ_SECONDS seconds (not part of `make test`).
fuzz:
	@scripts/install-deps --fuzz
	CXX=clang++-19 cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRIK_BUILD_TESTS=OFF -DZENTRIK_BUILD_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS)
	@set -e; for f in build/fuzz/*_fuzz; do \
	  mkdir -p build/fuzz/corpus/$$(basename $$f); \
	  echo "== $$f"; $$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 build/fuzz/corpus/$$(basename $$f); \
	done

format:
	clang-format -i $$(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'bench/*.cc')

clean:
	rm -rf build
