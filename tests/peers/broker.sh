#!/usr/bin/env bash
# The test MQTT broker: Debian's mosquitto with one TLS listener on a free loopback port.
#
#   broker.sh start   <rundir> <pkidir> [--untrusted | --wrong-host | --expired] [--tls13-only]
#   broker.sh stop    <rundir> [--keep-port]
#   broker.sh restart <rundir>
#
# <pkidir> is what make-pki.sh wrote. The listener asks every client for a certificate from
# the test CA (require_certificate); there is no plain listener. The broker presents
# broker.crt, or, so that a client can be shown refusing a broker it cannot verify,
# other-broker.crt from the unrelated CA (--untrusted), wrong-host-broker.crt for another
# name (--wrong-host) or expired-broker.crt (--expired). --tls13-only offers TLS 1.3 alone.
#
# start writes to <rundir>: mosquitto.conf, broker.log, broker.pid and broker.port (the
# port, one line). It returns once the broker accepts connections and fails (exit 1, log
# printed) if it cannot start. stop ends the broker and waits until it is gone; stopping
# a broker that is not running is not an error. Use one <rundir> per broker.
#
# The port stays reserved for <rundir> from start until a stop without --keep-port, also
# while the broker is down (see peer_free_port in lib.sh): no other stack's broker or
# emulator takes it meanwhile; a start that fails, however it ends, keeps none. restart
# starts the same broker again on it, where clients and edges look for it, after a stop
# --keep-port or after its process was killed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source-path=SCRIPTDIR
. "$here/lib.sh"

# The owner file of ports this run drew and has not handed over to a running broker: let go
# on every way out, a failure under set -e or a signal included, so that a start that fails
# keeps no port. A running broker's port, and one kept by stop --keep-port, are not this
# run's to let go.
drawn=""
on_exit() {
  if [ -n "$drawn" ]; then peer_release_ports "$drawn" || true; fi
}
trap on_exit EXIT

usage() {
  echo "usage: $0 start <rundir> <pkidir> [--untrusted|--wrong-host|--expired] [--tls13-only]" \
    "| stop <rundir> [--keep-port] | restart <rundir>" >&2
  exit 2
}

# Fails when a broker runs for <rundir> already.
not_running() {
  if peer_pid_is "$(cat "$1/broker.pid" 2>/dev/null || true)" mosquitto; then
    echo "broker.sh: a broker already runs for $1" >&2
    exit 1
  fi
}

# Starts mosquitto from <rundir>/mosquitto.conf and returns once it runs; a broker that did
# not start is gone again, its log left in broker.log.
launch() {
  local run="$1" pid
  : > "$run/broker.log"
  setsid mosquitto -c "$run/mosquitto.conf" < /dev/null >> "$run/broker.log" 2>&1 &
  pid=$!
  echo "$pid" > "$run/broker.pid"
  # A loaded machine may take its time to start the broker; one that cannot bind ends.
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    peer_alive "$pid" || break
    if grep -q "running" "$run/broker.log"; then return 0; fi
    sleep 0.05
  done
  peer_stop_group "$pid" mosquitto 2
  rm -f "$run/broker.pid"
  return 1
}

start() {
  local run="$1" pki="$2" cert=broker tls=""
  shift 2
  for opt in "$@"; do
    case "$opt" in
      --untrusted) cert=other-broker ;;
      --wrong-host) cert=wrong-host-broker ;;
      --expired) cert=expired-broker ;;
      --tls13-only) tls="tls_version tlsv1.3" ;;
      *) usage ;;
    esac
  done
  command -v mosquitto >/dev/null || { echo "broker.sh: mosquitto is not installed" >&2; exit 1; }
  [ -d "$pki" ] || { echo "broker.sh: no PKI folder $pki (run make-pki.sh first)" >&2; exit 1; }
  mkdir -p "$run"
  run="$(cd "$run" && pwd)"
  pki="$(cd "$pki" && pwd)"
  for f in ca.crt "$cert.crt" "$cert.key"; do
    [ -r "$pki/$f" ] || { echo "broker.sh: $pki/$f missing (run make-pki.sh first)" >&2; exit 1; }
  done
  not_running "$run"

  local port
  drawn="$run/broker.port"
  for _ in 1 2 3 4 5; do
    # A new port each time: that of an earlier start, or of a try that failed, goes back.
    peer_release_ports "$run/broker.port"
    port="$(peer_free_port "$run/broker.port")"
    # 'user' keeps a broker started as root from dropping to the mosquitto account, which
    # could not read the keys; a broker started by anyone else keeps that user anyway.
    # allow_anonymous only lets in clients without an MQTT user name; the TLS layer has
    # already turned away every client without a valid certificate from the test CA.
    # set_tcp_nodelay: without it the broker's sockets hold small packets back (Nagle's
    # algorithm), tens of milliseconds on an alert; it is read only at start, so it is here.
    cat > "$run/mosquitto.conf" <<EOF
user $(id -un)
per_listener_settings false
persistence false
log_dest stderr
log_type error
log_type warning
log_type notice
log_type information
connection_messages true
set_tcp_nodelay true
log_timestamp_format %Y-%m-%dT%H:%M:%S
allow_anonymous true
listener $port 127.0.0.1
cafile $pki/ca.crt
certfile $pki/$cert.crt
keyfile $pki/$cert.key
require_certificate true
$tls
EOF
    if launch "$run"; then
      drawn=""
      echo "broker.sh: mosquitto (pid $(cat "$run/broker.pid")) on 127.0.0.1:$port, certificate $cert.crt"
      return 0
    fi
    # A port taken in the meantime by a program that reserves none: try another; anything
    # else is fatal.
    grep -qi "address already in use" "$run/broker.log" || break
  done
  echo "broker.sh: mosquitto did not start; its log:" >&2
  cat "$run/broker.log" >&2
  exit 1
}

restart() {
  local run="$1" port
  [ -d "$run" ] || { echo "broker.sh: no broker folder $run" >&2; exit 1; }
  run="$(cd "$run" && pwd)"
  port="$(cat "$run/broker.port" 2>/dev/null || true)"
  if [ -z "$port" ] || [ ! -f "$run/mosquitto.conf" ] || ! peer_port_reserved "$port"; then
    echo "broker.sh: no port kept for $run (start the broker, then stop it with --keep-port)" >&2
    exit 1
  fi
  not_running "$run"
  if ! launch "$run"; then
    echo "broker.sh: mosquitto did not start again on 127.0.0.1:$port; its log:" >&2
    cat "$run/broker.log" >&2
    exit 1
  fi
  echo "broker.sh: mosquitto (pid $(cat "$run/broker.pid")) again on 127.0.0.1:$port"
}

stop() {
  local run="$1" keep="${2:-}"
  [ -d "$run" ] || return 0
  run="$(cd "$run" && pwd)"
  peer_stop_group "$(cat "$run/broker.pid" 2>/dev/null || true)" mosquitto 5
  rm -f "$run/broker.pid"
  [ "$keep" = --keep-port ] || peer_release_ports "$run/broker.port"
}

case "${1:-}" in
  start) [ $# -ge 3 ] || usage; shift; start "$@" ;;
  stop)
    { [ $# -eq 2 ] || { [ $# -eq 3 ] && [ "$3" = --keep-port ]; }; } || usage
    stop "$2" "${3:-}"
    ;;
  restart) [ $# -eq 2 ] || usage; restart "$2" ;;
  *) usage ;;
esac
