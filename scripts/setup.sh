#!/usr/bin/env bash
# Installs the Debian packages Tessaly builds and tests with, only those that are missing, then
# cross-builds the Windows program's libraries (scripts/windows-deps.sh; seconds once cached).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev libgl-dev dpkg-dev
  nlohmann-json3-dev libmediainfo-dev libtag1-dev libexiv2-dev libssl-dev libglib2.0-dev libsqlite3-dev
  libcap-dev libacl1-dev libmagic-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 gvfs imagemagick
  g++-mingw-w64-x86-64 googletest wine64 nsis zip xdotool
  libz-mingw-w64-dev qt6-base-dev-tools tclsh libutfcpp-dev
  lintian desktop-file-utils appstream man-db file locales clang-format
  fonts-dejavu-core fonts-noto-core fonts-liberation2 fonts-urw-base35 fonts-droid-fallback
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The number-reading tests run under a decimal-comma locale as well.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi

"$(dirname "$0")/windows-deps.sh"
