# Sourced by the Wine test scripts: a work folder and a Wine prefix of this
# run's own, in UTC and en-US, made by boot_wine (headless unless DISPLAY is
# set again before); start_server for the test FTP server on loopback. On
# exit this prefix's Wine processes and every process listed in `started`
# are stopped, and the work folder removed.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
started=()

cleanup() {
  wineserver -k 2>/dev/null || true  # this run's own prefix only
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY

# The prefix's desktop keeps the display it booted with.
boot_wine() {
  wineboot --init >/dev/null 2>&1
}

# start_server NAME ROOT [FAULT...]: the server's port lands in port_NAME.
start_server() {
  local name=$1 root=$2 out=$work/$1.out
  shift 2
  /usr/bin/python3 "$source_dir/tests/servers/ftpd.py" --root "$root" \
    "${@/#/--fault=}" > "$out" 2>&1 &
  started+=($!)
  for _ in $(seq 100); do
    grep -q '^PORT ' "$out" && break
    sleep 0.1
  done
  local port
  port=$(sed -n 's/^PORT //p' "$out")
  [ -n "$port" ] || { echo "the $name server did not start:" >&2; cat "$out" >&2; exit 1; }
  printf -v "port_$name" '%s' "$port"
}
