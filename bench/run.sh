#!/usr/bin/env bash
# Benchmarks tarnwell-cli against tar|gzip, tar|pigz, restic and borg
# (installed here when missing). Options: see bench/run.py --help.
bash "$(dirname "$0")/../scripts/setup.sh" bench || exit
exec python3 "$(dirname "$0")/run.py" "$@"
