#!/usr/bin/env bash
# Runs the Windows test hosts under Wine against FTP servers on loopback.
#   run_wine_tests.sh BUILD_DIR     (ftpman.dll and the hosts lie there)
# Wine runs in a fresh prefix of its own, headless, in UTC and en-US. Exits
# non-zero when any host reports a failure.
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/wine_env.sh"
boot_wine

# The site. Names are plain ASCII without spaces: Wine's internet client cuts
# listed names at the first space and reads UTF-8 names as cp1252. Git keeps
# no file times, so they are set here; the recent ones to a whole minute,
# which is what a listing shows.
recent=$(( $(date +%s) / 60 * 60 - 600 ))
site=$work/site
mkdir -p "$site/sub" "$site/old" "$work/slow"
printf 'top jpg\n' > "$site/top.jpg"
printf 'notes\n' > "$site/notes.txt"
printf 'deep pdf\n' > "$site/sub/deep.pdf"
printf 'may jpg\n' > "$site/old/may.jpg"
printf 'june png\n' > "$site/old/june.png"
touch -d "@$recent" "$site/top.jpg" "$site/notes.txt" "$site/sub/deep.pdf"
touch -d "2011-05-23 12:00 UTC" "$site/old/may.jpg"
touch -d "2011-06-02 08:30 UTC" "$site/old/june.png"
for i in 1 2 3 4 5 6 7 8; do head -c 32768 /dev/zero > "$work/slow/slow$i.bin"; done
mkdir -p "$work/slowbig"
head -c 2097152 /dev/zero > "$work/slowbig/big.bin"  # half a minute at 64 KiB/s
# One name in six folders, each file its own bytes.
for folder in a b c d e f; do
  mkdir -p "$work/same/$folder"
  printf 'same in %s\n' "$folder" > "$work/same/$folder/same.bin"
done

# Names a mirror once left out by rule, and names Windows cannot hold.
odd=$work/odd
mkdir -p "$odd/-drafts" "$odd/.dotted"
for name in 'x,y.pdf' 'A+B.pdf' 'eq=1.pdf' 'wow!.jpg' '-dash.pdf' '.hidden.pdf' '[a].pdf' \
            '-drafts/d.pdf' '.dotted/e.pdf' 'a:b.pdf' 'pipe|x.pdf' 'lt<gt.pdf' 'CON.pdf' 'trail.'; do
  printf '%s\n' "$name" > "$odd/$name"
done

# It offers HASH, which the DLL does not ask.
start_server plain "$site" "hashes=SHA-256*"
start_server odd "$odd"
start_server faillist "$site" fail-list=/old
start_server refuse "$site" refuse-retr=june.png
start_server slow "$work/slow" throttle=65536
start_server slowbig "$work/slowbig" throttle=65536
start_server same "$work/same"
# A port nobody listens on: taken and given back at once.
refused=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cd "$build"
status=0
run() { wine "$@" | tr -d '\r' || status=1; }
run wine_platform.exe
for connections in 1 4 8; do
  run wine_end_to_end.exe "$port_plain" "$port_faillist" "$port_refuse" "$port_slow" \
    "$port_same" "$refused" "$recent" "$connections" "$port_odd" "$port_slowbig"
done
run wine_c_host.exe "$port_plain" "$port_refuse"
exit $status
