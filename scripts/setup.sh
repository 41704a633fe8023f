#!/usr/bin/env bash
# Installs the Debian packages Tarnwell needs, by purpose:
#
#   scripts/setup.sh [GROUP...]     (no group: all of them)
#
#   build        building and running the programs (scripts/run.sh; rclone
#                carries the offsite copy, and serves SFTP to its tests)
#   test         the test suite, with the packages of build and bench
#                (the suite runs the benchmark on a tiny corpus)
#   bench        the benchmark's peers (bench/run.sh)
#   screenshots  the virtual X server and tools of program/screenshots.sh
#
# Safe to run again: packages already present are left as they are.
set -euo pipefail

declare -A groups=(
  [build]="build-essential cmake pkg-config ninja-build
           zlib1g-dev libdeflate-dev libcrypto++-dev libcli11-dev nlohmann-json3-dev
           systemd libglib2.0-bin rclone
           qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
           librsvg2-bin"
  [test]="libgtest-dev libgmock-dev libbenchmark-dev python3 binutils
          desktop-file-utils appstream groff-base bash-completion
          dpkg-dev file dbus-daemon dbus-bin"
  [bench]="pigz restic borgbackup time bc python3"
  [screenshots]="xvfb xauth imagemagick xdotool openbox"
)
[ $# -gt 0 ] || set -- build test bench screenshots
wanted=()
for group in "$@"; do
  [ "$group" = test ] && wanted+=(${groups[build]} ${groups[bench]})
  [ -n "${groups[$group]:-}" ] || { echo "setup.sh: unknown group $group" >&2; exit 2; }
  wanted+=(${groups[$group]})
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
