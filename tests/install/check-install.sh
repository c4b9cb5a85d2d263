#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks the installed
# tree as a desktop and a user meet it: every file where it belongs and no
# other, a valid desktop entry and metainfo under one application id, icons of
# the sizes their folders promise, readable manual pages, a Help link that
# finds the installed help file, and programs that start.
#
# Set by CTest (tests/install/CMakeLists.txt): BUILD_DIR STAGE_DIR PREFIX
# BINDIR DATADIR MANDIR APP_ID ICON_SIZES HELP_FILE HELP_PAGES_DIR RESOLVE_HELP
# PICTURE
set -uo pipefail

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# An install directory as GNUInstallDirs gives it: relative to the prefix, or absolute.
staged() { [[ $1 == /* ]] && echo "$STAGE_DIR$1" || echo "$STAGE_DIR$PREFIX/$1"; }

rm -rf "$STAGE_DIR"
if ! DESTDIR="$STAGE_DIR" cmake --install "$BUILD_DIR" >"$STAGE_DIR.log" 2>&1; then
  cat "$STAGE_DIR.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

bin=$(staged "$BINDIR")
data=$(staged "$DATADIR")
man1=$(staged "$MANDIR")/man1
desktop=$data/applications/$APP_ID.desktop
metainfo=$data/metainfo/$APP_ID.metainfo.xml
help=$data/qelvar/help.chm

# ---- Every file, and nothing else ----------------------------------------
expected=("$bin/qelvar" "$bin/qelvar-cut" "$help" "$desktop" "$metainfo"
  "$data/icons/hicolor/scalable/apps/$APP_ID.svg"
  "$man1/qelvar.1.gz" "$man1/qelvar-cut.1.gz" "$data/doc/qelvar/copyright")
# The help pages as plain HTML, one for every page the help file is compiled from.
for page in "$HELP_PAGES_DIR"/*; do expected+=("$data/qelvar/help/${page##*/}"); done
for page in "$HELP_PAGES_DIR"-en/*; do expected+=("$data/qelvar/help/en/${page##*/}"); done
for size in $ICON_SIZES; do expected+=("$data/icons/hicolor/${size}x$size/apps/$APP_ID.png"); done

diff <(printf '%s\n' "${expected[@]}" | sort) <(find "$STAGE_DIR" -type f | sort) >"$STAGE_DIR.diff" ||
  fail "installed files differ from the expected list (< missing, > unexpected):
$(cat "$STAGE_DIR.diff")"
for program in "$bin/qelvar" "$bin/qelvar-cut"; do
  [[ -x $program ]] || fail "$program is not executable"
done
cmp -s "$HELP_FILE" "$help" || fail "the installed help.chm is not the one built"
[[ -f $data/qelvar/help/index.html ]] || fail "the help pages have no index.html"
[[ -f $data/qelvar/help/en/index.html ]] || fail "the English help pages have no index.html"

# ---- Desktop entry and metainfo ------------------------------------------
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
# The metainfo as software centres read it: beside the desktop entry and icon it names.
appstreamcli validate-tree --no-net "${data%/*}" || fail "appstreamcli validate-tree ${data%/*}"

entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(entry Icon) == "$APP_ID" ]] || fail "desktop entry Icon=$(entry Icon), expected $APP_ID"
[[ $(entry Exec) == "qelvar %F" ]] || fail "desktop entry Exec=$(entry Exec)"
grep -q "<id>$APP_ID</id>" "$metainfo" || fail "metainfo id is not $APP_ID"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $APP_ID.desktop"
for binary in qelvar qelvar-cut; do
  [[ -x $bin/$(sed -n "s:.*<binary>\($binary\)</binary>.*:\1:p" "$metainfo") ]] ||
    fail "metainfo does not provide the installed $binary"
done
# A misspelt type is valid syntax but offers the program for nothing.
IFS=';' read -ra types <<<"$(entry MimeType)"
((${#types[@]} > 0)) || fail "desktop entry has no MimeType"
for type in "${types[@]}"; do
  [[ -f /usr/share/mime/$type.xml ]] || fail "MIME type $type is unknown to shared-mime-info"
done

# ---- Icons: each PNG as large as its folder says -------------------------
for size in $ICON_SIZES; do
  icon=$data/icons/hicolor/${size}x$size/apps/$APP_ID.png
  file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a $size x $size PNG: $(file -b "$icon")"
done
grep -q "<svg" "$data/icons/hicolor/scalable/apps/$APP_ID.svg" || fail "the scalable icon is no SVG"

# ---- Manual pages render without warnings, with the options of the program
for page in "$man1"/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page: $warnings"
done
help_text=$("$bin/qelvar-cut" --help)
for option in $(grep -oE -- '--[a-z-]+' <<<"$help_text" | sort -u); do
  zcat "$man1/qelvar-cut.1.gz" | grep -qF -- "${option//-/\\-}" || fail "qelvar-cut.1 does not describe $option"
done

# ---- The installed programs ------------------------------------------------
[[ $("$bin/qelvar-cut" --version) == "qelvar-cut "* ]] || fail "installed qelvar-cut --version"
# The Help link of the installed program opens the installed help file.
cp "$RESOLVE_HELP" "$bin/resolve-help"
opened=$("$bin/resolve-help")
pages=$("$bin/resolve-help" help/index.html)
english_pages=$("$bin/resolve-help" help/en/index.html)
rm -f "$bin/resolve-help"
[[ $opened -ef $help ]] || fail "the installed Help link opens '$opened', not $help"
[[ $pages -ef $data/qelvar/help/index.html ]] || fail "the installed Help pages resolve to '$pages'"
[[ $english_pages -ef $data/qelvar/help/en/index.html ]] ||
  fail "the installed English Help pages resolve to '$english_pages'"
# The window program comes up with a picture argument and stays up until stopped.
QT_QPA_PLATFORM=offscreen timeout 5 "$bin/qelvar" "$PICTURE" >/dev/null 2>&1
status=$?
((status == 124)) || fail "the installed qelvar ended by itself (status $status) instead of running"

((failures == 0)) || exit 1
echo "installed tree in $STAGE_DIR: all checks passed"
