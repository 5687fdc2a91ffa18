# vsftpd on loopback, serving one folder to anonymous users, chrooted to it;
# or the tests' scriptable server with one of its faults; and the relay that
# delays the traffic. Sourced by bench/run; needs root (the chroot), and the
# unpacked package that scripts/setup leaves in .deps/.
#
#   start_server SITE CONFIG_DIR [relayed]   sets server_pid and server_port
#   start_fault_server SITE DIR FAULT    the same, tests/servers/ftpd.py --fault FAULT
#   start_proxy DELAY_MS LOG [RATE [CONNECTION_RATE]]
#                              relays proxy_address:server_port and the passive
#                              range to the server, the link and each
#                              connection capped at RATE and CONNECTION_RATE
#                              bytes a second where given; with
#                              BENCH_DRAIN_HALF_CLOSE, a client's orderly end
#                              leaves the server sending (--drain-half-close);
#                              sets proxy_pid
#   stop_server                stops both

server_pid=
server_port=
proxy_pid=
# A relayed server names the relay's address in its passive replies, so that
# clients that take the address from the reply connect through the relay too.
# BENCH_PROXY_ADDRESS and BENCH_PASSIVE_PORTS move both, for a second bench
# run beside another on the same machine.
proxy_address=${BENCH_PROXY_ADDRESS:-127.0.0.2}
# The passive range lies below the ephemeral range the tests' servers take.
passive_ports=${BENCH_PASSIVE_PORTS:-30000-30199}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start_server() {  # a port taken meanwhile by someone else gets two more tries
  start_vsftpd "$@" || start_vsftpd "$@" || start_vsftpd "$@"
}

start_vsftpd() {
  local site=$1 config_dir=$2 relayed=${3:-} vsftpd=$here/.deps/vsftpd/usr/sbin/vsftpd
  local advertised=
  [ -n "$relayed" ] && advertised="pasv_address=$proxy_address"
  mkdir -p "$config_dir/empty"
  server_port=$(free_port)
  cat >"$config_dir/vsftpd.conf" <<EOF
listen=YES
listen_address=127.0.0.1
listen_port=$server_port
background=NO
seccomp_sandbox=NO
nopriv_user=nobody
ftp_username=daemon
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$site
write_enable=NO
pasv_enable=YES
$advertised
pasv_min_port=${passive_ports%-*}
pasv_max_port=${passive_ports#*-}
hide_ids=YES
xferlog_enable=NO
secure_chroot_dir=$config_dir/empty
EOF
  "$vsftpd" "$config_dir/vsftpd.conf" >"$config_dir/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    listening "$server_port" && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: vsftpd did not start on port $server_port:" >&2
  cat "$config_dir/server.log" >&2
  stop_server
  return 1
}

start_fault_server() {
  local site=$1 config_dir=$2 fault=$3
  mkdir -p "$config_dir"
  /usr/bin/python3 "$here/tests/servers/ftpd.py" --root "$site" --fault "$fault" \
    >"$config_dir/port" 2>"$config_dir/server.log" &
  server_pid=$!
  for _ in $(seq 100); do
    server_port=$(sed -n 's/^PORT //p' "$config_dir/port")
    [ -n "$server_port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: the fault server did not start:" >&2
  cat "$config_dir/server.log" >&2
  return 1
}

start_proxy() {
  local delay_ms=$1 log=$2 rate=${3:-} connection_rate=${4:-} ready caps=()
  [ -n "$rate" ] && caps+=(--rate "$rate")
  [ -n "$connection_rate" ] && caps+=(--connection-rate "$connection_rate")
  [ -n "${BENCH_DRAIN_HALF_CLOSE:-}" ] && caps+=(--drain-half-close)
  coproc PROXY { exec /usr/bin/python3 "$here/bench/delay_proxy.py" --listen "$proxy_address" \
    --upstream 127.0.0.1 --ports "$server_port,$passive_ports" --delay-ms "$delay_ms" \
    "${caps[@]}" --log "$log"; }
  proxy_pid=$PROXY_PID
  read -r -t 20 ready <&"${PROXY[0]}" || true
  if [ "$ready" != READY ]; then
    echo "bench: the delaying relay did not start" >&2
    return 1
  fi
}

stop_server() {
  if [ -n "$proxy_pid" ]; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
    proxy_pid=
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
