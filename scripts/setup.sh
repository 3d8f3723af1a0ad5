#!/usr/bin/env bash
# Everything a fresh machine needs before the build: Debian packages, then
# the pinned grammar sources. Idempotent; writes only to stderr, since
# ./run's stdout is the backend's protocol stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec 1>&2
"$root/scripts/install-packages.sh"
"$root/scripts/fetch-grammars.sh"
