#!/bin/sh
# Builds msvc_host.cc as the Microsoft compiler would (clang's i686 Microsoft
# target, lld-link, the Microsoft-style import library) and runs it under
# Wine on each sample folder beside tabrix.dll and the MIME double's DLL.
# Usage: msvc_host.sh WORK_DIR INCLUDE_DIR MINGW_CXX TABRIX_LIB KERNEL32_LIB SAMPLES_DIR WINE CLANGXX LLD_LINK DLL...
# Exit 77 (skipped) without clang or lld-link.
set -eu
work=$1 include=$2 cxx=$3 implib=$4 kernel32=$5 samples=$6 wine=$7 clang=$8 lld=$9
shift 9
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "$clang" ] || [ -z "$lld" ] || [ ! -f "$implib" ]; then
  echo "msvc_host: skipped, needs clang++, lld-link and the Microsoft-style import library" >&2
  exit 77
fi
mkdir -p "$work"
cp "$@" "$work"

# The mingw C++ library's headers stand in for the Microsoft ones; only
# declarations are used.
includes=$("$cxx" -E -x c++ -v - </dev/null 2>&1 |
  sed -n '/^#include <\.\.\.> search starts here:/,/^End of search list/p' | sed '1d;$d' |
  grep -v -e '/lib/gcc/[^/]*/[^/]*/include$' -e '/include-fixed$')
set --
for d in $includes; do set -- "$@" -isystem "$d"; done

status=0
for sample in one-message.dbx truncated.mbx; do
  windows_path="Z:$(printf '%s' "$samples/$sample" | tr / '\\')"
  define=$(printf '%s' "$windows_path" | sed 's/\\/\\\\/g')
  "$clang" --target=i686-pc-windows-msvc -std=c++17 -nostdinc++ "$@" -I"$include" -O1 \
    -fno-exceptions -DTABRIX_FOLDER="\"$define\"" -c "$here/msvc_host.cc" -o "$work/host.obj"
  "$lld" /nologo /entry:HostEntry /subsystem:console /nodefaultlib /safeseh:no \
    /out:"$work/msvc_host.exe" "$work/host.obj" "$implib" "$kernel32"
  code=0
  (cd "$work" && "$wine" ./msvc_host.exe </dev/null) || code=$?
  if [ "$code" -eq 101 ]; then
    echo "msvc_host: $sample: 1 message, read whole"
  else
    echo "msvc_host: $sample: exit $code (100 + count expected 101; 10 + n: step n failed)" >&2
    status=1
  fi
done
exit $status
