#!/usr/bin/env bash
# Fails when a file includes a project header from a layer it may not see. The layers, left to
# right: platform <- patch <- engine <- core <- editor <- plugin / standalone; a folder includes
# only from its own layer and those to its left. core never sees the GUI kit (platform/gui); the
# sound data and the engine never see the plug-in interface (platform/vst2), not even through a
# header of the layers they may include. Of the editor, only the model over the synthesizer and the
# editor object (editorGates below) see the synthesizer and its engine (core, engine) or the
# plug-in interface; the views reach core and engine not even through a header such as the
# editor object's (they see the editor through editor/EditorForViews.h).
# The content generators sit beside the plug-in over core, and see of the editor only its table of
# command tags (the skin they make names them); morvo_host speaks only the VST 2 binary
# interface; tests, fuzz targets and benchmarks may include anything.
# Usage: scripts/check_layers.sh (from anywhere in the tree)
set -euo pipefail
cd "$(dirname "$0")/.."

# What each layer may include: a folder prefix of the including file, then the allowed folders
# (or single headers).
allowed() {
  case $1 in
    platform/vst2/*) echo "platform/vst2" ;;
    platform/os/*) echo "platform/os platform/vst2" ;;
    platform/gui/*) echo "platform/gui platform/os platform/vst2" ;;
    platform/audio/*) echo "platform/audio platform/os platform/vst2" ;;
    platform/midi/*) echo "platform/midi platform/audio platform/os platform/vst2" ;;  # shares the JACK session
    patch/*) echo "platform/os patch" ;;
    engine/*) echo "platform/os patch engine" ;;
    core/*) echo "platform/os platform/vst2 patch engine core" ;;
    editor/SynthEditorModel.* | editor/MyVstiEditor.* | editor/MyVstiEditorCommands.cpp)
      echo "platform/os platform/vst2 platform/gui patch engine core editor" ;;
    editor/*) echo "platform/os platform/gui patch editor" ;;
    plugin/* | standalone/*)
      echo "platform/os platform/vst2 platform/gui platform/audio platform/midi patch engine core editor ${1%%/*}" ;;
    content/*) echo "platform/os platform/vst2 patch engine core content editor/EditorTags.h" ;;
    tools/host/*) echo "platform/vst2 tools/host" ;;
    *) echo "*" ;;
  esac
}

failed=0
while IFS= read -r file; do
  rules=$(allowed "$file")
  [ "$rules" = "*" ] && continue
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%\"*}
    case $target in */*) ;; *) continue ;; esac  # a header beside the file
    ok=0
    for prefix in $rules; do
      case $target in "$prefix" | "$prefix"/*) ok=1 ;; esac
    done
    if [ $ok = 0 ]; then
      echo "$file includes $target from a layer it may not see"
      failed=1
    fi
  done < <(grep -E '^\s*#\s*include\s+"' "$file" || true)
done < <(git ls-files '*.h' '*.cpp' '*.hpp' '*.c')

# The files that reach a header under one of the folders `target` matches (an awk regular
# expression) through the project's own includes: the files that include one, then every file
# that includes one of those, until nothing more joins; those `from` matches.
reaching() {  # target from
  git ls-files '*.h' '*.cpp' | xargs grep -HE '^\s*#\s*include\s+"[^"]*/' |
    sed -E 's/^([^:]*):[^"]*"([^"]*)".*/\1 \2/' |
    awk -v target="$1" -v from_="$2" '{ from[NR] = $1; to[NR] = $2 }
         END {
           do {
             grew = 0
             for (i = 1; i <= NR; ++i)
               if (!(from[i] in reaches) && (to[i] ~ target || to[i] in reaches)) {
                 reaches[from[i]] = 1
                 grew = 1
               }
           } while (grew)
           for (f in reaches) if (f ~ from_) print f
         }' | sort
}

while IFS= read -r file; do
  echo "$file reaches platform/vst2 through the headers it includes"
  failed=1
done < <(reaching '^platform/vst2/' '^(patch|engine)/')

editorGates='^editor/(SynthEditorModel\.(h|cpp)|MyVstiEditor\.(h|cpp)|MyVstiEditorCommands\.cpp)$'
while IFS= read -r file; do
  [[ $file =~ $editorGates ]] && continue
  echo "$file reaches core or engine through the headers it includes"
  failed=1
done < <(reaching '^(core|engine)/' '^editor/')
exit $failed
