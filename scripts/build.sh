#!/usr/bin/env bash
# build.sh CONFIG [TARGET...]: configures (once) and builds one configuration.
#   release  -> build/release (optimised, with debug info)
#   asan     -> build/asan    (AddressSanitizer + UndefinedBehaviorSanitizer)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
config=$1
shift
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DVANTEL_SANITIZE=ON) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
dir="$root/build/$config"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >&2
fi
# Quiet when there is nothing to do, so ./run adds no noise.
set +e
ninja -C "$dir" --quiet "$@" 2>&1 | grep -v '^ninja: no work to do\.$' >&2
status=${PIPESTATUS[0]}
set -e
exit "$status"
