# shellcheck shell=bash
# Shared by the peer scripts (sourced, not run): loopback ports and process handling.

# True when something accepts TCP connections on 127.0.0.1:<port>.
peer_port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The range peer_free_port draws from, "low high": below the kernel's ephemeral range
# (ip_local_port_range), where the kernel never hands a port out by itself, neither to an
# outgoing connection nor to a server that binds port 0 (the simulator); a port drawn from
# inside that range may be taken that way between the choice and the bind, which happens
# often on a busy machine. Above the range when there is no room below it.
# $ZEL_PEER_PORT_RANGE, when set, is the range instead (a test's own few ports).
peer_port_range() {
  if [ -n "${ZEL_PEER_PORT_RANGE:-}" ]; then
    echo "$ZEL_PEER_PORT_RANGE"
    return 0
  fi
  local low=32768 high=60999
  read -r low high < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  if [ "$low" -gt 21024 ]; then
    echo "20000 $((low - 1))"
  elif [ "$high" -lt 64511 ]; then
    echo "$((high + 1)) 65535"
  else
    echo "20000 59999"
  fi
}

# Reservations, shared by every stack of this user on the machine: a port peer_free_port
# chose for an owner file stays reserved for it while that file lists the port, also while
# nothing listens there (a broker stopped to be started again on its own port), until
# peer_release_ports lets it go. A folder holds one record a port, <port>, that names its
# owner file; an owner whose file or folder is gone, or no longer lists the port, holds it no
# more.

# Sets the variable named <name> to the records' folder ($ZEL_PEER_PORTS_DIR: a test's own),
# made on first use. No subshell: pickers ask of many ports.
peer_ports_dir() {
  printf -v "$1" '%s' "${ZEL_PEER_PORTS_DIR:-/tmp/zel-peer-ports-$UID}"
  [ -d "${!1}" ] || mkdir -p "${!1}"
}

# True while <port> is reserved.
peer_port_reserved() {
  local dir owner="" line lines
  peer_ports_dir dir
  { read -r owner < "$dir/$1"; } 2>/dev/null || [ -n "$owner" ] || return 1
  { mapfile -t lines < "$owner"; } 2>/dev/null || return 1
  for line in "${lines[@]}"; do
    [ "$line" = "$1" ] && return 0
  done
  return 1
}

# Reserves <port> for <owner file> (an absolute path; the port is added to it) unless it is
# reserved already; without an owner it only checks. Under the folder's lock, so that two
# pickers never take one port.
peer_reserve_port() {
  local port="$1" owner="$2" dir
  peer_ports_dir dir
  (
    flock 9
    if peer_port_reserved "$port"; then exit 1; fi
    [ -n "$owner" ] || exit 0
    echo "$port" >> "$owner"
    echo "$owner" > "$dir/$port"
  ) 9> "$dir/lock"
}

# Lets go of every port that <owner file> holds, and removes the file.
peer_release_ports() {
  local owner="$1" dir p ports
  [ -f "$owner" ] || return 0
  peer_ports_dir dir
  (
    flock 9
    mapfile -t ports < "$owner"
    for p in "${ports[@]}"; do
      if [ -n "$p" ] && [ "$(cat "$dir/$p" 2>/dev/null)" = "$owner" ]; then rm -f "$dir/$p"; fi
    done
    rm -f "$owner"
  ) 9> "$dir/lock"
}

# Prints a loopback port that nothing listens on now and no one has reserved; with <owner
# file> (an absolute path) the port is reserved for it. Ports are drawn at random from
# peer_port_range so that two runs on one machine rarely try the same one; callers still
# retry with a new port when their server fails to bind (a port taken by a program that
# does not use these reservations).
peer_free_port() {
  local owner="${1:-}" p low high
  read -r low high <<< "$(peer_port_range)"
  for _ in $(seq 1 200); do
    p=$((low + (RANDOM * 32768 + RANDOM) % (high - low + 1)))
    if ! peer_port_reserved "$p" && ! peer_port_open "$p" && peer_reserve_port "$p" "$owner"; then
      echo "$p"
      return 0
    fi
  done
  echo "no free loopback port found" >&2
  return 1
}

# True while <pid> runs. A zombie counts as ended: the init of some machines reaps late.
peer_alive() {
  local st
  st="$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$st" ] && [ "$st" != Z ]
}

# True while <pid> runs and its command line contains <word>; guards against a reused pid.
peer_pid_is() {
  local pid="$1" word="$2"
  [ -n "$pid" ] && peer_alive "$pid" && tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q -- "$word"
}

# Ends the process group led by <pid> (TERM, then KILL after <seconds>) and waits for it.
peer_stop_group() {
  local pid="$1" word="$2" secs="${3:-10}"
  peer_pid_is "$pid" "$word" || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 $((secs * 10))); do
    peer_alive "$pid" || break
    sleep 0.1
  done
  if peer_alive "$pid"; then
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  fi
  # Children that outlived their leader in the same group.
  kill -KILL -- "-$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    peer_alive "$pid" || return 0
    sleep 0.1
  done
}
