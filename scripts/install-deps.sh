#!/usr/bin/env bash
# Installs the Debian packages of one set, only those that are missing. Runs apt-get as root,
# otherwise through sudo.
#
#   scripts/install-deps.sh build     compile the programs and the sample generator (make demo)
#   scripts/install-deps.sh release   build, plus the man pages and the Debian package
#   scripts/install-deps.sh [all]     everything: the tests, sanitizers, fuzzers, valgrind,
#                                     lint and benchmarks as well (make test)
set -euo pipefail

build=(
  cmake ninja-build make g++ pkg-config
  libssl-dev libgmp-dev libfmt-dev nlohmann-json3-dev
)
release=(
  "${build[@]}"
  help2man groff-base man-db
  dpkg-dev binutils file
)
all=(
  "${release[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev
  clang clang-format libclang-rt-14-dev lld valgrind
)

case ${1:-all} in
  build) packages=("${build[@]}") ;;
  release) packages=("${release[@]}") ;;
  all) packages=("${all[@]}") ;;
  *)
    echo "install-deps: unknown set \"$1\" (build, release or all)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt=(sudo apt-get)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${apt[@]}" update -q || ! "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; then
  echo "install-deps: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
