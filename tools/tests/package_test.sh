#!/usr/bin/env bash
# Checks a built Debian package of Vizmo: unpacks it into a throw-away root
# (no container, nothing installed on this machine), then checks that every
# file sits where the system looks for it, that the desktop entry, the
# metainfo and the man pages pass their validators, that the package depends
# on the libraries its binaries link, that pontex is usable from C through its
# header and soname, and that the installed vizmo-cli keeps its data in the
# per-user folders.
#   tools/tests/package_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

expect_file() {
  if [ -f "$root$1" ]; then pass "$1"; else fail "missing $1"; fi
}
for f in /usr/bin/vizmo /usr/bin/vizmo-cli \
         "/usr/lib/$multiarch/libpontex.so.1.0.0" /usr/include/pontex.h \
         /usr/share/applications/vizmo.desktop \
         /usr/share/icons/hicolor/scalable/apps/vizmo.svg \
         /usr/share/metainfo/org.vizmo.Vizmo.metainfo.xml \
         /usr/lib/udev/rules.d/60-vizmo-adapter.rules \
         /usr/share/man/man1/vizmo.1.gz /usr/share/man/man1/vizmo-cli.1.gz \
         /usr/share/vizmo/calib.txt /usr/share/doc/vizmo/copyright; do
  expect_file "$f"
done
for f in /usr/bin/vizmo /usr/bin/vizmo-cli; do
  [ -x "$root$f" ] || fail "$f is not executable"
done

# The soname and its links, as the dynamic linker and a host's build see them.
lib=$root/usr/lib/$multiarch
[ "$(readlink "$lib/libpontex.so.1")" = libpontex.so.1.0.0 ] || fail "libpontex.so.1 link"
[ "$(readlink "$lib/libpontex.so")" = libpontex.so.1 ] || fail "libpontex.so link"
soname=$(objdump -p "$lib/libpontex.so.1.0.0" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libpontex.so.1 ] && pass "soname $soname" || fail "soname is '$soname'"
exports=$(nm -D --defined-only "$lib/libpontex.so.1.0.0" | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')
[ "$exports" = "StartAdapter TestByte " ] && pass "exports: $exports" || fail "exports: $exports"

# A C host built against the installed header and library. Without a D2XX
# driver library there is no device: StartAdapter says so and leaves the
# buffer alone.
cat >"$work/host.c" <<'HOST'
#include <pontex.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  char dest[32];
  memset(dest, 'x', sizeof dest);
  int32_t started = StartAdapter(dest);
  uint8_t test = TestByte(7);
  printf("%d %d %c\n", (int)started, (int)test, dest[0]);
  return !(started == PONTEX_NO_DEVICE && test == 2 && dest[0] == 'x');
}
HOST
if cc -std=c99 -Wall -Werror -I"$root/usr/include" "$work/host.c" -L"$lib" -lpontex -o "$work/host" &&
   LD_LIBRARY_PATH=$lib VIZMO_D2XX_LIBRARY=$work/no-such-driver.so "$work/host"; then
  pass "a C host links libpontex.so and calls both exports"
else
  fail "the C host against the installed pontex"
fi

# Validators.
desktop-file-validate "$root/usr/share/applications/vizmo.desktop" && pass "desktop-file-validate" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vizmo.Vizmo.metainfo.xml" >/dev/null &&
  pass "appstreamcli validate" || fail "appstreamcli validate"
grep -q '^MimeType=.*text/csv' "$root/usr/share/applications/vizmo.desktop" || fail "no CSV MIME type"
for page in vizmo vizmo-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man page $page" || fail "man page $page: $warnings"
done
LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/vizmo-cli.1.gz" 2>/dev/null |
  grep -q -- '--sim-if-absent' ||
  fail "vizmo-cli's man page lacks its options"

# Control data: the libraries the binaries link, and the udev reload.
depends=$(sed -n 's/^Depends: //p' "$work/control/control")
for needed in libc6 libstdc++6 libqt6widgets6 libgcrypt20; do
  case "$depends" in *"$needed"*) ;; *) fail "Depends lacks $needed: $depends" ;; esac
done
pass "Depends: $depends"
grep -q 'udevadm control --reload-rules' "$work/control/postinst" && pass "postinst reloads udev" ||
  fail "postinst does not reload udev rules"
sh -n "$work/control/postinst" && sh -n "$work/control/postrm" || fail "maintainer scripts do not parse"

# The installed program: user data and configuration in the per-user
# folders, never beside the program, even when run by root.
home=$work/home
mkdir -p "$home"
if env -i PATH=/usr/bin:/bin HOME="$home" "$root/usr/bin/vizmo-cli" --sim download >"$work/cli.out" 2>&1; then
  data=$(find "$home/.local/share/vizmo/DATA" -name 'data_*.csv' 2>/dev/null | head -1)
  [ -n "$data" ] && pass "vizmo-cli --sim download wrote $(basename "$data") into ~/.local/share/vizmo/DATA" ||
    fail "no data file under ~/.local/share/vizmo/DATA: $(cat "$work/cli.out")"
  [ -z "$(find "$root/usr/bin" -mindepth 1 -not -name 'vizmo*')" ] || fail "files appeared in usr/bin"
else
  fail "installed vizmo-cli --sim download: $(cat "$work/cli.out")"
fi

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures failures" >&2
  exit 1
fi
echo "package test: all checks passed"
