#!/usr/bin/env bash
# Starts the desktop program under a virtual X server, drives it like a user
# (xdotool) and takes screenshots of the whole screen (ImageMagick's import):
# the main window idle and during a backup, the profile dialog, the restore
# dialog and the About page. Everything runs in a private HOME; nothing of
# the real profiles or settings is touched.
#
#   program/screenshots.sh [output folder]     (default: build/screenshots)
#
# Needs a built program (build/bin/tarnwell); installs the packages of
# `scripts/setup.sh screenshots` (xvfb, xauth, imagemagick, xdotool).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)"
program="$build/bin/tarnwell"
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }

# Re-run inside a virtual X server (its packages installed when missing).
if [ "${TARNWELL_SHOTS_INNER:-}" != 1 ]; then
  bash "$root/scripts/setup.sh" screenshots
  exec env TARNWELL_SHOTS_INNER=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$out"
fi

work="$(mktemp -d /tmp/tarnwell-shots-XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$work/backups" "$work/restored"

# Sample data: a few documents, and enough incompressible data that the
# backup runs long enough to be photographed.
docs="$work/data/Documents"
mkdir -p "$docs/letters" "$docs/reports/2024" "$work/data/Photos"
for i in 1 2 3 4 5; do printf 'Letter %s\nDear reader,\n' "$i" > "$docs/letters/letter-$i.txt"; done
seq 1 20000 > "$docs/reports/2024/numbers.csv"
mkdir -p "$docs/media"
for i in $(seq 1 12); do
  head -c "$(( ${TARNWELL_SHOTS_MB:-300} / 12 + 1 ))M" /dev/urandom > "$docs/media/clip-$i.bin"
done
head -c 2M /dev/urandom > "$work/data/Photos/holiday.jpg"

shot() { sleep 0.4; import -window root "$out/$1.png"; echo "  $out/$1.png"; }
keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
typed() { xdotool type --delay 15 "$1"; sleep 0.2; }
# Waits (at most ${2:-60} seconds) for a shown window whose title contains the
# text; prints its id, or fails.
window() {
  local id tries=$(( ${2:-60} * 5 ))
  while [ "$tries" -gt 0 ]; do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
    tries=$((tries - 1))
  done
  echo "no window \"$1\" appeared" >&2
  return 1
}
# Clicks at a point of the main window (x, y relative to its top-left corner).
click() {
  xdotool mousemove "$((main_x + $1))" "$((main_y + $2))" click 1
  sleep 0.3
}
# Waits for a message box (by its caption) and closes it with OK.
dismiss_box() {
  local box
  box="$(window "$1" "${2:-60}")" || return 1
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  keys Return
}

# Creates a profile through the profile dialog, keyboard only.
create_profile() {  # name source destination
  click 830 122  # "Create Profile"
  local dialog
  dialog="$(window "Create Backup Profile")"
  xdotool windowfocus --sync "$dialog"
  typed "$1"
  keys alt+d  # "Add Directory": the folder browser
  xdotool windowfocus --sync "$(window "Select directory to be backuped")"
  typed "$2"
  keys Return
  xdotool windowfocus --sync "$dialog"
  keys Tab Tab Tab Tab Tab Tab Tab  # from the name to "Backup to Directory"
  typed "$3"
  if [ "${4:-}" = shoot ]; then shot 3-profile-dialog; fi
  keys Return  # OK
  dismiss_box "Information"
}

echo "screenshots:"
"$program" > "$work/program.log" 2>&1 &
pid=$!
main="$(window "Halvorn Backup")"
xdotool windowfocus --sync "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y
sleep 0.5

create_profile Documents "$docs" "$work/backups" shoot
create_profile Photos "$work/data/Photos" "$work/backups"
click 60 122  # select "Documents"
shot 1-main-idle

click 82 347  # "Start Backup"
sleep 3
shot 2-main-during-backup
window "Information" 180 >/dev/null  # the result (a failure shows the engine's text first)
shot 2c-backup-result
dismiss_box "Information" 5
dismiss_box "Information" 2 2>/dev/null || true
shot 2b-main-after-backup

click 219 347  # "Start Restore"
if restore="$(window "Restore Options" 10)"; then
  xdotool windowfocus --sync "$restore"
  eval "$(xdotool getwindowgeometry --shell "$restore")"
  xdotool mousemove "$((X + 60))" "$((Y + 50))" click 1  # the first time point
  sleep 0.3
  keys Tab
  typed "$work/restored"
  shot 4-restore-dialog
  keys Return
  dismiss_box "Information" 180
  dismiss_box "Information" 2 2>/dev/null || true
else
  echo "no time point to restore (did the backup fail?)" >&2
  dismiss_box "Error" 5 || true
fi

click 847 55  # the "About" tab
shot 5-about
echo "restored files:"
find "$work/restored" -type f | sed "s|$work/||" | head
