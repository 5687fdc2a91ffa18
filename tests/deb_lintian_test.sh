#!/usr/bin/env bash
# Builds the .deb packages and runs lintian on them: any error fails; the
# warnings are shown. Skipped (77) where lintian is not installed;
# scripts/setup installs it.
# Usage: deb_lintian_test.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v lintian >/dev/null; then
  echo "SKIP: lintian is not installed (scripts/setup installs it)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/ftpman-lintian.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack -G DEB" >&2; exit 1; }
status=0
lintian --fail-on error "$work"/*.deb || status=$?
[ $status -eq 0 ] || { echo "FAIL: lintian found errors in the packages" >&2; exit 1; }
echo "lintian: no errors in $(cd "$work" && echo *.deb)"
