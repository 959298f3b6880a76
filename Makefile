# The two commands of the README: `make demo` and `make test`. Each installs what is missing,
# configures and builds. Build trees: build-release/ (what `make demo` runs and what `make
# install` and `make deb` deliver), build-asan/ (clang, ASan + UBSan: the whole suite and the
# libFuzzer targets, from one set of objects), build-ct/ (valgrind constant-time check),
# build-tsan/ (clang, ThreadSanitizer: the tests of the threaded package loading only),
# build/ (the plain tests of `make unit`, for quick local runs), build-bench/ (benchmarks).

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10
# The test builds are unoptimised and keep only line tables: compiling the template-heavy
# tests is most of `make test`, and -O1 makes it a third slower (ASan build) for a suite that
# runs in seconds either way. The release tree and the constant-time check are optimised.
CMAKE_GEN = -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O0 -g1"
PREFIX ?= /usr/local
# Installed programs and the package print the project's version.
VERSION := $(shell sed -n 's/^project.staking_ledger VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
# The trees of `make demo` and `make test` compile each library as one file (VORLA_UNITY) and
# parse the standard headers once for all of them (VORLA_PCH).
RELEASE_GEN = -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLA_TESTS=OFF -DVORLA_VERSION=$(VERSION) \
  -DVORLA_UNITY=ON -DVORLA_PCH=ON

# configure TREE,ARGS: CMake configures a tree once and the build re-runs it whenever a CMake
# file changes, so a second `make` has nothing to do. New arguments configure the tree again,
# from an empty cache: a new compiler makes CMake drop the cache, and with it the other options.
configure = @if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/configured-args 2>/dev/null)" != '$(2)' ]; \
  then rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles && cmake -S . -B $(1) $(2) >/dev/null && \
  echo '$(2)' >$(1)/configured-args; fi

.PHONY: all deps deps-build deps-release build demo test lint unit asan tsan fuzz ct bench clean format release install deb \
  install-test

all: build

# Each target installs the packages of what it builds: the programs alone need far fewer than
# the test trees.
deps:
	@scripts/install-deps.sh all
deps-build:
	@scripts/install-deps.sh build
deps-release:
	@scripts/install-deps.sh release

build: deps
	$(call configure,build,$(CMAKE_GEN))
	cmake --build build -j $(JOBS)

# The demo builds only what it runs, optimised: the two programs and the sample generator.
DEMO_TARGETS = staking-ledger staking-ledger-check entity-packages
demo: deps-build
	$(call configure,build-release,$(RELEASE_GEN))
	cmake --build build-release -j $(JOBS) --target $(DEMO_TARGETS)
	@scripts/demo.sh build-release

unit: build
	ctest --test-dir build -j $(JOBS) --output-on-failure

# One clang tree serves the suite under ASan + UBSan and the fuzzers: a second tree for the
# fuzz targets would compile every library again.
ASAN_GEN = $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLA_SANITIZE=ON \
  -DVORLA_FUZZ=ON -DVORLA_UNITY=ON -DVORLA_PCH=ON
asan: deps
	$(call configure,build-asan,$(ASAN_GEN))
	cmake --build build-asan -j $(JOBS)
	@echo "== the suite on the portable Ed25519 arithmetic, which this CPU may never choose"
	VORLA_ED25519_BACKEND=portable ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure
	@echo "== the tests of the code that verifies signatures again, on the arithmetic this CPU chooses"
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure -L '^ed25519-backend$$'

# Only what runs on several threads: the thread pool, the JSON writer, the loader, the ledger
# builder (its binary brings the ledger writer's tests along), the registry checks and the
# process tests of the built programs; the rest of the suite would double the time of `make
# test` for nothing. The crash test is left out: it tests
# the file replacement, on one thread. They run JOBS at a time, the slowest first, each into a
# log of its own that is shown when it fails.
# clang, as the ASan tree: it compiles the libraries in two thirds of g++'s time (g++ compiles
# them for the release tree).
TSAN_GEN = $(CMAKE_GEN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLA_TSAN=ON \
  -DVORLA_UNITY=ON -DVORLA_PCH=ON
TSAN_TESTS = tests/staking_genesis/staking_genesis_process_test \
  tests/staking_check/staking_check_process_test src/platform/parallel/parallel_test \
  src/platform/json/json_test src/stakinggenesis/stakinggenesis_test \
  src/registry/api/registry_genesis_test
tsan: deps
	$(call configure,build-tsan,$(TSAN_GEN))
	cmake --build build-tsan -j $(JOBS) --target $(notdir $(TSAN_TESTS))
	@printf '%s\n' $(TSAN_TESTS) | xargs -P $(JOBS) -I{} sh -c \
	  'if TSAN_OPTIONS="halt_on_error=1 exitcode=66" build-tsan/{} --gtest_brief=1 \
	     --gtest_filter="-*AKilledRun*" >build-tsan/{}.log 2>&1; then echo "== {}: passed"; \
	   else echo "== {}: FAILED"; cat build-tsan/{}.log; exit 255; fi'

fuzz: deps
	$(call configure,build-asan,$(ASAN_GEN))
	cmake --build build-asan -j $(JOBS)
	@scripts/run-fuzzers.sh build-asan $(FUZZ_SECONDS) $(JOBS)

ct: deps
	@scripts/ct-check.sh build-ct $(JOBS)

# lint runs first: it takes seconds and fails before the long builds start. The suite runs in
# the ASan + UBSan tree only: the plain tree would run the same tests again (`make unit`). The
# constant-time check and the release tree's install test run side by side: valgrind runs on
# one processor while the release tree compiles, and each one's output is shown whole.
test: lint asan tsan fuzz
	@$(MAKE) --no-print-directory -j2 --output-sync=target ct install-test

# The tree is formatted (what `make format` writes) and the module list is true.
lint: deps
	@scripts/check-modules.sh
	git ls-files -z '*.h' '*.cc' | xargs -0 -n 40 -P $(JOBS) clang-format --dry-run -Werror

# A tree that `make demo` configured before help2man was installed is configured again, so
# that it finds it and writes the man pages.
release: deps-release
	$(call configure,build-release,$(RELEASE_GEN))
	@if grep -q '^VORLA_HELP2MAN:FILEPATH=.*NOTFOUND' build-release/CMakeCache.txt && \
	  command -v help2man >/dev/null; then cmake build-release >/dev/null; fi
	cmake --build build-release -j $(JOBS)

install: release
	cmake --install build-release --prefix $(PREFIX) --strip

deb: release
	cd build-release && cpack -G DEB

install-test: release
	@scripts/install-test.sh build-release $(VERSION)

bench: deps
	$(call configure,build-bench,-G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLA_BENCH=ON -DVORLA_TESTS=OFF)
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*/*_bench; do [ -x "$$b" ] && "$$b"; done; true

format:
	git ls-files '*.h' '*.cc' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz build-ct build-bench build-release
