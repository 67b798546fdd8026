#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test velk_converter.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libzip-dev libexpat1-dev libpugixml-dev libxlsxwriter-dev
  libdeflate-dev libminizip-dev zlib1g-dev
  liblua5.4-dev libssl-dev libsodium-dev libicu-dev nlohmann-json3-dev
  libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb x11-utils fonts-noto-cjk imagemagick
  python3 python3-openpyxl libreoffice-calc-nogui
  # The fuzz and sanitizer builds: libFuzzer and the sanitizer runtimes of the
  # default clang (libclang-rt-dev follows it as clang follows clang-14).
  clang libclang-rt-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node.js may come from another source than Debian (its npm is then bundled).
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
