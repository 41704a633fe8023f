#!/usr/bin/env bash
# Benchmarks tarnwell-cli against tar|gzip, tar|pigz, restic and borg.
# Options: see bench/run.py --help.
exec python3 "$(dirname "$0")/run.py" "$@"
