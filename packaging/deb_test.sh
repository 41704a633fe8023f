#!/usr/bin/env bash
# The Debian package on this machine: built with cpack, installed with
# `apt-get install ./tarnwell_*.deb`, run from /usr/bin (version, a backup
# and a restore of a small tree under a private HOME), then removed with
# `apt-get remove`; nothing of it may be left, and the machine's package set
# ends as it began.
#
#   deb_test.sh BUILD_DIR VERSION
#
# Needs root (CI runs as root); exits 77 (skipped) otherwise, and when a
# tarnwell package is installed already (the test would replace it). Runs of
# several build folders at once wait for each other.
set -euo pipefail
build=$1
version=$2
skip() { echo "deb_test: SKIPPED: $*"; exit 77; }
fail() { echo "deb_test: FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (CI runs this test as root)"
exec 9>/run/lock/tarnwell-deb-test.lock
flock -w 600 9 || fail "another run of this test holds the lock for ten minutes"
if dpkg-query -W -f='${Status}' tarnwell 2>/dev/null | grep -q 'ok installed'; then
  skip "a tarnwell package is installed already; this test would replace it"
fi

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -qq -o DPkg::Lock::Timeout=300)
work=$(mktemp -d /tmp/tarnwell-deb-XXXXXX)
packages() { dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' | grep ' ok installed$' | sort; }
packages > "$work/before"
cleanup() {
  if dpkg-query -W -f='${Status}' tarnwell 2>/dev/null | grep -q 'ok installed'; then
    "${apt[@]}" remove tarnwell > /dev/null || true
  fi
  # Whatever the package pulled in goes again.
  packages > "$work/after-cleanup"
  added=$(comm -13 "$work/before" "$work/after-cleanup" | cut -d' ' -f1)
  [ -z "$added" ] || "${apt[@]}" purge $added > /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Build.
SECONDS=0
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work/package"/tarnwell_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one tarnwell_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes, built in ${SECONDS} s)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), want $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for library in libc6 libstdc++6 libqt6widgets6 libcrypto++8 libdeflate0; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library (dpkg-shlibdeps not applied?)"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "recommends: $recommends"
for tool in rclone systemd libglib2.0-bin; do
  [[ ", $recommends," == *", $tool,"* ]] || fail "Recommends lacks $tool (a tool tarnwell-cli drives)"
done
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"

# Install.
(cd "$work/package" && "${apt[@]}" install "./$(basename "$deb")") > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }

echo "installed in ${SECONDS} s"

# Run, from /usr/bin, with nothing of the build folder around.
home="$work/home"
mkdir -p "$home" "$work/data/sub" "$work/sets"
run() { env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"; }
[ "$(command -v tarnwell-cli)" = /usr/bin/tarnwell-cli ] || fail "tarnwell-cli not on the PATH as /usr/bin/tarnwell-cli"
[ "$(run tarnwell-cli --version)" = "tarnwell-cli $version" ] || fail "tarnwell-cli --version: $(run tarnwell-cli --version)"
[ "$(run tarnwell --version)" = "tarnwell $version" ] || fail "tarnwell --version: $(run tarnwell --version)"
for program in tarnwell-cli tarnwell; do
  engine=$(run ldd "/usr/bin/$program" | awk '/libpellum/ {print $3}')
  grep -qx "$(realpath "$engine")" "$work/contents" ||
    fail "$program loads the engine from ${engine:-nowhere}, not from the package"
done
seq 1 5000 > "$work/data/numbers.txt"
head -c 100000 /dev/urandom > "$work/data/sub/random.bin"
run tarnwell-cli --quiet save Deb --method incremental --source "$work/data" --dest "$work/sets" || fail "save"
run tarnwell-cli --quiet backup Deb || fail "backup"
run tarnwell-cli --quiet restore Deb --latest --to "$work/restored" || fail "restore"
diff -r "$work/data" "$work/restored/data" || fail "the restored tree differs"
echo "installed package: version, backup and restore OK"

# Remove.
"${apt[@]}" remove tarnwell > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove"; }
! dpkg-query -W -f='${Status}' tarnwell 2>/dev/null | grep -q 'ok installed' || fail "still installed"
left=()
while read -r path; do
  [ -e "$path" ] && [ ! -d "$path" ] && left+=("$path")
done < "$work/contents"
for folder in /usr/lib/*/tarnwell /usr/share/doc/tarnwell; do
  [ -e "$folder" ] && left+=("$folder")
done
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
packages > "$work/after"
added=$(comm -13 "$work/before" "$work/after" | cut -d' ' -f1 | tr '\n' ' ')
echo "removed cleanly${added:+ (dependencies it pulled in, purged now: $added)}"
