#!/usr/bin/env bash
# The SDK archive as an integrator gets it: cpack makes
# ftpman-VERSION-win32.zip, which is unpacked into an empty folder; the DLL
# in it is stripped and names its symbols file; its README's table of result
# codes is the one the library's header gives; and both example hosts build
# against the unpacked files alone, with the commands of its README (every
# warning an error), copy a site from the test FTP server on loopback under
# Wine, and name the file of another site that the server refuses.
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
for file in README.md LICENSE bin/ftpman.dll debug/ftpman.dll.debug include/ftpman/ftpman.h \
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

# The README's table of result codes, row for row, is the header's.
table=$(awk '/^\| Code \| Name \| Meaning \|$/ { on = 1; getline; next }
             on && /^\| -100 to -274 \|/ { exit }
             on { print }' "$sdk/README.md")
expected=$(wine "$build/wine_result_table.exe" | tr -d '\r')
[ -n "$expected" ] && [ "$table" = "$expected" ] ||
  fail "the README's result table is not the header's:
$(diff <(echo "$expected") <(echo "$table"))"
echo "ok   the README's result table is result_text.h's"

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
# Three files, the one in the middle refused with a 550.
refusing=$work/refusing
mkdir -p "$refusing"
for name in a b c; do printf '%s\n' "$name" > "$refusing/$name.txt"; done
start_server refuse "$refusing" refuse-retr=b.txt

cd "$hosts"
for host in c_host cpp_host; do
  said=$(timeout 120 wine "$host.exe" "127.0.0.1:$port_plain" "C:\\$host" | tr -d '\r') ||
    fail "$host exited non-zero: $said"
  grep -qx finished <<<"$said" && grep -qx 'result 0' <<<"$said" &&
    grep -qx 'copied 2 of 2 files: 0 not fetched, 0 not placed, 0 kept, 0 not reached' <<<"$said" ||
    fail "$host said: $said"
  placed=$WINEPREFIX/drive_c/$host
  [ "$(cat "$placed/top.jpg")" = "top jpg" ] && [ "$(cat "$placed/sub/deep.pdf")" = "deep pdf" ] ||
    fail "$host did not place the site: $(cd "$placed" 2>/dev/null && find . -type f)"
  echo "ok   $host from the archive copied the site"

  # The job still finishes with 0; the tally names the refused file, and
  # the host exits 1 for it.
  if said=$(timeout 120 wine "$host.exe" "127.0.0.1:$port_refuse" "C:\\$host-refused" |
              tr -d '\r'); then
    fail "$host exited 0 with a file missing: $said"
  fi
  refused='not fetched: /b.txt -> C:\'"$host"'-refused\b.txt (-23): the server refused the request (error 12003): 550 b.txt: permission denied by the test server.'
  grep -qx finished <<<"$said" && grep -qx 'result 0' <<<"$said" &&
    grep -qx 'copied 2 of 3 files: 1 not fetched, 0 not placed, 0 kept, 0 not reached' <<<"$said" &&
    grep -qxF "$refused" <<<"$said" || fail "$host said of the refusing site: $said"
  placed=$WINEPREFIX/drive_c/$host-refused
  [ "$(cat "$placed/a.txt")" = a ] && [ "$(cat "$placed/c.txt")" = c ] && [ ! -e "$placed/b.txt" ] ||
    fail "$host placed of the refusing site: $(cd "$placed" 2>/dev/null && find . -type f)"
  echo "ok   $host from the archive names the file the server refused"
done
