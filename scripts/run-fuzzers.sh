#!/usr/bin/env bash
# Runs every libFuzzer target of a build tree for a bounded time, from its seed corpus
# (fuzz/<target>/corpus), a few at a time. Fails when any target finds a crash.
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
  [ -d "fuzz/$name/corpus" ] && cp -r "fuzz/$name/corpus/." "$corpus/"
  if "$tree/fuzz/$name/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -c . "$corpus"/* 2>/dev/null | wc -l) corpus files)"
  else
    echo "fuzz: $name FAILED"; tail -40 "$work/$name.log"
    ls "$work/$name-"* 2>/dev/null && cp "$work/$name-"* . ; return 1
  fi
}
export -f run; export tree seconds work
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run {}'
