#!/usr/bin/env bash
# setup.sh [--tests]: everything a fresh machine needs before the build:
# Debian packages, then the pinned grammar sources; with --tests also the
# pinned tools the tests drive. Idempotent; writes only to stderr, since
# ./run's stdout is the backend's protocol stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec 1>&2
"$root/scripts/install-packages.sh"
"$root/scripts/fetch-npm.sh" grammars.lock
if [ "${1:-}" = --tests ]; then
  "$root/scripts/install-packages.sh" debian-test-packages.txt
  "$root/scripts/fetch-npm.sh" test-tools.lock
  # The one step of the validator's own install script, which is not run.
  chmod u+x "$root/third_party/npm/sarif-multitool-linux/Sarif.Multitool"
fi
