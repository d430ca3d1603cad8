#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that
# are missing, so a second run is quick and needs no network.
#   tools/setup-deps.sh [bench|fuzz]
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
  nettle-dev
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
  packages+=(python3-pandas)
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
