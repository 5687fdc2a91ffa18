#!/usr/bin/env bash
# The shell's question before an existing file is replaced, on a real
# display: a job with OverwriteAsk under Wine on an Xvfb display of this
# run's own, the shell's window waited for, photographed, and answered with
# xdotool once "yes" and once "no"; then the file on disk is checked, and
# the job's tally: the file copied after "yes", kept after "no".
#   replace_question_test.sh BUILD_DIR
# The screenshots stay as BUILD_DIR/replace-question-yes.png and -no.png.
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/wine_env.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup-windows"
done

# Xvfb picks a free display number and writes it to the descriptor it is given.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
started+=($!)
exec {display_fd}>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
boot_wine

mkdir -p "$work/site"
printf 'from the server\n' > "$work/site/a.txt"
start_server plain "$work/site"
destination=$WINEPREFIX/drive_c/replace
mkdir -p "$destination"
title='^Confirm file overwrite$'

question_window() {
  xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1 || true
}

# ask ANSWER KEY CONTENT TALLY: one job onto a.txt, the question answered
# with KEY; then a.txt must hold CONTENT, and the host must report TALLY.
ask() {
  local answer=$1 key=$2 expected=$3 tally=$4 out=$work/host-$1.out window="" host
  printf 'the local copy\n' > "$destination/a.txt"
  wine "$build/wine_replace_host.exe" "$port_plain" 'C:\replace' >"$out" 2>&1 &
  host=$!
  started+=("$host")
  for _ in $(seq 120); do
    window=$(question_window)
    [ -n "$window" ] || ! kill -0 "$host" 2>/dev/null && break
    sleep 0.5
  done
  [ -n "$window" ] || fail "no question appeared (waited up to 60 s) before a.txt was replaced; the host said: $(tr -d '\r' <"$out")"
  import -window root "$build/replace-question-$answer.png" ||
    fail "the screenshot of the question could not be taken"
  # The buttons are "&Yes" and "&No": their letters press them.
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers "$key"
    for _ in $(seq 20); do
      [ -z "$(question_window)" ] && break 2
      sleep 0.25
    done
  done
  [ -z "$(question_window)" ] || fail "the question did not take the answer \"$answer\""
  for _ in $(seq 120); do
    kill -0 "$host" 2>/dev/null || break
    sleep 0.5
  done
  kill -0 "$host" 2>/dev/null && fail "the job did not end within 60 s of the answer \"$answer\""
  wait "$host" || fail "after \"$answer\" the job did not finish: $(tr -d '\r' <"$out")"
  [ "$(cat "$destination/a.txt")" = "$expected" ] ||
    fail "after \"$answer\" a.txt holds \"$(cat "$destination/a.txt")\", not \"$expected\""
  grep -q "tally 0: $tally\$" <(tr -d '\r' <"$out") ||
    fail "after \"$answer\" the host said: $(tr -d '\r' <"$out")"
  echo "ok   \"$answer\" to the question: a.txt holds \"$expected\", the tally says $tally"
}
ask yes y 'from the server' 'copied 1, kept 0'
ask no n 'the local copy' 'copied 0, kept 1'
