#!/usr/bin/env bash
# Builds the .deb with CPack into its own folder and checks what apt would
# see: the name, version and section, run-time dependencies worked out from
# the programs' libraries plus the CJK font, and the installed tree under /usr.
#
# Usage: check-deb.sh BUILD_DIR OUT_DIR VERSION APP_ID [LIBRARY...]
# where the LIBRARY files are those the programs open on first use.
set -uo pipefail
build=$1 out=$2 version=$3 app_id=$4
shift 4
opened_libraries=("$@")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
debs=("$out"/qelvar_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: no single qelvar_*.deb in $out" >&2; exit 1; }
deb=${debs[0]}
echo "built $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == qelvar ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Section) == graphics ]] || fail "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"

# The package must pull in every library the programs link: the packages that
# hold them on this machine have to be among the dependencies, which means
# dpkg-shlibdeps ran. The CJK font is asked for by name, not linked.
extract=$out/extract
dpkg-deb -x "$deb" "$extract"
depends=$(field Depends)
echo "Depends: $depends"
has_dependency() { tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF -- "$1"; }
for program in "$extract"/usr/bin/*; do
  resolved=$(ldd "$program")
  for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(awk -v s="$soname" '$1 == s {print $3}' <<<"$resolved")
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null)
    package=${owner%%:*}
    [[ -n $package ]] || { fail "no package holds $soname ($path)"; continue; }
    has_dependency "$package" || fail "Depends lacks $package, which holds $soname of $(basename "$program")"
  done
done
for library in "${opened_libraries[@]}"; do
  owner=$(dpkg -S "$library" 2>/dev/null)
  package=${owner%%:*}
  [[ -n $package ]] || { fail "no package holds $library"; continue; }
  has_dependency "$package" || fail "Depends lacks $package, which holds $(basename "$library"), opened on first use"
done
has_dependency fonts-noto-cjk || fail "Depends lacks fonts-noto-cjk"
has_dependency qt6-translations-l10n || fail "Depends lacks qt6-translations-l10n"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's:^\./:/:')
for path in /usr/bin/qelvar /usr/bin/qelvar-cut /usr/share/qelvar/help.chm /usr/share/qelvar/help/index.html \
  /usr/share/qelvar/help/en/index.html \
  "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" "/usr/share/icons/hicolor/256x256/apps/$app_id.png" \
  /usr/share/man/man1/qelvar-cut.1.gz /usr/share/doc/qelvar/copyright; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# Stripped programs: the debug information stays in the build.
for program in "$extract"/usr/bin/*; do
  file -b "$program" | grep -q ", stripped" || fail "$program is not stripped"
done

((failures == 0)) || exit 1
echo "package $deb: all checks passed"
