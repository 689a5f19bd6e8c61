#!/usr/bin/env bash
# Checks that every include goes where the layers allow, never up a layer or
# across to a sibling:
# - in the library, each unit's layer and the layers each one builds on come
#   from the ostrel_layer() calls in CMakeLists.txt (UNITS, BELOW); a file may
#   include units of its own layer and of the layers it builds on, directly or
#   through others, and a public header only public headers;
# - src/ostrel-common includes the library's public headers and itself;
# - each program, in src/<program>/ and its end-to-end tests in
#   tests/<program>/, includes the library's public headers, src/ostrel-common
#   and its own code, never another program's, with one exception:
#   ostrel-scan-mpi is ostrel-scan across MPI ranks and uses src/ostrel-scan;
# - tests (*Test.cpp, *Testing.h, tests/<program>/) may also include testing/.
# Prints each offending include as FILE:LINE and fails when there is one.
#
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
shopt -s extglob nullglob globstar

# The one include from a program into another's code: program -> program.
declare -A allowedProgramEdge=([ostrel-scan-mpi]=ostrel-scan)

# --- the library's layers, from the ostrel_layer( ... ) calls ------------------
# Each call gives a line "layer LAYER", then "below LAYER LOWER" and
# "unit LAYER UNIT" lines.
declare -A layerOf below
layers=()
while read -r kind layer what; do
  case $kind in
    layer) layers+=("$layer") ;;
    unit) layerOf[$what]=$layer ;;
    below) below[$layer]+=" $what" ;;
  esac
done < <(
  awk '/^ostrel_layer\(/ { inside = 1; text = "" }
       inside { text = text " " $0 }
       inside && /\)/ {
         inside = 0
         gsub(/[()]/, " ", text)
         n = split(text, word, /[ \t]+/)
         key = ""; name = ""
         for (i = 1; i <= n; ++i) {
           w = word[i]
           if (w == "" || w == "ostrel_layer") continue
           if (name == "") { name = w; print "layer", name; continue }
           if (w == "BELOW" || w == "UNITS" || w == "SOURCES") { key = w; continue }
           if (key == "BELOW") print "below", name, w
           else if (key == "UNITS") print "unit", name, w
         }
       }' CMakeLists.txt)
((${#layers[@]} > 0)) || { echo "no ostrel_layer() calls found in CMakeLists.txt" >&2; exit 1; }
layerOf[Version]=${layerOf[OstrelCore]}  # OstrelCore/Version.h, generated

# reaches[L]: " L " and every layer L builds on, directly or not.
declare -A reaches
reachOf() {
  local layer=$1 seen=" $1 " todo=(${below[$1]:-}) next
  while ((${#todo[@]} > 0)); do
    next=${todo[0]}
    todo=("${todo[@]:1}")
    [[ $seen == *" $next "* ]] && continue
    seen+="$next "
    todo+=(${below[$next]:-})
  done
  reaches[$layer]=$seen
}
for layer in "${layers[@]}"; do reachOf "$layer"; done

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

# Every quoted include of the given files, one "FILE:LINE:TARGET" a line.
includesOf() {
  (($# > 0)) || return 0
  grep -H -n '^#include "' "$@" | sed -E 's/^([^:]+):([0-9]+):#include "([^"]+)".*/\1:\2:\3/'
}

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
  elif [[ ${reaches[$own]} != *" $theirs "* ]]; then
    complain "$file:$line" "includes \"$target\" of layer ${theirs#ostrel-core-}, which ${own#ostrel-core-} does not build on"
  fi
done < <(includesOf "${libraryFiles[@]}")

# --- the programs, ostrel-common, and the library's tests and benchmarks -------
# An include is looked for beside the file and in every folder of the areas a
# file may use (a program's include path may name any of its folders); it
# passes when one of the files it may mean lies in such an area.

# Sets `found` to the files that "$2" may mean, seen from a file in folder $1.
folders=$(find src testing -type d ! -path src | sort | tr '\n' ' ')
findInclude() {
  local dir=$1 target=$2 folder path
  found=()
  for folder in "$dir" $folders; do
    path=$folder/$target
    [[ -e $path ]] || continue
    # "a/../b" is where it leads.
    if [[ $path == *..* ]]; then path=$(realpath -m --relative-to=. "$path"); fi
    found+=("$path")
  done
}
otherFiles=(src/OstrelCore/*@(Test|Bench).cpp)
for file in src/**/*.@(h|cpp) tests/**/*.@(h|cpp); do
  [[ $file == src/OstrelCore/* ]] && continue
  if [[ $file == tests/* ]]; then
    program=${file#tests/}
    program=${program%%/*}
    [[ -d src/$program ]] || continue  # tests/docs and the like: not a program's
  fi
  otherFiles+=("$file")
done
while IFS=: read -r file line target; do
  dir=${file%/*}
  if [[ $target == *.moc ]]; then continue; fi
  if [[ $target == OstrelCore/* ]]; then
    [[ -e include/$target || $target == OstrelCore/Version.h ]] ||
      complain "$file:$line" "includes \"$target\", which is no public header of the library"
    continue
  fi
  case $file in
    src/*) program=${file#src/} ;;
    tests/*) program=${file#tests/} ;;
  esac
  program=${program%%/*}
  # The areas this file may use.
  areas=(src/$program tests/$program)
  if [[ $program != OstrelCore ]]; then
    areas+=(src/ostrel-common)
    [[ -n ${allowedProgramEdge[$program]:-} ]] && areas+=("src/${allowedProgramEdge[$program]}")
  fi
  if [[ $file == tests/* || $file == *@(Test|Testing|Bench).@(cpp|h) ]]; then areas+=(testing); fi
  findInclude "$dir" "$target"
  allowed=""
  for path in "${found[@]}"; do
    for area in "${areas[@]}"; do
      if [[ $path == "$area"/* ]]; then
        allowed=$path
        break 2
      fi
    done
  done
  [[ -n $allowed ]] && continue
  if ((${#found[@]} > 0)); then
    complain "$file:$line" "includes \"$target\" (${found[0]}), which lies outside what $program may use"
  else
    complain "$file:$line" "includes \"$target\", found in nothing that $program may use"
  fi
done < <(includesOf "${otherFiles[@]}")

if ((status == 0)); then echo "layers: every include goes to its own layer or one it builds on"; fi
exit $status
