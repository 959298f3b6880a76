#!/usr/bin/env bash
# Runs every libFuzzer target of a build tree for a bounded time, from its seed corpus
# (fuzz/<target>/corpus), a few at a time. Fails when any target finds a crash; the input that
# crashed is saved as fuzz/<target>/findings/<kind>-<sha1>, where `git add` makes it a test of
# the replay (every file there is replayed in the test trees).
set -euo pipefail
tree=${1:?build tree}; seconds=${2:-15}; jobs=${3:-2}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

targets=()
for d in fuzz/*/; do
  name=$(basename "$d")
  [ -x "$tree/fuzz/$name/$name" ] && targets+=("$name")
done
[ ${#targets[@]} -eq 0 ] && { echo "fuzz: no targets"; exit 0; }

run() {
  local name=$1 corpus="$work/$1"
  mkdir -p "$corpus"
  local seeds
  for seeds in corpus findings; do
    [ -d "fuzz/$name/$seeds" ] && cp -r "fuzz/$name/$seeds/." "$corpus/"
  done
  if "$tree/fuzz/$name/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -c . "$corpus"/* 2>/dev/null | wc -l) corpus files)"
  else
    echo "fuzz: $name FAILED"; tail -40 "$work/$name.log"
    local found
    for found in "$work/$name-"*; do
      [ -f "$found" ] || continue
      mkdir -p "fuzz/$name/findings"
      cp "$found" "fuzz/$name/findings/${found#"$work/$name-"}"
      echo "fuzz: saved fuzz/$name/findings/${found#"$work/$name-"}"
    done
    return 1
  fi
}
export -f run; export tree seconds work
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run {}'
