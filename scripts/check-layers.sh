#!/usr/bin/env bash
# Checks that every include points down the layers, never up or sideways:
# - in the library, each unit's layer comes from the ostrel_layer() calls in
#   CMakeLists.txt; a file may include units of its own layer and the layers
#   below, and a public header only public headers;
# - src/ostrel-common includes the library's public headers and itself;
# - each program under src/ includes the library's public headers,
#   src/ostrel-common, itself and (its tests) testing/, never another program.
# Prints each offending include as FILE:LINE and fails when there is one.
#
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# unit -> layer number, from the ostrel_layer( ... ) calls, lowest first.
declare -A layerOf
while read -r unit number; do layerOf[$unit]=$number; done < <(
  awk '/^ostrel_layer\(/ { inside = 1; ++layer }
       inside { for (i = 1; i <= NF; ++i) { w = $i; gsub(/[()]/, "", w); if (w ~ /^[A-Z][A-Za-z0-9]*$/ && w != "BELOW" && w != "UNITS") print w, layer } }
       inside && /\)/ { inside = 0 }' CMakeLists.txt)
layerOf[Version]=${layerOf[OstrelCore]}  # OstrelCore/Version.h, generated

status=0
complain() {
  echo "$1: $2" >&2
  status=1
}

# Sets `unit` to the unit of the file or include $1 (no subshell: this runs
# for every include).
unitOf() {
  unit=${1##*/}
  unit=${unit%.*}
  unit=${unit%@(Linux|Darwin)}
}
shopt -s extglob nullglob

# Every quoted include of the given files, one "FILE:LINE:TARGET" a line.
includesOf() {
  grep -H -n '^#include "' "$@" | sed -E 's/^([^:]+):([0-9]+):#include "([^"]+)".*/\1:\2:\3/'
}

# The library.
libraryFiles=()
for file in include/OstrelCore/*.h src/OstrelCore/*.h src/OstrelCore/*.cpp; do
  [[ $file == *@(Test|Bench).cpp ]] && continue
  unitOf "$file"
  [[ -z ${layerOf[$unit]:-} ]] && complain "$file" "belongs to no layer in CMakeLists.txt"
  libraryFiles+=("$file")
done
while IFS=: read -r file line target; do
  unitOf "$file"
  own=${layerOf[$unit]:-}
  [[ -z $own ]] && continue
  if [[ $file == include/* && $target != OstrelCore/* ]]; then
    complain "$file:$line" "a public header includes \"$target\", which is not public"
    continue
  fi
  unitOf "$target"
  theirs=${layerOf[$unit]:-}
  if [[ -z $theirs ]]; then
    complain "$file:$line" "includes \"$target\", which belongs to no layer of the library"
  elif ((theirs > own)); then
    complain "$file:$line" "includes \"$target\" of a higher layer"
  fi
done < <(includesOf "${libraryFiles[@]}")

# The programs and their shared layer, and the library's tests.
otherFiles=(src/OstrelCore/*Test.cpp)
for file in src/*/*.h src/*/*.cpp; do [[ $file != src/OstrelCore/* ]] && otherFiles+=("$file"); done
while IFS=: read -r file line target; do
  dir=${file%/*}
  [[ $target == OstrelCore/* || $target == *.moc || -e $dir/$target ]] && continue
  if [[ $file == *@(Test|Testing).@(cpp|h) && -e testing/$target ]]; then continue; fi
  if [[ $dir != src/OstrelCore && $dir != src/ostrel-common && -e src/ostrel-common/$target ]]; then continue; fi
  complain "$file:$line" "includes \"$target\", which lies outside what $dir may use"
done < <(includesOf "${otherFiles[@]}")

if ((status == 0)); then echo "layers: every include points down"; fi
exit $status
