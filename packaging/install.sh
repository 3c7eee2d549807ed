#!/usr/bin/env bash
# Installs the QX update and support tool for the current user, from the tree this script
# heads (the archive, or what scripts/install staged):
#   the program folder   ${XDG_DATA_HOME:-~/.local/share}/qxsupporttool/ (the programs, the
#                        uninstaller; the tool writes "Setting.ini" and its history there)
#   the command          ~/.local/bin/qxsupporttool
#   the desktop entry, the icon (hicolor theme) and the metainfo under the same data folder.
# Run again, it replaces the programs and keeps the settings and the history. Every file and
# folder it makes is listed in the program folder's ".installed", which the uninstaller reads.
set -euo pipefail

usage() { echo "usage: $0   (installs for the current user; no options)"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  "") ;;
  *) usage >&2; exit 2 ;;
esac

tree="$(cd "$(dirname "$0")" && pwd)"
[ -n "${HOME:-}" ] || { echo "install: HOME is not set" >&2; exit 1; }
data_home="${XDG_DATA_HOME:-}"
# A relative XDG_DATA_HOME is invalid and to be ignored.
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
bin="$HOME/.local/bin"
program="$data_home/qxsupporttool"
manifest="$program/.installed"
app_id="$(basename "$tree"/share/applications/*.desktop .desktop)"

for f in share/qxsupporttool/qxsupporttool share/qxsupporttool/AutoUpdate \
  share/qxsupporttool/libqxbrowser.so share/qxsupporttool/uninstall "share/applications/$app_id.desktop" \
  "share/icons/hicolor/scalable/apps/$app_id.svg" "share/metainfo/$app_id.metainfo.xml"; do
  [ -f "$tree/$f" ] || { echo "install: $tree/$f is missing; is this the tool's archive?" >&2; exit 1; }
done

# Replacing the programs under a running tool would leave it running the old ones.
for exe in /proc/[0-9]*/exe; do
  case "$(readlink "$exe" 2>/dev/null)" in
    "$program/qxsupporttool" | "$program/AutoUpdate")
      echo "install: QXアップデート＆サポートツールが実行中です。終了してから、もう一度インストールしてください。" >&2
      echo "install: the tool is running ($program); close it and install again" >&2
      exit 1 ;;
  esac
done

declare -A owned=()
entries=()
if [ -f "$manifest" ]; then
  while IFS= read -r line; do
    owned["${line:2}"]=1
    # The folders an earlier installation made stay on the list.
    [ "${line:0:1}" = d ] && entries+=("$line")
  done <"$manifest"
fi

# Makes a folder and its missing parents, listing those it made.
make_folder() {
  [ -d "$1" ] && return 0
  make_folder "$(dirname "$1")"
  mkdir "$1"
  [ -n "${owned[$1]:-}" ] || entries+=("d $1")
}

# Puts a file in place by renaming, so that a program being read is never overwritten.
place() {
  local source="$1" target="$2" mode="$3"
  make_folder "$(dirname "$target")"
  cp "$source" "$target.new"
  chmod "$mode" "$target.new"
  mv -f "$target.new" "$target"
  entries+=("f $target")
}

# A value of the desktop entry's Exec key naming one program: in double quotes with \ " ` $
# escaped inside them, then backslashes doubled as in every string value of the file and % doubled
# so that no part of it reads as a field code.
desktop_exec() {
  local v="$1"
  v="${v//\\/\\\\}"; v="${v//\"/\\\"}"; v="${v//\`/\\\`}"; v="${v//\$/\\\$}"
  v="\"$v\""
  v="${v//\\/\\\\}"
  printf '%s' "${v//%/%%}"
}
desktop_string() {
  local v="${1//\\/\\\\}"
  printf '%s' "$v"
}

# Another program's file at one of the tool's places is never overwritten; checked before
# anything is put in place, so that a refusal leaves nothing half installed.
command="$bin/qxsupporttool"
for target in "$program/qxsupporttool" "$program/AutoUpdate" "$program/libqxbrowser.so" \
  "$program/uninstall" \
  "$data_home/icons/hicolor/scalable/apps/$app_id.svg" "$data_home/metainfo/$app_id.metainfo.xml" \
  "$data_home/applications/$app_id.desktop" "$command"; do
  if { [ -e "$target" ] || [ -L "$target" ]; } && [ -z "${owned[$target]:-}" ]; then
    echo "install: $target exists and is not the tool's; move it away and install again" >&2
    exit 1
  fi
done

make_folder "$program"
place "$tree/share/qxsupporttool/qxsupporttool" "$program/qxsupporttool" 755
place "$tree/share/qxsupporttool/AutoUpdate" "$program/AutoUpdate" 755
# The browser engine's part, which the tool loads from its own folder.
place "$tree/share/qxsupporttool/libqxbrowser.so" "$program/libqxbrowser.so" 644
place "$tree/share/qxsupporttool/uninstall" "$program/uninstall" 755
place "$tree/share/icons/hicolor/scalable/apps/$app_id.svg" \
  "$data_home/icons/hicolor/scalable/apps/$app_id.svg" 644
place "$tree/share/metainfo/$app_id.metainfo.xml" "$data_home/metainfo/$app_id.metainfo.xml" 644

desktop="$(mktemp)"
trap 'rm -f "$desktop"' EXIT
sed -e "s|^Exec=.*|Exec=$(desktop_exec "$program/qxsupporttool" | sed 's/[|&\\]/\\&/g')|" \
  -e "s|^TryExec=.*|TryExec=$(desktop_string "$program/qxsupporttool" | sed 's/[|&\\]/\\&/g')|" \
  "$tree/share/applications/$app_id.desktop" >"$desktop"
place "$desktop" "$data_home/applications/$app_id.desktop" 644

# The command: a link to the program, so that the tool's own update reaches it too.
make_folder "$bin"
ln -sfn "$program/qxsupporttool" "$command"
entries+=("f $command")

# Settings the maker put into the archive, for a user who has none yet; then they are the user's.
if [ -f "$tree/share/qxsupporttool/Setting.ini" ] && [ ! -e "$program/Setting.ini" ]; then
  cp "$tree/share/qxsupporttool/Setting.ini" "$program/Setting.ini"
  chmod 600 "$program/Setting.ini"
fi

printf '%s\n' "${entries[@]}" | awk '!seen[$0]++' >"$manifest.new"
mv -f "$manifest.new" "$manifest"

echo "QXアップデート＆サポートツールをインストールしました: $program"
echo "installed: $program (the programs; Setting.ini and the history are kept here)"
echo "command:   $command"
echo "menu:      $data_home/applications/$app_id.desktop"
case ":$PATH:" in
  *":$bin:"*) ;;
  *) echo "note: $bin is not on PATH; start the tool from the menu, or as $command" ;;
esac
