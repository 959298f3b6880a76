#!/usr/bin/env bash
# Runs the tool's main job on a generated sample: a few signed entity packages and a
# consensus-parameters file, staking_genesis over them, then the checker on the ledger where
# the checker is built. The sample lives in TREE/demo, which every run replaces.
set -euo pipefail
tree=${1:-build}
bin="$tree/src/cmd/staking-ledger"
gen="$tree/tools/entity-packages/entity-packages"
check=$(find "$tree/src" -type f -name staking-ledger-check -perm -u=x 2>/dev/null | head -n 1)
echo "demo: the program is $bin"
if [ ! -x "$gen" ]; then
  "$bin" --help
  exit 0
fi
sample="$tree/demo"
rm -rf "$sample"
"$gen" --out "$sample/entities" --count 4 --seed demo
"$bin" staking_genesis --staking.entities_dir "$sample/entities" \
  --staking.default_funding 1000 --output-path "$sample/staking_genesis.json"
echo "demo: staking ledger of 4 entities written to $sample/staking_genesis.json"
if [ -n "$check" ]; then
  echo "demo: $check staking --genesis $sample/staking_genesis.json"
  "$check" staking --genesis "$sample/staking_genesis.json"
fi
