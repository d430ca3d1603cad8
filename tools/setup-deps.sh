#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that
# are missing, so a second run is quick and needs no network.
#   tools/setup-deps.sh [bench|fuzz|package|windows]
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  ccache
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libgcrypt20-dev  # Blowfish of the firmware containers
  python3       # the include-order check of the test suite
  clang-format  # the format check of tools/test.sh
  qt6-base-dev        # the desktop program's windows
  qt6-svg-dev         # their pictures, SVG drawings in the program's resources
  libqcustomplot-dev  # its charts (the Qt 6 build of the library)
  xvfb                # a display for looking at the windows (xvfb-run)
  imagemagick         # screenshots of them (import -window root)
  libcurl4-openssl-dev  # the update check's HTTPS client
  openssl               # the update tests make their server's certificate
)

# Optional groups: "bench" adds what the benchmarks compare against.
if [ "${1:-}" = bench ]; then
  packages+=(python3-pandas python3-matplotlib)
fi
# "package" adds what the Debian package and its test need (tools/package.sh).
if [ "${1:-}" = package ]; then
  packages+=(dpkg-dev file help2man desktop-file-utils appstream man-db)
fi
# "windows" adds the MinGW-w64 cross compilers, libgcrypt built for Windows,
# GoogleTest's sources and Wine (tools/windows.sh).
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
             binutils-mingw-w64-i686 libgcrypt-mingw-w64-dev googletest wine64)
fi
# "wine32" adds 32-bit Wine for the 32-bit tests. It is asked for on its own
# (VIZMO_WINE32=1 tools/windows.sh): it needs the i386 architecture, whose
# libraries pull the system's own up to the same release, and kernels without
# 32-bit program support (this project's build machines) cannot start it.
if [ "${1:-}" = wine32 ]; then
  packages+=(wine32:i386)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    if [ "$(id -u)" -ne 0 ]; then sudo dpkg --add-architecture i386; else dpkg --add-architecture i386; fi
  fi
fi
# "fuzz" adds clang with libFuzzer and the sanitizer run-times (tools/fuzz.sh).
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
