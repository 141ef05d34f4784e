#!/usr/bin/env bash
# The installed plug-in's editor with the default skin, under a private X server: a scripted
# pointer visits every page through the tabs and opens both popup pages (scripts/screenshots.sh),
# and every screenshot matches its committed golden in docs/screenshots within a small tolerance.
#   skin_tests.sh BUILD_DIR SOURCE_DIR PNG_CHECK
# Exits 77 (CTest reports the test as skipped) when Xvfb is not installed.
set -u
build=$1
source=$2
png_check=$3
if ! command -v Xvfb >/dev/null; then
  echo "skipped: Xvfb is not installed"
  exit 77
fi
goldens=$(ls "$source"/docs/screenshots/*.png 2>/dev/null | wc -l)
if [ "$goldens" -eq 0 ]; then
  echo "no golden screenshots in docs/screenshots"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Fontconfig keeps its caches until the process ends (the editor's text loads them): no leak.
printf 'leak:libfontconfig.so\n' > "$work/lsan.supp"
export LSAN_OPTIONS=suppressions=$work/lsan.supp
if ! bash "$source/scripts/screenshots.sh" --build "$build" --out "$work/shots"; then
  echo "the screenshot run failed"
  exit 1
fi
status=0
for golden in "$source"/docs/screenshots/*.png; do
  name=$(basename "$golden")
  if [ ! -f "$work/shots/$name" ]; then
    echo "no screenshot $name"
    status=1
    continue
  fi
  # A few levels of difference are allowed for antialiasing that other cairo builds round apart.
  if ! "$png_check" "$work/shots/$name" "$golden" 6 "$PWD/$name.diff.png"; then
    cp "$work/shots/$name" "$PWD/$name.actual.png"
    echo "$name differs from its golden: see $PWD/$name.actual.png and $name.diff.png"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "skin: $goldens pages match their goldens"
exit $status
