#!/usr/bin/env bash
# Time to first paint of the main window, in alternating rounds under the same Xvfb:
#   - the tool against a reference server that answers at once,
#   - the same tool against a reference server that holds back every reply for 2 s,
#   - a bare Qt Widgets window of the same size.
# Both tools have a valid account, so the start-up sequence makes its requests as soon as the
# window is shown. Usage: bench/firstpaint/run.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QX_BUILD_DIR:-$root/build}"
rounds="${1:-15}"
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" qxsupporttool bench_first_paint bench_bare_window

sandbox="$(mktemp -d)"
trap 'qx_stop_servers; rm -rf "$sandbox"' EXIT
: > "$sandbox/registry.ini"
export QX_REGISTRY="$sandbox/registry.ini" QX_KEY_FILE="$sandbox/datakey" \
       XDG_RUNTIME_DIR="$sandbox" TMPDIR="$sandbox"
qx_browser_env

# One server and one program folder per case; the program is a small starter that names the
# folder, since the timer starts programs without arguments or environment of their own.
for case in immediate delayed; do
  qx_sample_data "$sandbox/$case-data"
  port="$(qx_free_port)"
  qx_start_server "$sandbox/$case-data" "$port" "$sandbox/$case-server.log"
  # No newer tool version, no first start: nothing but the requests stands in the way.
  qx_program_folder "$sandbox/$case" "http://127.0.0.1:$port" \
    UserID=qxuser UserPW=qxpass UpdateID=1001 FirstBoot=0
  printf '#!/bin/sh\nQX_PROGRAM_DIR=%s exec %s\n' "$sandbox/$case" "$build/src/qxsupporttool" \
    >"$sandbox/tool-$case"
  chmod +x "$sandbox/tool-$case"
done
echo 2 >"$sandbox/delayed-data/delay.txt"
for case in immediate delayed; do
  url="$(sed -n 's/^Update=\(.*\)\r$/\1/p' "$sandbox/$case/Setting.ini")/~zizudor/verup_access7/dispbutton.php3"
  printf 'server %-9s answers in %s s\n' "$case" "$(curl -s -o /dev/null -w '%{time_total}' "$url")"
done

xvfb-run -a -s "-screen 0 1280x800x24 -br" "$build/bench/bench_first_paint" "$rounds" \
  TfrmUpdateMain "$sandbox/tool-immediate" \
  TfrmUpdateMain "$sandbox/tool-delayed" \
  BareWindow "$build/bench/bench_bare_window"
