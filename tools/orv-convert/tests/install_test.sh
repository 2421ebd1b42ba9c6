#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` puts orv-convert and its man page under a prefix, and `cpack -G DEB`
# makes a Debian package that holds them, with the shared libraries it needs as
# dependencies. Argument: the build folder.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/orv-convert share/man/man1/orv-convert.1.gz; do
  [ -f "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$work"/prefix/share/doc/*/LICENSE >/dev/null 2>&1 || { echo "no LICENSE installed"; exit 1; }
"$work/prefix/bin/orv-convert" --version | grep -q '^orv-convert (Zephnote) ' \
  || { echo "the installed orv-convert does not run"; exit 1; }
zcat "$work/prefix/share/man/man1/orv-convert.1.gz" | grep -q '^\.TH ORV-CONVERT "1"' \
  || { echo "the man page has no title line"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/orv-convert ./usr/share/man/man1/orv-convert.1.gz; do
  grep -q " $f\$" <<<"$listing" || { echo "not in $(basename "$deb"): $f"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' \
  || { echo "$(basename "$deb") names no shared library dependencies"; exit 1; }
echo "installed and packaged: $(basename "$deb")"
