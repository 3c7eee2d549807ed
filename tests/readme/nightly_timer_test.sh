#!/usr/bin/env bash
# The README's nightly timer, taken from the README as it stands: both units pass systemd's own
# check with the command where the per-user install puts it, and that command runs without a
# display.
#   nightly_timer_test.sh SOURCE_DIR TOOL
set -euo pipefail
source_dir="$1"
tool="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.local/bin" "$work/units" "$work/runtime"
chmod 700 "$work/runtime"
ln -s "$tool" "$work/home/.local/bin/qxsupporttool"

# A unit is the indented block under its "# NAME" line, up to the first line that is not part
# of it (the systemctl commands, or the text after the block).
python3 - "$source_dir/README.md" "$work/units" <<'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
units, current = {}, None
for line in lines:
    if line.startswith("    # qxsupporttool-update."):
        current = line[6:]
        units[current] = []
    elif current and (line == "" or (line.startswith("    ") and not line.startswith("    systemctl"))):
        units[current].append(line[4:])
    else:
        current = None
if sorted(units) != ["qxsupporttool-update.service", "qxsupporttool-update.timer"]:
    sys.exit(f"the README's units not found: {sorted(units)}")
for name, body in units.items():
    open(f"{sys.argv[2]}/{name}", "w").write("\n".join(body).strip() + "\n")
PY
grep -qx 'ExecStart=%h/.local/bin/qxsupporttool --update' "$work/units/qxsupporttool-update.service"

cd "$work/units"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    systemd-analyze --user verify ./qxsupporttool-update.service ./qxsupporttool-update.timer
# What the service starts, as systemd starts it: no display, no terminal.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" \
    "$work/home/.local/bin/qxsupporttool" --version </dev/null | grep -q .
echo "nightly timer: the README's units verify and their command runs"
