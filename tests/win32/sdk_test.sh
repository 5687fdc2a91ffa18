#!/usr/bin/env bash
# The SDK archive as an integrator gets it: cpack makes
# ftpman-VERSION-win32.zip, which is unpacked into an empty folder; the DLL
# in it is stripped and names its symbols file, and both example hosts build
# against the unpacked files alone, with the commands of its README (every
# warning an error), and copy a site from the test FTP server on loopback
# under Wine.
#   sdk_test.sh BUILD_DIR VERSION CC CXX OBJDUMP OBJCOPY
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2 cc=$3 cxx=$4 objdump=$5 objcopy=$6
source "$(dirname "$0")/wine_env.sh"
boot_wine
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
archive=$work/out/ftpman-$version-win32.zip
[ -f "$archive" ] || fail "no $(basename "$archive"); cpack made: $(ls "$work/out")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
sdk=$work/unpacked/ftpman-$version-win32
for file in README.md bin/ftpman.dll debug/ftpman.dll.debug include/ftpman/ftpman.h \
            examples/c_host.c examples/cpp_host.cpp; do
  [ -f "$sdk/$file" ] || fail "the archive lacks $file"
done

# The shipped DLL: one export, no debug sections, and a link to the symbols
# file whose checksum is that file's.
"$source_dir/tests/win32/check_dll.sh" "$objdump" "$sdk/bin/ftpman.dll" >/dev/null ||
  fail "$("$source_dir/tests/win32/check_dll.sh" "$objdump" "$sdk/bin/ftpman.dll")"
sections=$("$objdump" -h "$sdk/bin/ftpman.dll")
! grep -q ' \.debug_' <<<"$sections" || fail "ftpman.dll keeps debug sections"
"$objdump" -h "$sdk/debug/ftpman.dll.debug" | grep -q ' \.debug_info ' ||
  fail "ftpman.dll.debug holds no debug information"
"$objcopy" --dump-section .gnu_debuglink="$work/debuglink" "$sdk/bin/ftpman.dll" "$work/dll.copy"
/usr/bin/python3 - "$work/debuglink" "$sdk/debug/ftpman.dll.debug" <<'PY' ||
import struct, sys, zlib
link = open(sys.argv[1], "rb").read()  # the file's name, NUL, padding, its CRC-32
(crc,) = struct.unpack("<I", link[-4:])
symbols = open(sys.argv[2], "rb").read()
sys.exit(0 if link.split(b"\0", 1)[0] == b"ftpman.dll.debug" and crc == zlib.crc32(symbols) else 1)
PY
  fail "the debug link of ftpman.dll does not name ftpman.dll.debug as it is"

# The examples, built with the README's commands from the archive's files only.
hosts=$work/hosts
mkdir "$hosts"
cp "$sdk/bin/ftpman.dll" "$hosts/"
(cd "$sdk" &&
  "$cc" -std=c11 -Wall -Wextra -Werror -O2 examples/c_host.c -o "$hosts/c_host.exe" -static &&
  "$cxx" -std=c++17 -Wall -Wextra -Werror -O2 -Iinclude examples/cpp_host.cpp \
    -o "$hosts/cpp_host.exe" -static) || fail "an example host does not build"

site=$work/site
mkdir -p "$site/sub"
printf 'top jpg\n' > "$site/top.jpg"
printf 'deep pdf\n' > "$site/sub/deep.pdf"
start_server plain "$site"

cd "$hosts"
for host in c_host cpp_host; do
  said=$(timeout 120 wine "$host.exe" "127.0.0.1:$port_plain" "C:\\$host" | tr -d '\r') ||
    fail "$host exited non-zero: $said"
  grep -qx finished <<<"$said" && grep -qx 'result 0' <<<"$said" || fail "$host said: $said"
  placed=$WINEPREFIX/drive_c/$host
  [ "$(cat "$placed/top.jpg")" = "top jpg" ] && [ "$(cat "$placed/sub/deep.pdf")" = "deep pdf" ] ||
    fail "$host did not place the site: $(cd "$placed" 2>/dev/null && find . -type f)"
  echo "ok   $host from the archive copied the site"
done
