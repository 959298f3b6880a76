#!/usr/bin/env bash
# Runs the tool's main job on a generated sample: a few signed entity packages and a
# consensus-parameters file, then staking_genesis over them.
set -euo pipefail
tree=${1:-build}
bin="$tree/src/cmd/staking-ledger"
gen="$tree/tools/entity-packages/entity-packages"
if [ ! -x "$gen" ]; then
  "$bin" --help
  exit 0
fi
sample=$(mktemp -d "${TMPDIR:-/tmp}/staking-ledger-demo.XXXXXX")
"$gen" --out "$sample/entities" --count 4 --seed demo
"$bin" staking_genesis --staking.entities_dir "$sample/entities" \
  --staking.default_funding 1000 --output-path "$sample/staking_genesis.json"
echo "demo: staking ledger of 4 entities written to $sample/staking_genesis.json"
"$tree/src/cmd/staking-ledger-check" staking --genesis "$sample/staking_genesis.json"
