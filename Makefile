# The two commands of the README: `make demo` and `make test`. Each installs what is missing,
# configures and builds. Build trees: build/ (tests), build-asan/ (ASan + UBSan), build-fuzz/
# (clang, libFuzzer), build-ct/ (valgrind constant-time check), build-bench/ (benchmarks).

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10
# The test builds keep only line tables: full debug information and -O2 nearly double the
# build time of the template-heavy tests, and the suite needs neither.
CMAKE_GEN = -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g1"

.PHONY: all deps build demo test lint unit asan fuzz ct bench clean format

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B build $(CMAKE_GEN) >/dev/null
	cmake --build build -j $(JOBS)

demo: build
	@scripts/demo.sh build

unit: build
	ctest --test-dir build -j $(JOBS) --output-on-failure

asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DVORLA_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DVORLA_FUZZ=ON -DVORLA_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	@scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

ct: deps
	@scripts/ct-check.sh build-ct $(JOBS)

# lint runs first: it takes seconds and fails before the long builds start.
test: lint unit asan fuzz ct

# The tree is formatted (what `make format` writes) and the module list is true.
lint: deps
	@scripts/check-modules.sh
	git ls-files -z '*.h' '*.cc' | xargs -0 clang-format --dry-run -Werror

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLA_BENCH=ON -DVORLA_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*/*_bench; do [ -x "$$b" ] && "$$b"; done; true

format:
	git ls-files '*.h' '*.cc' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz build-ct build-bench
