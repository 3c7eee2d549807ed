#!/usr/bin/env bash
# The customers' archive installed for a user in a temporary HOME (whose path holds a space, as
# some do): the layout, the desktop entry and metainfo as the validators read them, the entry's
# Exec line opening the window with the entry's window class on this X server, and the
# uninstaller removing every installed file and nothing else.
# Arguments: the build folder, the source folder. Needs DISPLAY (ctest runs it under xvfb-run).
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d)"
tool_group=""
cleanup() {
  if [ -n "$tool_group" ]; then
    kill -TERM -- "-$tool_group" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- "-$tool_group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$tool_group" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Everything under HOME: kind, path, link target and, for files, the content's hash.
snapshot() {
  (cd "$1" && find . -printf '%y %p %l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# The archive, as "cpack" makes it in the build folder, unpacked.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
archive="$(ls "$work"/package/qxsupporttool-*.tar.gz)"
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
tree="$(ls -d "$work"/unpacked/qxsupporttool-*)"
[ -x "$tree/install" ] || fail "no install script at the top of the archive"

home="$work/home of user"
mkdir -p "$home/.local/share/applications" "$home/.local/bin" "$home/.config"
echo "[Desktop Entry]" >"$home/.local/share/applications/other.desktop"
echo "#!/bin/sh" >"$home/.local/bin/othertool"
echo "keep" >"$home/.config/other.conf"
before="$(snapshot "$home")"

as_user() { env -u XDG_DATA_HOME HOME="$home" "$@"; }
as_user "$tree/install" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }

data="$home/.local/share/qxsupporttool"
id="$(basename "$tree"/share/applications/*.desktop .desktop)"
entry="$home/.local/share/applications/$id.desktop"
for f in "$data/qxsupporttool" "$data/AutoUpdate" "$data/uninstall" "$entry" \
  "$home/.local/share/icons/hicolor/scalable/apps/$id.svg" \
  "$home/.local/share/metainfo/$id.metainfo.xml"; do
  [ -f "$f" ] || fail "not installed: $f"
done
[ "$(readlink -f "$home/.local/bin/qxsupporttool")" = "$data/qxsupporttool" ] ||
  fail "the command does not lead to the installed tool"
# The archive's programs are stripped of their debugging information.
strip -o "$work/stripped" "$build/src/qxsupporttool"
cmp -s "$work/stripped" "$data/qxsupporttool" || fail "the installed tool is not the built one"

desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
appstreamcli validate --no-net "$home/.local/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli validate"
grep -q "^Name\[ja\]=" "$entry" && grep -q "^Comment\[ja\]=" "$entry" || fail "no Japanese name or comment"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$home/.local/share/metainfo/$id.metainfo.xml" || fail "the metainfo does not name the entry"

# Removed at once, the installation leaves HOME as it found it.
as_user "$data/uninstall" >"$work/uninstall.log" || { cat "$work/uninstall.log"; fail "uninstall failed"; }
after="$(snapshot "$home")"
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "uninstall changed HOME"; }
as_user "$tree/install" >/dev/null

# Every screenshot of docs/ is in the metainfo, the 2× one where there is one.
metainfo="$home/.local/share/metainfo/$id.metainfo.xml"
for shot in "$source"/docs/screenshots/*.png; do
  name="$(basename "$shot" .png)"
  case "$name" in *@2x) continue ;; esac
  [ -f "$source/docs/screenshots/$name@2x.png" ] && name="$name@2x"
  grep -q "/$name.png</image>" "$metainfo" || fail "the metainfo lacks the screenshot $name.png"
done

# The Exec line's one argument, its string escapes and its quoting undone as a launcher does.
program="$(python3 - "$(sed -n 's/^Exec=//p' "$entry")" <<'PY'
import sys
value = sys.argv[1]
# string escapes first, then the quoting of Exec arguments
value = value.replace("\\\\", "\x00").replace("\\s", " ").replace("\x00", "\\")
if value.startswith('"'):
    assert value.endswith('"'), value
    inner, out, i = value[1:-1], "", 0
    while i < len(inner):
        if inner[i] == "\\":
            i += 1
        out += inner[i]
        i += 1
    value = out
print(value.replace("%%", "%"))
PY
)"
[ "$program" = "$data/qxsupporttool" ] || fail "Exec names '$program', not the installed tool"
class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
[ -n "$class" ] || fail "no StartupWMClass"

# Started as the desktop starts it, the tool opens its window with the entry's class.
mkdir -m 700 "$work/run" "$work/tmp"
HOME="$home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" QX_REGISTRY="$work/registry.ini" \
  QTWEBENGINE_DISABLE_SANDBOX=1 setsid "$program" >"$work/tool.log" 2>&1 &
tool_group=$!
window=""
for _ in $(seq 600); do
  window="$(xdotool search --onlyvisible --class "^$class\$" 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$tool_group" 2>/dev/null || { cat "$work/tool.log"; fail "the tool ended without a window"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/tool.log"; fail "no window of class $class within 60 s"; }
wm_class="$(xprop -id "$window" WM_CLASS)"
echo "$wm_class" | grep -q "\"qxsupporttool\", \"$class\"\$" || fail "WM_CLASS is $wm_class"
[ "$(readlink "/proc/$tool_group/exe")" = "$data/qxsupporttool" ] || fail "another program runs"
kill -TERM -- "-$tool_group"
for _ in $(seq 100); do kill -0 -- "-$tool_group" 2>/dev/null || break; sleep 0.1; done
kill -KILL -- "-$tool_group" 2>/dev/null || true
wait "$tool_group" 2>/dev/null || true
tool_group=""

# The user's settings and history stay, and the uninstaller says where.
printf '[Global]\r\nUserID=qxuser\r\n' >"$data/Setting.ini"
echo "history" >"$data/FileList.dat"
as_user "$data/uninstall" >"$work/uninstall.log" || { cat "$work/uninstall.log"; fail "uninstall failed"; }
grep -qF "$data" "$work/uninstall.log" || fail "the uninstaller does not say where the settings are"
[ -f "$data/Setting.ini" ] && [ -f "$data/FileList.dat" ] || fail "the settings or the history are gone"
for f in "$data/qxsupporttool" "$data/AutoUpdate" "$data/uninstall" "$entry" "$home/.local/bin/qxsupporttool"; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "left behind: $f"
done
# Installed again, the settings are kept; with --purge they go too, and with them everything
# the tool wrote in its folder.
as_user "$tree/install" >/dev/null
grep -q "UserID=qxuser" "$data/Setting.ini" || fail "installing again lost the settings"
as_user "$data/uninstall" --purge >"$work/purge.log" || { cat "$work/purge.log"; fail "uninstall --purge failed"; }
[ ! -e "$data" ] || fail "--purge left $data"

# The tool's own caches aside (~/.cache, written by the browser engine), HOME is as before.
after="$(snapshot "$home" | grep -v '^d \./\.cache \?$\|^[df] \./\.cache/\| \./\.cache/' || true)"
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "uninstall --purge changed HOME"; }
rm -rf "$home/.cache"

# XDG_DATA_HOME moves the program folder and the entries; the command stays in ~/.local/bin.
xdg="$work/xdg data"
HOME="$home" XDG_DATA_HOME="$xdg" "$tree/install" >/dev/null
[ -x "$xdg/qxsupporttool/qxsupporttool" ] && [ -f "$xdg/applications/$id.desktop" ] ||
  fail "XDG_DATA_HOME not followed"
[ "$(readlink -f "$home/.local/bin/qxsupporttool")" = "$xdg/qxsupporttool/qxsupporttool" ] ||
  fail "the command does not lead to the tool under XDG_DATA_HOME"
HOME="$home" XDG_DATA_HOME="$xdg" "$xdg/qxsupporttool/uninstall" >/dev/null
[ -z "$(find "$xdg" -mindepth 1 2>/dev/null)" ] || fail "uninstall left files under XDG_DATA_HOME"
[ "$before" = "$(snapshot "$home")" ] || fail "uninstall with XDG_DATA_HOME changed HOME"

# A command of another program's at the tool's name is not overwritten.
echo "#!/bin/sh" >"$home/.local/bin/qxsupporttool"
if as_user "$tree/install" >/dev/null 2>&1; then fail "install overwrote another program's command"; fi
grep -q "^#!/bin/sh" "$home/.local/bin/qxsupporttool" || fail "another program's command was changed"
echo "install test: passed"
