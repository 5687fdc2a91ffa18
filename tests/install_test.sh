#!/usr/bin/env bash
# Installs a build into a temporary prefix, or unpacks its .deb into a
# temporary root, and checks what a host gets there: the library with its
# links and its one export, the headers, the command-line host and its manual
# page, and a tiny host built against that copy through find_package and
# through pkg-config. Of the .deb packages also their dependencies, the
# library's shlibs and ldconfig trigger, and each one's copyright and changelog.
# Usage: install_test.sh install|deb BUILD_DIR HOST_SOURCE [EXTRA_CXX_FLAGS]
set -euo pipefail
how=$1
build=$2
host_source=$3
flags=${4:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpman-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $how in
  install)
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null ;;
  deb)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
    deb() { echo "$work/out/$1"_*.deb; }  # package name
    for package in libftpman0 libftpman-dev ftpman; do
      [ -f "$(deb $package)" ] || fail "cpack made no $package: $(ls "$work/out")"
    done
    depends=$(dpkg-deb -f "$(deb libftpman0)" Depends)
    for needed in libc6 libstdc++6; do
      grep -q "\b$needed (>= " <<<"$depends" || fail "libftpman0's Depends lacks $needed: $depends"
    done
    version=$(dpkg-deb -f "$(deb libftpman0)" Version)
    for package in libftpman-dev ftpman; do
      depends=$(dpkg-deb -f "$(deb $package)" Depends)
      grep -q "\blibftpman0 (= $version)" <<<"$depends" ||
        fail "$package does not depend on libftpman0 (= $version): $depends"
    done
    # Packages built against libftpman.so.0 depend on the library's package.
    shlibs=$(dpkg-deb -I "$(deb libftpman0)" shlibs)
    [[ $shlibs == "libftpman 0 libftpman0 (>= "* ]] || fail "shlibs: $shlibs"
    # ldconfig runs from the trigger, not from maintainer scripts.
    [ "$(dpkg-deb -I "$(deb libftpman0)" triggers)" = "activate-noawait ldconfig" ] ||
      fail "libftpman0 has no ldconfig trigger"
    for package in libftpman0 libftpman-dev ftpman; do
      for script in postinst postrm; do
        ! dpkg-deb -I "$(deb $package)" $script >/dev/null 2>&1 || fail "$package has a $script"
      done
      dpkg-deb -x "$(deb $package)" "$work/root"
      for doc in copyright changelog.Debian.gz; do
        [ -f "$work/root/usr/share/doc/$package/$doc" ] || fail "$package has no $doc"
      done
      grep -q '^License: Expat$' "$work/root/usr/share/doc/$package/copyright" ||
        fail "$package's copyright grants no licence"
    done
    prefix=$work/root/usr ;;
  *) fail "unknown way: $how" ;;
esac

library=$(find "$prefix" -name libftpman.so -print -quit)
[ -n "$library" ] || fail "no libftpman.so installed"
libdir=$(dirname "$library")
[ "$(readlink "$libdir/libftpman.so")" = libftpman.so.0 ] || fail "libftpman.so is not a link to libftpman.so.0"
[ -L "$libdir/libftpman.so.0" ] && [ -f "$(readlink -f "$libdir/libftpman.so.0")" ] ||
  fail "libftpman.so.0 does not lead to the library"
for header in ftpman.h message_window.h result_text.h; do
  [ -f "$prefix/include/ftpman/$header" ] || fail "header $header not installed"
done

# Exactly one exported symbol: the export.
exports=$(nm -D --defined-only "$library" | awk '{print $3}')
[ "$exports" = CreateFtpManDllClass ] || fail "exported symbols: $(echo $exports)"

page=$prefix/share/man/man1/ftpman.1.gz
[ -f "$page" ] || fail "no manual page at share/man/man1/ftpman.1.gz"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^ *ftpman - copy the files' ||
  fail "man -l ftpman.1.gz shows no NAME line"

# The installed command-line host finds the installed library: a host text
# with a double quote reaches OpenFtpFolder and is refused there with -4.
"$prefix/bin/ftpman" --version | grep -q '^ftpman ' || fail "ftpman --version"
status=0
output=$(env -u FTPMAN_LIBRARY "$prefix/bin/ftpman" open 'a"b' 2>&1) || status=$?
[ "$status" -eq 3 ] || fail "ftpman open: exit $status: $output"
grep -q 'result -4 ResultInvalidArgument' <<<"$output" || fail "ftpman open said: $output"

check_host() {  # program
  local said
  said=$("$1") || fail "$1 failed: $said"
  [ "$said" = "$(printf 'created, last result ResultOk\nreleased')" ] || fail "$1 said: $said"
}

# find_package(ftpman)
mkdir -p "$work/find"
cp "$host_source" "$work/find/host.cpp"
cat >"$work/find/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(host CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(ftpman 0.1 REQUIRED)
add_executable(host host.cpp)
target_link_libraries(host PRIVATE ftpman::ftpman)
CMAKE
cmake -S "$work/find" -B "$work/find/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $flags" >/dev/null
cmake --build "$work/find/build" >/dev/null
check_host "$work/find/build/host"

# pkg-config
pc="$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs ftpman)"
# shellcheck disable=SC2086
${CXX:-c++} -std=c++20 -Wall -Wextra -Werror $flags "$host_source" -o "$work/host-pc" $pc \
  -Wl,-rpath,"$libdir"
check_host "$work/host-pc"

echo "$how: every check passed"
