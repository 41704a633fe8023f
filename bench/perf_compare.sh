#!/bin/bash
# Times whole engine runs against the peers in the same run, several
# repetitions interleaved, and prints medians and ratios.
#
#   perf_compare.sh CORPUS REPS LABEL=DRIVER [LABEL=DRIVER...]
#
# DRIVER is a perf_driver binary (bench/perf_driver.cpp); giving two (say the
# engine before and after a change) measures both under the same load.
# CORPUS is a folder; when it does not exist it is made from this machine's
# files: /usr/include (many small text files), shared libraries of 1 to 20 MB
# (about 150 MB of medium binaries), one library above 64 MiB and 24 MB of
# incompressible bytes (fixed seed).
set -euo pipefail

bash "$(dirname "$0")/../scripts/setup.sh" bench
corpus=$1
reps=$2
shift 2
work=${PERF_WORK:-/tmp/tarnwell-perf}
export RESTIC_PASSWORD=perf-compare

make_corpus() {
  mkdir -p "$corpus/text" "$corpus/binaries" "$corpus/large"
  cp -r /usr/include "$corpus/text/"
  local total=0
  while read -r size file; do
    [ $total -gt $((150 * 1024 * 1024)) ] && break
    cp "$file" "$corpus/binaries/"
    total=$((total + size))
  done < <(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +1M -size -20M \
             -printf '%s %p\n' | sort -k2)
  local big
  big=$(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +70M -printf '%s %p\n' | sort -n | head -1 | cut -d' ' -f2)
  [ -n "$big" ] && cp "$big" "$corpus/large/"
  python3 -c "import random,sys; r=random.Random(7); sys.stdout.buffer.write(r.randbytes(24*1024*1024))" \
    > "$corpus/large/noise.bin"
}

[ -d "$corpus" ] || make_corpus
corpus=$(realpath "$corpus")
echo "corpus: $(du -sb "$corpus" | cut -f1) bytes, $(find "$corpus" | wc -l) items"
tar cf - -C "$(dirname "$corpus")" "$(basename "$corpus")" > /dev/null  # into the page cache

declare -A times
record() { times[$1]+="$2 "; }
now() { date +%s.%N; }
timed() {  # timed KEY command...
  local start end
  start=$(now)
  "${@:2}"
  end=$(now)
  record "$1" "$(echo "$end - $start" | bc)"
}

gzip_size=0
stored_size() {  # bytes of stored streams of a full set: its tableOffset
  python3 -c "import struct,sys; d=open(sys.argv[1],'rb'); d.seek(-2097,2); print(struct.unpack('<Q', d.read(8))[0])" "$1"
}

for ((rep = 1; rep <= reps; rep++)); do
  echo "repetition $rep" >&2
  rm -rf "$work"; mkdir -p "$work"
  parent=$(dirname "$corpus"); base=$(basename "$corpus")
  timed "tar|gzip -6" bash -c "tar cf - -C '$parent' '$base' | gzip -6 > '$work/c.tgz'"
  gzip_size=$(stat -c %s "$work/c.tgz")
  timed "tar|pigz -6 -p 2" bash -c "tar cf - -C '$parent' '$base' | pigz -6 -p 2 > '$work/c.tgz'"
  mkdir -p "$work/tx"; timed "tar -xzf" tar -xzf "$work/c.tgz" -C "$work/tx"; rm -rf "$work/tx" "$work/c.tgz"

  restic init -q --repo "$work/restic" > /dev/null
  timed "restic backup" restic backup -q --repo "$work/restic" "$corpus"
  timed "restic backup (unchanged)" restic backup -q --repo "$work/restic" "$corpus"
  mkdir -p "$work/rr"
  timed "restic restore" restic restore -q latest --repo "$work/restic" --target "$work/rr"
  rm -rf "$work/rr" "$work/restic"

  for pair in "$@"; do
    label=${pair%%=*}; driver=${pair#*=}
    home="$work/home-$label"; dest="$work/sets-$label"
    mkdir -p "$home" "$dest"
    export XDG_DATA_HOME=$home
    for method in 0 1 2; do
      "$driver" save "p$method" "$method" -1 "$dest" "$corpus"
    done
    timed "$label full backup" "$driver" backup p0
    set=$(ls "$dest"/p0_full_*.twa)
    record "$label stored/gzip" "$(echo "scale=4; $(stored_size "$set") / $gzip_size" | bc)"
    "$driver" backup p1; "$driver" backup p2   # the first run of each is a full one
    timed "$label incremental (unchanged)" "$driver" backup p1
    timed "$label differential (unchanged)" "$driver" backup p2
    mkdir -p "$work/out-$label"
    timed "$label full restore" "$driver" restore p0 latest "$work/out-$label"
    if [ "$rep" = 1 ]; then
      diff -r --no-dereference "$corpus" "$work/out-$label/$base" > /dev/null || echo "RESTORE DIFFERS ($label)" >&2
    fi
    chmod -R u+w "$dest" "$work/out-$label"; rm -rf "$dest" "$work/out-$label" "$home"
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
declare -A med
for key in "${!times[@]}"; do med[$key]=$(echo "${times[$key]}" | median); done

echo
echo "| run | median s (or ratio) | all repetitions |"
echo "|---|---|---|"
for key in $(printf '%s\n' "${!times[@]}" | sort | tr ' ' '\001'); do
  key=${key//$'\001'/ }
  echo "| $key | ${med[$key]} | ${times[$key]}|"
done
echo
for pair in "$@"; do
  label=${pair%%=*}
  ratio() { echo "scale=2; ${med[$1]} / ${med[$2]}" | bc; }
  echo "$label: full ÷ pigz $(ratio "$label full backup" "tar|pigz -6 -p 2"), full ÷ gzip $(ratio "$label full backup" "tar|gzip -6"), full ÷ restic $(ratio "$label full backup" "restic backup"), inc ÷ restic-unchanged $(ratio "$label incremental (unchanged)" "restic backup (unchanged)"), diff ÷ restic-unchanged $(ratio "$label differential (unchanged)" "restic backup (unchanged)"), restore ÷ restic $(ratio "$label full restore" "restic restore"), stored ÷ gzip ${med[$label stored/gzip]}"
done
