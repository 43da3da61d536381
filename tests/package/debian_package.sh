#!/usr/bin/env bash
# The Debian package as an administrator meets it: cpack builds it from the build folder; its
# control fields, files and run paths are checked; it is unpacked with dpkg -x into a temporary
# root and run from there with the source and build folders hidden (a mount namespace lays
# empty folders over them): --version names the module in the unpacked tree, the dry run of the
# whole update writes exactly the approval file's stream, and the dynamic loader shows no
# library found through the build folder; the manual page and the completion are checked
# against the unpacked program; lintian reports no error and no warning beyond the accepted ones.
#
# Usage: debian_package.sh BUILD_DIR SOURCE_DIR VERSION CPACK
# Exit status 77 (a skip) when a tool it needs is missing; tools/dev install brings them.
set -uo pipefail
build=$(cd "$1" && pwd -P)
source=$(cd "$2" && pwd -P)
version=$3
cpack=$4
here=$source/tests/package

missing=()
for tool in dpkg-deb dpkg-shlibdeps dpkg file lintian readelf "$cpack"; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ((${#missing[@]} > 0)); then
  echo "SKIP: missing ${missing[*]} (tools/dev install installs the packages that bring them)"
  exit 77
fi

failures=0
pass() { printf 'ok    %s\n' "$*"; }
fail() {
  printf 'FAIL  %s\n' "$1"
  shift
  for line in "$@"; do printf '      %s\n' "$line"; done
  failures=$((failures + 1))
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/xemydbu-deb.XXXXXX")
tmp=$(cd "$tmp" && pwd -P)
trap 'rm -rf "$tmp"' EXIT
case $tmp/ in
  "$source"/* | "$build"/*)
    echo "FAIL  the temporary folder $tmp lies inside the source or build folder; set TMPDIR elsewhere"
    exit 1
    ;;
esac

# ---- the package
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  fail "cpack failed" "$(tail -n 20 "$tmp/cpack.log")"
  exit 1
fi
debs=("$tmp"/out/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  fail "cpack made ${#debs[@]} packages, not one" "${debs[@]}"
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "xemydbu_${version}-1_${arch}.deb" ]] &&
  pass "package file $(basename "$deb")" ||
  fail "package file $(basename "$deb"), not xemydbu_${version}-1_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
before=$failures
[[ $(field Package) == xemydbu ]] || fail "Package: $(field Package)"
[[ $(field Version) == "${version}-1" ]] || fail "Version: $(field Version), not ${version}-1"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture), not $arch"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Description) == *$'\n'* ]] || fail "the description has no long part: $(field Description)"
depends=$(field Depends)
# Named for the ODBC connection, and computed from the shared libraries the files link.
for dep in unixodbc tdsodbc libc6 libstdc++6 libodbc2; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep: $depends"
done
dpkg-deb -e "$deb" "$tmp/control"
# Nothing asks at install (no debconf config or templates) or acts beyond unpacking: the only
# maintainer scripts are CPack's ldconfig calls.
for script in preinst prerm config templates; do
  [[ -e $tmp/control/$script ]] && fail "the package has a $script: installing it could ask or act beyond unpacking"
done
for script in postinst postrm; do
  [[ -e $tmp/control/$script ]] || continue
  extra=$(grep -vE '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' "$tmp/control/$script")
  [[ -z $extra ]] || fail "$script does more than ldconfig:" "$extra"
done
((failures == before)) && pass "control fields: $(field Package) $(field Version) $(field Architecture); Depends: $depends"

# ---- unpacked into a temporary root, as dpkg would lay it out
root=$tmp/root
dpkg -x "$deb" "$root"
before=$failures
expected_files=(
  usr/bin/xemydbu
  usr/lib/xemydbu/XemyDBU1902.so
  usr/lib/xemydbu/libXemyDBUPublics.so
  usr/share/man/man1/xemydbu.1.gz
  usr/share/bash-completion/completions/xemydbu
  usr/share/doc/xemydbu/copyright
  usr/share/doc/xemydbu/changelog.Debian.gz
  usr/share/doc/xemydbu/examples/dryrun-answers.json
)
for f in "${expected_files[@]}"; do
  [[ -f $root/$f ]] || fail "the package lacks /$f"
done
unexpected=$(cd "$root" && find . -type f | sed 's:^\./::' | grep -vxF -f <(printf '%s\n' "${expected_files[@]}"))
[[ -z $unexpected ]] || fail "the package holds files nobody asked for:" $unexpected
((failures == before)) && pass "files: ${#expected_files[@]} in place"

# Run paths relative to each file, none into the build or source folder.
before=$failures
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
[[ $(runpath "$root/usr/bin/xemydbu") == '$ORIGIN/../lib/xemydbu' ]] ||
  fail "xemydbu's run path is '$(runpath "$root/usr/bin/xemydbu")', not \$ORIGIN/../lib/xemydbu"
[[ $(runpath "$root/usr/lib/xemydbu/XemyDBU1902.so") == '$ORIGIN' ]] ||
  fail "the module's run path is '$(runpath "$root/usr/lib/xemydbu/XemyDBU1902.so")', not \$ORIGIN"
while IFS= read -r elf; do
  rp=$(runpath "$elf")
  [[ $rp == *"$build"* || $rp == *"$source"* ]] && fail "${elf#"$root"} has the run path $rp"
  file -b "$elf" | grep -q 'not stripped' && fail "${elf#"$root"} is not stripped"
done < <(find "$root" -type f \( -name '*.so' -o -path '*/bin/*' \))
((failures == before)) && pass "run paths: \$ORIGIN/../lib/xemydbu (program), \$ORIGIN (module)"

# ---- run from the unpacked root with the source and build folders out of reach
cp "$here/check_common.sh" "$here/check_man_page.sh" "$here/check_completion.sh" "$tmp/"
cp "$source/tests/app/golden/dryrun-190200.jsonl" "$tmp/golden.jsonl"
cat >"$tmp/unpacked.sh" <<'RUN'
#!/usr/bin/env bash
# Runs inside the namespace (or without one): $1 temporary folder, $2 build, $3 source.
set -uo pipefail
tmp=$1 build=$2 source=$3
root=$tmp/root
program=$root/usr/bin/xemydbu
failures=0
fail() { printf 'FAIL  %s\n' "$*"; failures=$((failures + 1)); }
pass() { printf 'ok    %s\n' "$*"; }
cd "$tmp" || exit 1
if [[ $HIDDEN == yes ]]; then
  if [[ -e $build/CMakeCache.txt || -e $source/CMakeLists.txt ]]; then
    fail "the build or source folder is still visible"
  else
    pass "the source folder $source and the build folder $build are out of reach"
  fi
fi

out=$("$program" --version 2>&1)
status=$?
module=$root/usr/lib/xemydbu/XemyDBU1902.so
if ((status == 0)) && [[ $out == *"Module XemyDBU1902 ($module), release 19.2"* ]]; then
  pass "xemydbu --version: $(tail -n 1 <<<"$out")"
else
  fail "xemydbu --version (exit $status) does not name $module: $out"
fi

# Where the loader finds each library: all of ours in the unpacked tree, none in build/source.
LD_DEBUG=libs "$program" --version >/dev/null 2>"$tmp/ld.log"
loaded=$(sed -n 's/.*calling init: //p' "$tmp/ld.log" | xargs -r realpath -m --)
libs_ok=yes
for lib in libXemyDBUPublics.so XemyDBU1902.so; do
  if ! grep -qxF "$root/usr/lib/xemydbu/$lib" <<<"$loaded"; then
    fail "the loader did not take $lib from $root/usr/lib/xemydbu; it loaded:" $loaded
    libs_ok=no
  fi
done
if grep -qF -e "$build/" -e "$source/" "$tmp/ld.log"; then
  fail "the loader looks into the build or source folder: $(grep -F -e "$build/" -e "$source/" "$tmp/ld.log" | head -n 3)"
  libs_ok=no
fi
[[ $libs_ok == yes ]] && pass "libraries: ours from $root/usr/lib/xemydbu, none through the build or source folder"

# The main job: the dry run of the whole update, stream for stream the approval file's.
"$program" update --dry-run --from 190200 --answers "$root/usr/share/doc/xemydbu/examples/dryrun-answers.json" \
  --trace-calls --json >"$tmp/dryrun.jsonl" 2>"$tmp/dryrun.err"
status=$?
if ((status == 0)) && cmp -s "$tmp/dryrun.jsonl" "$tmp/golden.jsonl"; then
  pass "dry run of the whole update from 19.02.0: $(wc -l <"$tmp/dryrun.jsonl") JSON lines, as approved"
else
  fail "dry run: exit $status, $(wc -l <"$tmp/dryrun.jsonl") lines against $(wc -l <"$tmp/golden.jsonl") approved;" \
    "$(diff "$tmp/golden.jsonl" "$tmp/dryrun.jsonl" | head -n 5) $(head -c 500 "$tmp/dryrun.err")"
fi
# And as a person reads it: the last build reached.
"$program" update --dry-run --from 19.02.0 --answers "$root/usr/share/doc/xemydbu/examples/dryrun-answers.json" \
  >"$tmp/dryrun.txt" 2>&1 || fail "dry run for the screen: exit $?: $(tail -n 5 "$tmp/dryrun.txt")"
grep -q "19.02.21" "$tmp/dryrun.txt" || fail "the dry run for the screen does not reach 19.02.21"

bash "$tmp/check_man_page.sh" "$program" "$root/usr/share/man/man1/xemydbu.1.gz" || failures=$((failures + 1))
bash "$tmp/check_completion.sh" "$program" "$root/usr/share/bash-completion/completions/xemydbu" ||
  failures=$((failures + 1))
exit $((failures > 0))
RUN

if unshare -rm true 2>/dev/null; then
  # A private mount namespace: empty folders over the source and build folders.
  HIDDEN=yes unshare -rm bash -c '
    mount -t tmpfs none "$3" && { [[ $2/ == "$3"/* ]] || mount -t tmpfs none "$2"; } || exit 3
    exec bash "$1/unpacked.sh" "$@"' hide "$tmp" "$build" "$source"
  status=$?
  ((status == 3)) && fail "could not lay empty folders over $source and $build"
  ((status == 0)) || failures=$((failures + 1))
else
  # No namespaces here (a locked-down container): the loader's trace above still shows where
  # every library comes from.
  echo "note  no mount namespace available: the build folder stays visible, the loader's trace decides"
  HIDDEN=no bash "$tmp/unpacked.sh" "$tmp" "$build" "$source" || failures=$((failures + 1))
fi

# ---- lintian: no error; the warnings accepted are listed with their reasons in
# packaging/lintian-accepted, any other fails.
lintian --no-tag-display-limit --display-level '>=warning' "$deb" >"$tmp/lintian.log" 2>&1
accepted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$source/packaging/lintian-accepted" 2>/dev/null | awk '{ print $1 }')
errors=$(grep -E '^E: ' "$tmp/lintian.log")
[[ -z $errors ]] || fail "lintian reports errors:" "$errors"
while IFS= read -r line; do
  [[ -z $line ]] && continue
  tag=$(awk '{ print $3 }' <<<"$line")
  grep -qxF -- "$tag" <<<"$accepted" || fail "lintian warns, and the warning is not among the accepted: $line"
done < <(grep -E '^W: ' "$tmp/lintian.log")
if [[ -z $errors ]]; then
  pass "lintian: no error, $(grep -cE '^W: ' "$tmp/lintian.log") accepted warning(s)"
fi

if ((failures > 0)); then
  echo "$failures problem(s) with $(basename "$deb")"
  exit 1
fi
echo "ok    $(basename "$deb") installs and runs the main job from anywhere"
