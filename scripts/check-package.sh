#!/usr/bin/env bash
# Builds the .deb from the release build and checks it as a distribution would: lintian, and the
# desktop entry and AppStream file as installed, under desktop-file-validate and appstreamcli.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/tessaly_*.deb | head -n1)

# Warnings fail too.
lintian --fail-on error,warning "$deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net --explain "$unpacked"/usr/share/metainfo/*.metainfo.xml
for page in "$unpacked"/usr/share/man/man*/*.gz; do
  # man reports markup it cannot read on stderr; any such line is a fault.
  problems=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  if [ -n "$problems" ]; then echo "$page: $problems" >&2; exit 1; fi
done
echo "The package $(basename "$deb") passes lintian, desktop-file-validate and appstreamcli validate"
