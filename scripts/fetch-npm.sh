#!/usr/bin/env bash
# fetch-npm.sh LOCK: fetches the npm packages pinned in LOCK (deps/grammars.lock:
# the tree-sitter runtime and grammar sources; deps/test-tools.lock: the
# clients the tests drive) into third_party/npm/<name>/ (git-ignored). Each
# tarball is checked against its pinned sha512 before it is unpacked; no
# package scripts run and nothing is compiled here. Already-present packages
# whose stamp matches the lock are left alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest_root="$root/third_party/npm"
mkdir -p "$dest_root"
while read -r name version integrity; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  dir="$dest_root/${name##*/}"
  stamp="$dir/.vantel-integrity"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$integrity" ]; then continue; fi
  echo "fetching $name@$version" >&2
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --ignore-scripts --silent "$name@$version" >/dev/null)
  tarball=$(ls "$tmp"/*.tgz)
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    echo "integrity mismatch for $name@$version: expected $integrity, got $actual" >&2
    exit 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  tar -xzf "$tarball" -C "$dir" --strip-components=1 --no-same-owner
  echo "$integrity" > "$stamp"
  rm -rf "$tmp"
  trap - EXIT
done < "$root/deps/${1:?usage: fetch-npm.sh LOCK-FILE-NAME}"
