#!/usr/bin/env bash
# Checks that the build tells the truth about the modules: every module that src/CMakeLists.txt
# lists has a folder with a build file, and each module's library target lists in DEPS exactly
# the modules its sources and headers include. The list is an order: a module includes only
# modules listed before it, and the modules of each top-level folder of src/ stand together, so
# that no two folders use each other. Test sources and test-only headers (those that
# include GoogleTest) are not part of a module's library and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t modules < <(sed -n '/^set(VORLA_MODULES/,/^)/p' src/CMakeLists.txt |
  sed -e '1d' -e '$d' -e 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d')
if [ ${#modules[@]} -eq 0 ]; then
  echo "check-modules: no module list found in src/CMakeLists.txt" >&2
  exit 1
fi

failed=0
fail() {
  echo "check-modules: $*" >&2
  failed=1
}

# libraryCall m: the vorla_library(...) call of module m on one line.
libraryCall() {
  sed 's/#.*//' "src/$1/CMakeLists.txt" | tr '\n' ' ' |
    sed -n 's/.*vorla_library(\([^)]*\)).*/\1/p'
}

# argsOf keyword call: the words after keyword, up to the next keyword of vorla_library.
argsOf() {
  local want=$1 mode='' w
  for w in $2; do
    case $w in
      NAME | SRCS | DEPS) mode=$w ;;
      *) [ "$mode" = "$want" ] && echo "$w" ;;
    esac
  done
  return 0
}

# owner path: the listed module a path under src/ belongs to (the longest matching folder).
owner() {
  local best='' m
  for m in "${modules[@]}"; do
    if [[ $1 == "$m"/* && ${#m} -gt ${#best} ]]; then
      best=$m
    fi
  done
  echo "$best"
}

declare -A pos seenTop
prevTop=''
for i in "${!modules[@]}"; do
  m=${modules[$i]}
  pos[$m]=$i
  top=${m%%/*}
  if [ "$top" != "$prevTop" ]; then
    [ -n "${seenTop[$top]:-}" ] && fail "the modules of src/$top/ are split by those of src/$prevTop/ ($m comes after them)"
    seenTop[$top]=1
    prevTop=$top
  fi
done

declare -A target
for m in "${modules[@]}"; do
  if [ ! -f "src/$m/CMakeLists.txt" ]; then
    fail "src/CMakeLists.txt lists module $m, but src/$m/CMakeLists.txt does not exist"
    continue
  fi
  call=$(libraryCall "$m")
  name=$(argsOf NAME "$call")
  if [ -z "$name" ]; then
    fail "src/$m/CMakeLists.txt declares no vorla_library"
    continue
  fi
  target[$m]=vorla::$name
done

for m in "${modules[@]}"; do
  [ -n "${target[$m]:-}" ] || continue
  call=$(libraryCall "$m")
  files=()
  for s in $(argsOf SRCS "$call"); do
    files+=("src/$m/$s")
  done
  while IFS= read -r h; do
    [ "$(owner "${h#src/}")" = "$m" ] || continue
    # The test-support module is test-only as a whole: its headers count.
    [ "$m" != testing ] && grep -qE '^#include <(gtest|gmock)/' "$h" && continue
    files+=("$h")
  done < <(find "src/$m" -name '*.h' | sort)

  declare -A used=()
  if [ ${#files[@]} -gt 0 ]; then
    while IFS= read -r inc; do
      o=$(owner "$inc")
      if [ -n "$o" ] && [ "$o" != "$m" ] && [ -n "${target[$o]:-}" ]; then
        used[${target[$o]}]=1
        [ "${pos[$o]}" -lt "${pos[$m]}" ] || fail "$m includes $inc, but $o is listed after it"
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "${files[@]}" | sort -u)
  fi
  declare -A listed=()
  for d in $(argsOf DEPS "$call"); do
    [[ $d == vorla::* ]] && listed[$d]=1
  done
  for d in "${!used[@]}"; do
    [ -n "${listed[$d]:-}" ] || fail "$m includes $d but does not list it in its DEPS"
  done
  for d in "${!listed[@]}"; do
    [ -n "${used[$d]:-}" ] || fail "$m lists $d in its DEPS but includes nothing from it"
  done
  unset used listed
done

exit $failed
