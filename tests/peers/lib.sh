# shellcheck shell=bash
# Shared by the peer scripts (sourced, not run): loopback ports and process handling.

# True when something accepts TCP connections on 127.0.0.1:<port>. The connection lives for
# the one builtin command, so no subshell is needed to close it.
peer_port_open() {
  { : <>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null
}

# Sets the variables named <low> and <high> to the range peer_free_port draws from: below the
# kernel's ephemeral range (ip_local_port_range), where the kernel never hands a port out by
# itself, neither to an outgoing connection nor to a server that binds port 0 (the simulator);
# a port drawn from inside that range may be taken that way between the choice and the bind,
# which happens often on a busy machine. Above the range when there is no room below it.
# $ZEL_PEER_PORT_RANGE ("low high"), when set, is the range instead (a test's own few ports).
peer_port_range() {
  # Names of their own: the caller's variables may be called low and high.
  local range_low=32768 range_high=60999
  if [ -n "${ZEL_PEER_PORT_RANGE:-}" ]; then
    read -r range_low range_high <<< "$ZEL_PEER_PORT_RANGE"
  else
    { read -r range_low range_high < /proc/sys/net/ipv4/ip_local_port_range; } 2>/dev/null || true
    if [ "$range_low" -gt 21024 ]; then
      range_high=$((range_low - 1)) range_low=20000
    elif [ "$range_high" -lt 64511 ]; then
      range_low=$((range_high + 1)) range_high=65535
    else
      range_low=20000 range_high=59999
    fi
  fi
  printf -v "$1" '%s' "$range_low"
  printf -v "$2" '%s' "$range_high"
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

# The records' lock, held on a descriptor of this shell rather than by a subshell: a picker
# draws often, and each process costs. Nothing is started while it is held, so no child keeps
# it. The descriptor is this shell's one for the lock: taken again by an exit trap that runs
# while it is held (a signal in the middle of a release), flock on the same descriptor holds
# at once instead of waiting for itself.
peer_lock_fd=""
peer_lock() {
  [ -n "$peer_lock_fd" ] || exec {peer_lock_fd}> "$1/lock"
  flock "$peer_lock_fd"
}
peer_unlock() {
  [ -n "$peer_lock_fd" ] || return 0
  exec {peer_lock_fd}>&-
  peer_lock_fd=""
}

# Reserves <port> for <owner file> (an absolute path; the port is added to it) unless it is
# reserved already; without an owner it only checks. Under the folder's lock, so that two
# pickers never take one port.
peer_reserve_port() {
  local port="$1" owner="$2" dir status=0
  peer_ports_dir dir
  peer_lock "$dir"
  if peer_port_reserved "$port"; then
    status=1
  elif [ -n "$owner" ]; then
    { echo "$port" >> "$owner" && echo "$owner" > "$dir/$port"; } || status=1
  fi
  peer_unlock
  return "$status"
}

# Lets go of every port that <owner file> holds, and removes the file.
peer_release_ports() {
  local owner="$1" dir p record ports gone=()
  [ -f "$owner" ] || return 0
  peer_ports_dir dir
  peer_lock "$dir"
  { mapfile -t ports < "$owner"; } 2>/dev/null || ports=()
  for p in "${ports[@]}"; do
    [ -n "$p" ] || continue
    record=""
    { read -r record < "$dir/$p"; } 2>/dev/null || true
    if [ "$record" = "$owner" ]; then gone+=("$dir/$p"); fi
  done
  rm -f -- "${gone[@]}" "$owner" || true
  peer_unlock
}

# Prints a loopback port that nothing listens on now and no one has reserved; with <owner
# file> (an absolute path) the port is reserved for it. Ports are drawn at random from
# peer_port_range so that two runs on one machine rarely try the same one; callers still
# retry with a new port when their server fails to bind (a port taken by a program that
# does not use these reservations).
peer_free_port() {
  local owner="${1:-}" p low high i
  peer_port_range low high
  for ((i = 0; i < 200; i++)); do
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
  local stat st
  [ -n "$1" ] || return 1
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 1
  # The state follows the command's name in parentheses, which may hold spaces.
  st="${stat##*) }"
  st="${st%% *}"
  [ -n "$st" ] && [ "$st" != Z ]
}

# True while <pid> runs and its command line contains <word>; guards against a reused pid.
peer_pid_is() {
  local pid="$1" word="$2" args
  peer_alive "$pid" || return 1
  { mapfile -d '' args < "/proc/$pid/cmdline"; } 2>/dev/null || return 1
  [[ " ${args[*]} " == *"$word"* ]]
}

# Ends the process group led by <pid> (TERM, then KILL after <seconds>) and waits for it.
peer_stop_group() {
  local pid="$1" word="$2" secs="${3:-10}"
  peer_pid_is "$pid" "$word" || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  local i
  for ((i = 0; i < secs * 10; i++)); do
    peer_alive "$pid" || break
    sleep 0.1
  done
  if peer_alive "$pid"; then
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  fi
  # Children that outlived their leader in the same group.
  kill -KILL -- "-$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    peer_alive "$pid" || return 0
    sleep 0.1
  done
}
