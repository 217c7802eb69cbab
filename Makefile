# Quick start: `make run` builds and starts Vardentil, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-sanitize test-thread bench windows windows-test clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	@$(MAKE) --no-print-directory test BUILD_DIR=build-sanitize \
	  CMAKE_FLAGS="-DVARDENTIL_SANITIZE=ON -DVARDENTIL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)"

# The tests of the parts that run threads (discovery, platform, command line) again, built
# with ThreadSanitizer; any data race fails them.
TSAN_BUILD_DIR ?= build-tsan
test-thread: deps
	@cmake -S . -B $(TSAN_BUILD_DIR) -DVARDENTIL_SANITIZE=thread -DVARDENTIL_BUILD_UI=OFF -DVARDENTIL_BUILD_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target discovery_tests platform_tests cli_tests vardentil-cli
	@for t in discovery platform cli; do \
	  TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" $(TSAN_BUILD_DIR)/tests/$${t}_tests --gtest_brief=1 || exit 1; \
	done

# Benchmarks run on an optimised build of their own; SIZE is small, medium or large.
BENCH_BUILD_DIR ?= build-release
SIZE ?= medium
bench: deps
	@cmake -S . -B $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVARDENTIL_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	@bash bench/run.sh $(BENCH_BUILD_DIR) $(SIZE)

# vardentil-cli.exe for 32-bit Windows, cross-compiled with mingw-w64.
WINDOWS_BUILD_DIR ?= build-windows
windows:
	@bash scripts/install-deps.sh windows
	@cmake --no-warn-unused-cli -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS) --target vardentil-cli
	@echo "$(WINDOWS_BUILD_DIR)/bin/vardentil-cli.exe"

# The core's and the command line's tests as Windows programs under Wine.
windows-test:
	@bash scripts/install-deps.sh windows
	@bash scripts/windows-test.sh $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR)64 $(CMAKE_FLAGS)

clean:
	rm -rf build build-sanitize build-tsan build-release $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR)64
