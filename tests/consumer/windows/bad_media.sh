#!/bin/sh
# The Windows bad-media check: a folder served by a FUSE file system that
# fails reads over chosen sectors, read under Wine through its Z: drive by
# bad_media_host.exe (which says what it checks).
# Usage: bad_media.sh WORK_DIR HOST_CXX WINE HOST_EXE DLL...
# Exit 77 (skipped), saying why, where FUSE is not available.
set -eu
work=$1 cxx=$2 wine=$3 host=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  echo "bad_media: skipped: $1" >&2
  exit 77
}
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3 (package fuse3)"
pkg-config --exists fuse3 || skip "no libfuse3 (package libfuse3-dev)"

rm -rf "$work"
mkdir -p "$work"
# shellcheck disable=SC2046  # the flags are meant to split
"$cxx" -std=c++17 -O1 "$here/bad_sector_fs.cc" $(pkg-config --cflags --libs fuse3) \
  -o "$work/bad_sector_fs"
sectors=$(python3 "$here/make_mbx.py" "$work/inbox.mbx")
cp "$host" "$@" "$work"

mnt=$(mktemp -d)
"$work/bad_sector_fs" "$work/inbox.mbx" inbox.mbx "$sectors" "$mnt" 2>"$work/fs.log" &
fs=$!
cleanup() {
  fusermount3 -u "$mnt" 2>/dev/null || true
  kill "$fs" 2>/dev/null || true
  wait "$fs" 2>/dev/null || true
  rmdir "$mnt" 2>/dev/null || true
}
trap cleanup EXIT
tries=0
until [ -e "$mnt/inbox.mbx" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$fs" 2>/dev/null; then
    echo "bad_media: the FUSE file system did not come up:" >&2
    cat "$work/fs.log" >&2
    exit 1
  fi
  sleep 0.1
done

windows() { printf 'Z:%s' "$1" | tr / '\\'; }
# Every client read is bounded: a hang fails instead of stalling the run.
(cd "$work" && timeout 120 "$wine" ./"$(basename "$host")" \
  "$(windows "$mnt/inbox.mbx")" "$(windows "$work/inbox.mbx")" "$sectors" </dev/null)
