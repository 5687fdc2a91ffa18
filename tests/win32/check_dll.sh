#!/usr/bin/env bash
# Checks ftpman.dll as a host sees it: exactly one export, the undecorated
# CreateFtpManDllClass, and imports from the system's own DLLs only.
#   check_dll.sh OBJDUMP DLL
set -euo pipefail
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll")

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p')
if [ "$exports" != "CreateFtpManDllClass" ]; then
  echo "exports: expected only CreateFtpManDllClass, found:" ${exports:-nothing}
  exit 1
fi

status=0
while read -r name; do
  case ${name,,} in
    kernel32.dll|user32.dll|shell32.dll|wininet.dll|imagehlp.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll) ;;
    *) echo "import from a DLL that is not the system's: $name"; status=1 ;;
  esac
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
[ $status -eq 0 ] && echo "one export, CreateFtpManDllClass; imports:" $(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
exit $status
