#!/usr/bin/env bash
# Runs the signing code under valgrind memcheck with the secrets marked undefined: any
# branch or memory address that depends on a secret is reported and fails the check.
set -euo pipefail
tree=${1:?build tree}; jobs=${2:-2}
if ! command -v valgrind >/dev/null; then
  echo "ct: valgrind is not installed; constant-time check skipped"; exit 0
fi
# Each library as one file, as the release tree builds it (and a third less compiling).
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLA_CT_VALIDATION=ON \
  -DVORLA_UNITY=ON -DVORLA_PCH=ON >/dev/null
cmake --build "$tree" -j "$jobs" --target ed25519_ct_test
valgrind --error-exitcode=99 --track-origins=yes -q "$tree/src/ed25519/ed25519_ct_test"
echo "ct: constant-time check passed"
