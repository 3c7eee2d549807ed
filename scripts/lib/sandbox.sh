# Shared by scripts/run, scripts/screenshots and the benchmarks (sourced, not run): the
# reference maker server on a loopback port and a sandbox in which the tool starts as on a
# customer's PC — a program folder whose "Setting.ini" names the server, a registry store and
# installation folders.

qx_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# True when something accepts connections on 127.0.0.1:$1.
qx_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Configures BUILD with the benchmarks on and builds the named targets.
qx_build_bench() {
    local build="$1"
    shift
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/../.." -B "$build" -DQX_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" --parallel 2 --target "$@" >/dev/null
}

# qx_came_up PID PORT: true once the process PID listens on PORT, false when it died or five
# seconds passed.
qx_came_up() {
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null && qx_listening "$2" && return 0
    sleep 0.1
  done
  return 1
}

# Prints a loopback port on which nothing listens.
qx_free_port() {
  local port
  for port in $(shuf -i 20000-60000 -n 100); do
    qx_listening "$port" || { echo "$port"; return 0; }
  done
  echo "no free port found" >&2
  return 1
}

qx_servers=()

# qx_start_server DATA PORT LOG [PHP_OPTION...]: serves the data folder DATA on PORT, output
# to LOG, and waits until it answers; QX_SERVER_WORKERS parallel requests (default 4). PHP
# options given replace the default ones, limits sized for the largest inquiry post (see
# server/README.md). Each server is a process group of its own: PHP's forked workers hold the
# port too, and qx_stop_servers ends them all.
qx_start_server() {
  local data="$1" port="$2" log="$3" server
  shift 3
  [ $# -gt 0 ] || set -- -d post_max_size=150M -d memory_limit=512M
  if qx_listening "$port"; then
    echo "port $port is already taken (see: ss -ltnp 'sport = :$port');" \
      "stop what listens there or choose another port" >&2
    return 1
  fi
  QX_SERVER_DATA="$data" PHP_CLI_SERVER_WORKERS="${QX_SERVER_WORKERS:-4}" setsid \
    php "$@" -S "127.0.0.1:$port" -t "$qx_root/server" "$qx_root/server/router.php" >"$log" 2>&1 &
  server=$!
  qx_servers+=("$server")
  qx_came_up "$server" "$port" && return 0
  echo "the reference server did not come up on port $port; its output:" >&2
  cat "$log" >&2
  return 1
}

# qx_sample_data FOLDER: a fresh copy of the server's sample data.
qx_sample_data() {
  rm -rf "$1" && mkdir -p "$1" && cp -r "$qx_root/server/sample/." "$1/"
}

qx_stop_servers() {
  local server
  for server in "${qx_servers[@]}"; do
    kill -TERM -- "-$server" 2>/dev/null || continue
    wait "$server" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 -- "-$server" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$server" 2>/dev/null || true
  done
  qx_servers=()
}

# qx_program_folder FOLDER BASE [LINE...]: "Setting.ini" in FOLDER names the server at BASE
# for every address, and the TEST KEY of server/sample/keys as the package key (the sample
# packages are signed with it); the lines go to [Global] when the file is new (default: the
# sample account). The tool keeps [Servers] and never rewrites it; the rest of an existing file
# stays.
qx_program_folder() {
  local program="$1" base="$2"
  shift 2
  [ $# -gt 0 ] || set -- UserID=qxuser UserPW=qxpass
  mkdir -p "$program"
  if [ ! -f "$program/Setting.ini" ]; then
    { printf '[Global]\r\n'; printf '%s\r\n' "$@"; } >"$program/Setting.ini"
  fi
  local key
  key="$(sed -n 2p "$(dirname "${BASH_SOURCE[0]}")/../../server/sample/keys/test.pub")"
  {
    printf '[Servers]\r\nAccount=%s\r\nUpdate=%s\r\nDownload=%s/packages/\r\nSupportPages=%s\r\nRemoteSupport=%s/remote/\r\nPackageKey=%s\r\n' \
      "$base" "$base" "$base" "$base" "$base" "$key"
    # the rest of the file without an earlier [Servers] section
    awk 'BEGIN{skip=0} /^\[/{skip=($0 ~ /^\[Servers\]/)} !skip' "$program/Setting.ini"
  } >"$program/Setting.new"
  mv "$program/Setting.new" "$program/Setting.ini"
}

# qx_demo_pc FOLDER: the demo PC's installation folders under FOLDER/install and its registry
# store FOLDER/registry.ini: Korven9, Lintra and Pellisto are installed, Morvane has a registry
# key but no program, Draxel is missing. Korven9 brings its symbol-database updater, a stand-in
# that succeeds at once, so that its symbol package applies.
qx_demo_pc() {
  local install="$1/install" product
  for product in Korven9 Lintra Pellisto; do
    mkdir -p "$install/$product"
    [ -f "$install/$product/$product.exe" ] || : >"$install/$product/$product.exe"
  done
  printf '#!/bin/sh\nexit 0\n' >"$install/Korven9/bdb_update.exe"
  chmod +x "$install/Korven9/bdb_update.exe"
  mkdir -p "$install/Morvane"
  for product in Korven9 Lintra Pellisto Morvane; do
    printf '[SOFTWARE\\Quorin\\%s]\r\nPATH=%s/%s/\r\n' "$product" "$install" "$product"
  done >"$1/registry.ini"
}

# The embedded browser's sandbox cannot run as root.
qx_browser_env() {
  if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
}
