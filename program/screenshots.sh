#!/usr/bin/env bash
# Takes screenshots of the desktop program under a virtual X server with a
# window manager (openbox), driven like a user would (xdotool), in three
# looks: scale 1.0 on a 1024x600 screen, scale 1.5 on a 1280x800 screen, and
# dark colours. Each look shows the main window idle, running, failed and
# stopped, every dialog (profile, schedule, what a backup stores, open
# backups, restore with its item tree, versions, folder, help), a
# confirmation, an error box, the question on closing during a run, and the
# About page (docs/screenshots.md lists the files).
# Everything runs in a private HOME; nothing of the real profiles is touched.
#
#   program/screenshots.sh [output folder]     (default: build/screenshots)
#
# Needs a built program and command line (build/bin/tarnwell, tarnwell-cli)
# and installs the packages of `scripts/setup.sh screenshots` (xvfb, xauth,
# imagemagick, xdotool, the window manager openbox).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)"
program="$build/bin/tarnwell"
cli="$build/bin/tarnwell-cli"
for tool in "$program" "$cli"; do
  [ -x "$tool" ] || { echo "no $tool: build it first" >&2; exit 1; }
done

# One look: its name, the screen size, the scale factor, the colour scheme.
if [ "${TARNWELL_SHOTS_INNER:-}" != 1 ]; then
  bash "$root/scripts/setup.sh" screenshots
  for look in "scale-1.0 1024x600 1 light" "scale-1.5 1280x800 1.5 light" "dark 1280x800 1 dark"; do
    set -- $look
    echo "$1:"
    env TARNWELL_SHOTS_INNER=1 xvfb-run -a -s "-screen 0 ${2}x24" bash "$0" "$out/$1" "$3" "$4"
  done
  exit 0
fi

out="$(mkdir -p "$1" && cd "$1" && pwd)"
scale="$2"
scheme="$3"
work="$(mktemp -d /tmp/tarnwell-shots-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  chmod -R u+w "$work" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
if [ "$scheme" = dark ]; then printf '[Misc]\nColorScheme=dark\n' > "$XDG_CONFIG_HOME/tarnwell.conf"; fi

openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# Sample data and profiles: two backups of Documents, a profile whose
# source is gone (its backup fails), and one large enough to be stopped.
data="$work/data"
mkdir -p "$data/Documents/letters" "$data/Documents/reports" "$data/Photos" "$data/Media"
for i in 1 2 3 4 5; do printf 'Letter %s\nDear reader,\n' "$i" > "$data/Documents/letters/letter-$i.txt"; done
seq 1 20000 > "$data/Documents/reports/numbers.csv"
head -c 2M /dev/urandom > "$data/Photos/holiday.jpg"
for i in $(seq 1 8); do head -c "${TARNWELL_SHOTS_MB:-40}M" /dev/urandom > "$data/Media/clip-$i.bin"; done
mkdir -p "$work/backups/photos" "$work/backups/media"
q() { "$cli" --quiet "$@" > /dev/null; }
q save Documents --method incremental --source "$data/Documents" --dest "$work/backups"
q backup Documents
echo "one more line" >> "$data/Documents/letters/letter-1.txt"
sleep 1  # two time points a second apart
q backup Documents
q save Photos --method full --source "$data/Photos" --dest "$work/backups/photos"
q save Broken --method full --source "$data/Gone" --dest "$work/backups"
q save Media --method full --source "$data/Media" --dest "$work/backups/media" --level max

shot() { sleep 0.5; import -window root "$out/$1.png"; echo "  $out/$1.png"; }
keys() { xdotool key --delay 80 "$@"; sleep 0.4; }
# Waits (at most ${2:-30} seconds) for a shown window whose title is the
# text; prints its id, or fails.
window() {
  local id tries=$(( ${2:-30} * 5 ))
  while [ "$tries" -gt 0 ]; do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
    tries=$((tries - 1))
  done
  echo "no window \"$1\" appeared" >&2
  return 1
}
focus() { xdotool windowactivate --sync "$1" 2> /dev/null || xdotool windowfocus --sync "$1"; sleep 0.3; }
# Selects a profile by typing its name into the list.
select_profile() {
  focus "$main"
  keys alt+p
  xdotool type --delay 40 "$1"
  sleep 0.4
}
# Closes the box with the given caption with its default button.
answer() { focus "$(window "$1" "${2:-30}")"; keys "${3:-Return}"; }

QT_SCALE_FACTOR="$scale" "$program" > "$work/program.log" 2>&1 &
pids+=($!)
main="$(window "Halvorn Backup")"
sleep 1

select_profile Documents
shot 01-main-idle

# A backup that runs, then is stopped.
select_profile Media
keys ctrl+b
sleep 2
shot 02-main-running
keys ctrl+b  # the second press stops it
window "Information" 60 > /dev/null
shot 03-stopped-box
answer "Information"
shot 04-main-stopped

# A backup that fails: the error box, then the result.
select_profile Broken
keys ctrl+b
window "Error" 60 > /dev/null
shot 05-error-box
answer "Error"
answer "Error"
shot 06-main-failed

# Closing during a run asks; "Keep Running" goes on, then it is stopped.
select_profile Media
keys ctrl+b
sleep 1.5
keys ctrl+q
window "Confirm" > /dev/null
shot 07-close-during-run
answer "Confirm" 30 Escape
keys ctrl+b
answer "Information" 60

# The profile dialog: creating (with a name that is taken), modifying.
focus "$main"
keys ctrl+n
dialog="$(window "Create Backup Profile")"
focus "$dialog"
xdotool type --delay 40 "Photos"
shot 08-profile-dialog-create
keys Escape
select_profile Documents
keys alt+m
focus "$(window "Modify Backup Profile")"
shot 09-profile-dialog-modify
keys Escape

# A profile's schedule, what its backup would store, and opening backups
# in a folder (File menu).
select_profile Documents
keys alt+o s
sleep 2
shot 09a-schedule-dialog
keys Escape
select_profile Documents
keys alt+o w
sleep 1
shot 09b-what-a-backup-stores
keys Escape
focus "$main"
keys ctrl+o
sleep 1.5
shot 09c-open-backups
# The backups of Documents again: the name is taken, so the program asks
# for another one.
xdotool type --delay 20 "$work/backups"
keys Return
sleep 1
if window "Confirm" 10 > /dev/null; then
  shot 09d-open-backups-name-taken
  answer "Confirm" 30 Escape
fi

# The restore dialog with its item tree opened, and the versions of one file.
select_profile Documents
keys ctrl+r
restore="$(window "Restore Options")"
focus "$restore"
keys alt+r
xdotool type --delay 20 "$work/restored"
keys alt+i Home Right Down Right Down
shot 10-restore-dialog
keys alt+v
if versions="$(window "Versions" 10)"; then
  shot 10a-versions
  focus "$versions"
  keys Escape
fi
focus "$restore"
keys Escape

# A confirmation: removing a profile.
select_profile Photos
keys alt+r
window "Confirm" > /dev/null
shot 11-remove-confirmation
answer "Confirm" 30 Escape

# The folder dialog (from the profile dialog's "...").
focus "$main"
keys ctrl+n
dialog="$(window "Create Backup Profile")"
focus "$dialog"
keys alt+t Tab space
focus "$(window "Select Directory")"
shot 12-folder-dialog
keys Escape
focus "$dialog"
keys Escape

# Help: the desktop has no program for HTML here, so the program's own window.
focus "$main"
keys F1
if help="$(window "Help" 10)"; then
  shot 13-help
  focus "$help"
  keys Escape
fi

focus "$main"
keys alt+a
shot 14-about
