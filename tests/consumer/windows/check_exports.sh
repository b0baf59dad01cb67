#!/bin/sh
# tabrix.dll's export table must hold exactly the four entry points, each
# under the name GCC gives the public header's declaration and under the
# name the Microsoft ABI gives it (derived with clang's i686 Microsoft target
# from the same header, so that a change of a parameter type shows).
# Usage: check_exports.sh DLL INCLUDE_DIR WORK_DIR OBJDUMP MINGW_CXX NM CLANGXX UNDNAME CXXFILT
# Exit 77 (skipped) without clang.
set -eu
dll=$1 include=$2 work=$3 objdump=$4 cxx=$5 nm=$6 clang=$7 undname=$8 cxxfilt=$9
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"

"$objdump" -p "$dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
  sort > "$work/exported"

# GCC: the symbols the header's declarations refer to, less the one leading
# underscore of i686 C symbols.
"$cxx" -std=c++17 -I"$include" -c "$here/entry_point_names.cc" -o "$work/gcc.o"
"$nm" "$work/gcc.o" | awk '$1 == "U" && $2 ~ /OE_/ { print substr($2, 2) }' > "$work/expected"

if [ -z "$clang" ] || [ -z "$undname" ]; then
  echo "check_exports: skipped, needs clang++ and llvm-undname for the Microsoft names" >&2
  exit 77
fi
# Microsoft ABI: the same header through clang with the mingw C++ library's
# and C headers (only declarations are needed); GCC's own builtin headers
# stay out, clang has its own.
includes=$("$cxx" -E -x c++ -v - </dev/null 2>&1 |
  sed -n '/^#include <\.\.\.> search starts here:/,/^End of search list/p' | sed '1d;$d' |
  grep -v -e '/lib/gcc/[^/]*/[^/]*/include$' -e '/include-fixed$')
set --
for d in $includes; do set -- "$@" -isystem "$d"; done
"$clang" --target=i686-pc-windows-msvc -std=c++17 -nostdinc++ "$@" -I"$include" \
  -S -emit-llvm -o "$work/msvc.ll" "$here/entry_point_names.cc"
sed -n 's/^declare .*@"\(?OE_[^"]*\)".*/\1/p' "$work/msvc.ll" >> "$work/expected"
sort -o "$work/expected" "$work/expected"

echo "exports of $dll:"
while read -r name; do
  case $name in
    \?*) shown=$("$undname" "$name" | sed -n 2p) ;;
    *) shown=$("$cxxfilt" "$name") ;;
  esac
  printf '  %-46s %s\n' "$name" "$shown"
done < "$work/exported"

if [ "$(wc -l < "$work/expected")" -ne 8 ]; then
  echo "expected 8 names, derived $(wc -l < "$work/expected"):" >&2
  cat "$work/expected" >&2
  exit 1
fi
if ! diff -u "$work/expected" "$work/exported"; then
  echo "the export table differs from the header's names (- expected, + exported)" >&2
  exit 1
fi
echo "all 8 names as expected"
