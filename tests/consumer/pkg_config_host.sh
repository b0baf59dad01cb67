#!/bin/sh
# Builds the consumer host with nothing but what `pkg-config tabrix` says
# and runs it on each sample folder.
# Usage: pkg_config_host.sh CXX PREFIX WORKDIR SAMPLES_DIR
set -eu
cxx=$1 prefix=$2 work=$3 samples=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
pc_dir=$(dirname "$(find "$prefix" -name tabrix.pc | head -n 1)")
export PKG_CONFIG_PATH="$pc_dir"
libdir=$(pkg-config --variable=libdir tabrix)
# shellcheck disable=SC2046  # the flags are meant to split
"$cxx" -std=c++17 "$here/host/host.cc" -o "$work/host" $(pkg-config --cflags --libs tabrix) \
  -Wl,-rpath,"$libdir"
for sample in one-message.dbx truncated.mbx; do
  "$work/host" "$samples/$sample"
done
