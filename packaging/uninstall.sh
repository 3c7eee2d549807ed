#!/usr/bin/env bash
# Removes the QX update and support tool that install put in place for the current user:
# every file and folder listed in the program folder's ".installed", and nothing else. The
# user's settings and update history ("Setting.ini", "FileList.dat", "SoftList.dat" and what
# else the tool wrote in its folder) stay unless --purge asks to remove them too.
set -euo pipefail

purge=0
case "${1:-}" in
  --purge) purge=1 ;;
  -h | --help) echo "usage: $0 [--purge]   (--purge also removes the settings and the update history)"; exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--purge]" >&2; exit 2 ;;
esac

[ -n "${HOME:-}" ] || { echo "uninstall: HOME is not set" >&2; exit 1; }
data_home="${XDG_DATA_HOME:-}"
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
program="$data_home/qxsupporttool"
manifest="$program/.installed"

for exe in /proc/[0-9]*/exe; do
  case "$(readlink "$exe" 2>/dev/null)" in
    "$program/"*)
      echo "uninstall: QXアップデート＆サポートツールが実行中です。終了してから、もう一度実行してください。" >&2
      echo "uninstall: the tool is running ($program); close it and run this again" >&2
      exit 1 ;;
  esac
done

if [ ! -f "$manifest" ]; then
  if [ "$purge" = 1 ] && [ -d "$program" ]; then
    rm -rf -- "$program"
    echo "removed the settings and the update history: $program"
    exit 0
  fi
  echo "uninstall: the tool is not installed for this user (no $manifest)" >&2
  exit 1
fi

files=()
folders=()
while IFS= read -r line; do
  case "$line" in
    "f "*) files+=("${line:2}") ;;
    "d "*) folders+=("${line:2}") ;;
  esac
done <"$manifest"

# Only what install put there: a file is removed when it is still where it was installed.
for file in "${files[@]}"; do
  case "$file" in
    "$program"/* | "$data_home"/* | "$HOME/.local/bin/"*) rm -f -- "$file" ;;
  esac
done
rm -f -- "$manifest"
if [ "$purge" = 1 ]; then
  rm -rf -- "$program"
fi
# The folders install made, deepest first, when nothing else lives in them.
for ((i = ${#folders[@]} - 1; i >= 0; i--)); do
  rmdir -- "${folders[i]}" 2>/dev/null || true
done

echo "QXアップデート＆サポートツールを削除しました。"
echo "removed the tool (programs, command, menu entry, icon, metainfo)"
if [ -d "$program" ]; then
  echo "設定とアップデート履歴は次のフォルダに残しています: $program"
  echo "kept the settings and the update history in: $program"
  echo "  (Setting.ini, FileList.dat, SoftList.dat; to remove them too: uninstall --purge)"
elif [ "$purge" = 1 ]; then
  echo "removed the settings and the update history: $program"
fi
