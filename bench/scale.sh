#!/usr/bin/env bash
# The scale case: tarnwell-cli against restic on 100,000 and 1,000,000 small
# files (and, with --large 10G, a few large files). Slow; never part of the
# test suite. Options: see bench/scale.py --help.
bash "$(dirname "$0")/../scripts/setup.sh" bench || exit
exec python3 "$(dirname "$0")/scale.py" "$@"
