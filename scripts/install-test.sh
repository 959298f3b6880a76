#!/usr/bin/env bash
# Checks what `make install` and `make deb` deliver from a release build tree, without touching
# the machine's own installation or package database: an install into a scratch prefix, and
# the Debian package unpacked into a scratch root. Both must hold the programs, their man pages
# and the documents, and the installed programs must run and print the version.
set -euo pipefail
tree=${1:?release build tree}; version=${2:?version}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/staking-ledger-install-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "install-test: $*" >&2
  exit 1
}

# check_prefix PREFIX: the installed programs, pages and documents under PREFIX.
check_prefix() {
  local prefix=$1 name page warnings got run
  [ -x "$prefix/bin/staking-ledger" ] || fail "$prefix/bin/staking-ledger is missing"
  for program in "$prefix"/bin/*; do
    name=$(basename "$program")
    case $name in
      staking-ledger | staking-ledger-check) ;;
      *) fail "$prefix/bin/$name is not a program to install" ;;
    esac
    page=$(man -M "$prefix/share/man" -w "$name" 2>&1) || fail "man finds no page for $name: $page"
    [ "$page" = "$prefix/share/man/man1/$name.1" ] || fail "man finds $page for $name"
    warnings=$(groff -ww -z -man "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page does not render cleanly: $warnings"
    if [ -f "man/$name.h2m" ]; then
      grep -q '^\.SH "EXIT STATUS"' "$page" || fail "$page lacks its own sections"
    fi
  done
  got=$("$prefix/bin/staking-ledger" --version)
  [ "$got" = "staking-ledger version $version" ] || fail "installed --version prints: $got"
  for doc in README.md LICENSE; do
    cmp -s "$prefix/share/doc/staking-ledger/$doc" "$doc" || fail "$doc is not installed as is"
  done

  # A whole run of the installed program (and of the checker, where it stands).
  run="$scratch/run-$(basename "$prefix")"
  "$tree/tools/entity-packages/entity-packages" --out "$run/entities" --count 3 --seed install
  "$prefix/bin/staking-ledger" staking_genesis --staking.entities_dir "$run/entities" \
    --output-path "$run/ledger.json" || fail "the installed staking-ledger failed"
  [ -s "$run/ledger.json" ] || fail "the installed staking-ledger wrote no ledger"
  if [ -x "$prefix/bin/staking-ledger-check" ]; then
    got=$("$prefix/bin/staking-ledger-check" staking --genesis "$run/ledger.json" | head -n 1)
    [ "$got" = ok ] || fail "the installed staking-ledger-check says: $got"
  fi
}

# check_depends DEB ROOT: Depends names the package of every library the programs link
# directly.
check_depends() {
  local deb=$1 root=$2 depends names needed lib path owner
  depends=$(dpkg-deb -f "$deb" Depends)
  names=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
  for program in "$root"/usr/bin/*; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "readelf finds no libraries in $program"
    while read -r lib path; do
      grep -qxF "$lib" <<<"$needed" || continue
      owner=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$(realpath "$path")" 2>/dev/null ||
        dpkg-query -S "/usr$path" 2>/dev/null) || fail "no package owns $path"
      owner=${owner%%:*}
      grep -qxF "$owner" <<<"$names" || fail "Depends lacks $owner (for $lib): $depends"
    done < <(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}')
  done
}

cmake --install "$tree" --prefix "$scratch/prefix" --strip >/dev/null
check_prefix "$scratch/prefix"
echo "install-test: cmake --install into a scratch prefix: ok"

if ! command -v dpkg-deb >/dev/null; then
  echo "install-test: dpkg-deb is missing, so the Debian package is not built or checked"
  exit 0
fi
arch=$(dpkg --print-architecture)
deb="$tree/staking-ledger_${version}_${arch}.deb"
rm -f "$deb"
(cd "$tree" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack wrote no $deb"
for field in "Package staking-ledger" "Version $version" "Architecture $arch" "Section utils"; do
  got=$(dpkg-deb -f "$deb" "${field%% *}")
  [ "$got" = "${field#* }" ] || fail "${field%% *} is \"$got\", not \"${field#* }\""
done
for field in Maintainer Description Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done
dpkg-deb -x "$deb" "$scratch/root"
check_prefix "$scratch/root/usr"
check_depends "$deb" "$scratch/root"
echo "install-test: $(basename "$deb") unpacked into a scratch root: ok"
