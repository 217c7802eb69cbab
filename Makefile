# Quick start: `make run` builds and starts Vardentil, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-sanitize test-thread bench windows windows-test windows-screenshot screenshots deb deb-test format format-check fuzz fuzz-replay fuzz-build clean

all: build

# Each target installs the Debian packages it needs first (scripts/install-deps.sh GROUP): deps
# those of the build, test also those its tests start, and so on.
deps:
	@bash scripts/install-deps.sh build

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

test: build
	@bash scripts/install-deps.sh test
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_BUILD_DIR ?= build-sanitize
test-sanitize:
	@$(MAKE) --no-print-directory test BUILD_DIR=$(SANITIZE_BUILD_DIR) \
	  CMAKE_FLAGS="-DVARDENTIL_SANITIZE=ON -DVARDENTIL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)"

# The tests of the parts that run threads (discovery, platform, the window's controller,
# command line) again, built with ThreadSanitizer; any data race fails them.
TSAN_BUILD_DIR ?= build-tsan
test-thread:
	@bash scripts/install-deps.sh test
	@cmake -S . -B $(TSAN_BUILD_DIR) -DVARDENTIL_SANITIZE=thread -DVARDENTIL_BUILD_UI=OFF -DVARDENTIL_BUILD_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target discovery_tests platform_tests controller_tests cli_tests vardentil-cli
	@for t in discovery platform controller cli; do \
	  TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" $(TSAN_BUILD_DIR)/tests/$${t}_tests --gtest_brief=1 || exit 1; \
	done

# The screenshots of the window (doc/window-*.png) at 1x and 2x, made under Xvfb with openbox.
screenshots: configure
	@bash scripts/install-deps.sh screenshots
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vardentil
	@bash scripts/screenshots.sh $(BUILD_DIR)
	@VARDENTIL_SHOTS_SCALE=2 bash scripts/screenshots.sh $(BUILD_DIR)

# Benchmarks run on an optimised build of their own; SIZE is small, medium or large.
BENCH_BUILD_DIR ?= build-release
SIZE ?= medium
bench:
	@bash scripts/install-deps.sh bench
	@cmake -S . -B $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVARDENTIL_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	@bash bench/run.sh $(BENCH_BUILD_DIR) $(SIZE)

# Vardentil.exe and vardentil-cli.exe for 32-bit Windows, cross-compiled with mingw-w64, and the
# zip that holds both.
WINDOWS_BUILD_DIR ?= build-windows
windows:
	@bash scripts/install-deps.sh windows
	@cmake --no-warn-unused-cli -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS) --target vardentil-cli Vardentil windows_zip
	@echo "$(WINDOWS_BUILD_DIR)/bin/Vardentil.exe"
	@echo "$(WINDOWS_BUILD_DIR)/bin/vardentil-cli.exe"
	@ls $(WINDOWS_BUILD_DIR)/vardentil-*-win32.zip

# The tests of the core, the controller, the command line and the window as Windows programs
# under Wine.
windows-test:
	@bash scripts/install-deps.sh windows-test
	@bash scripts/windows-test.sh $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR)64 $(CMAKE_FLAGS)

# Pictures of Vardentil.exe under Wine after a listing at 96 and 192 dpi
# (doc/window-wine.png, doc/window-wine-192dpi.png, and copies in the build tree), made under
# Xvfb with openbox.
windows-screenshot:
	@bash scripts/install-deps.sh windows-screenshot
	@bash scripts/windows-screenshot.sh $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR)64 $(CMAKE_FLAGS)
	@VARDENTIL_WINE_DPI=192 bash scripts/windows-screenshot.sh $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR)64 $(CMAKE_FLAGS)

# The Debian packages vardentil-cli_VERSION-REVISION_ARCH.deb (the command line) and
# vardentil_VERSION-REVISION_ARCH.deb (the window), built in a tree of their own with Debian's
# build flags. deb-test installs them on this machine with apt-get (as root), checks them and
# purges them again, so it is not part of make test.
DEB_BUILD_DIR ?= build-deb
deb:
	@bash scripts/install-deps.sh deb
	@bash scripts/deb.sh $(DEB_BUILD_DIR) $(CMAKE_FLAGS)

deb-test: deb
	@bash scripts/install-deps.sh deb-test
	@bash scripts/deb-test.sh $(DEB_BUILD_DIR)/vardentil-cli_*.deb $(DEB_BUILD_DIR)/vardentil_*.deb

# Lays out the C and C++ sources with .clang-format (clang-format 14); format-check only
# reports the lines that differ and fails if there are any.
format:
	@bash scripts/install-deps.sh format
	@bash scripts/format.sh

# format-check also runs the checks of .clang-tidy (clang-tidy 14: the one casing rule and the
# bug-finding checks) in configured trees of their own, TIDY_BUILD_DIR for the Linux sources and
# TIDY_BUILD_DIR-windows for the Windows-only ones.
TIDY_BUILD_DIR ?= build-tidy
format-check:
	@bash scripts/install-deps.sh format
	@bash scripts/format.sh --check
	@bash scripts/install-deps.sh tidy
	@bash scripts/tidy.sh $(TIDY_BUILD_DIR)

# libFuzzer harnesses (fuzz/), built with clang in a build of their own. `make fuzz` runs each
# for FUZZ_SECONDS; `make fuzz-replay` runs each once over its seed corpus, as CI does.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz-build:
	@bash scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVARDENTIL_FUZZ=ON \
	  -DVARDENTIL_BUILD_TESTS=OFF -DVARDENTIL_BUILD_UI=OFF -DVARDENTIL_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	@bash fuzz/run.sh $(FUZZ_BUILD_DIR) run $(FUZZ_SECONDS)

fuzz-replay: fuzz-build
	@bash fuzz/run.sh $(FUZZ_BUILD_DIR) replay

# Every build tree the targets above make.
clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(TSAN_BUILD_DIR) $(BENCH_BUILD_DIR) $(FUZZ_BUILD_DIR) $(DEB_BUILD_DIR) \
	  $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR)64 $(TIDY_BUILD_DIR) $(TIDY_BUILD_DIR)-windows
