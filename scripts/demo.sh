#!/usr/bin/env bash
# Runs the tool's main job on a generated sample: a few signed entity packages and a
# consensus-parameters file, staking_genesis over them, then the checker on the ledger. The
# sample lives in TREE/demo, which every run replaces. `make demo` builds the three programs in
# the release tree.
set -euo pipefail
tree=${1:-build-release}
bin="$tree/src/cmd/staking-ledger"
check="$tree/src/cmd/staking-ledger-check"
gen="$tree/tools/entity-packages/entity-packages"
for program in "$bin" "$check" "$gen"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is not built" >&2
    exit 1
  fi
done
echo "demo: the tool is $bin"
echo "demo: the checker is $check"
echo "demo: the sample generator is $gen"
sample="$tree/demo"
rm -rf "$sample"
"$gen" --out "$sample/entities" --count 4 --seed demo
"$bin" staking_genesis --staking.entities_dir "$sample/entities" \
  --staking.default_funding 1000 --output-path "$sample/staking_genesis.json"
echo "demo: staking ledger of 4 entities written to $sample/staking_genesis.json"
echo "demo: $check staking --genesis $sample/staking_genesis.json"
"$check" staking --genesis "$sample/staking_genesis.json"
