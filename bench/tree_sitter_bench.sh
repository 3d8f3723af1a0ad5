#!/usr/bin/env bash
# Runs the tree-sitter extraction benchmark on the largest source trees this
# machine has for each language. Real trees come from Debian packages when
# installed (golang-1.19-src, libruby3.1, node-typescript, openjdk-17-source:
# install them by hand, they are not build dependencies), from npm's own
# JavaScript and from the C/C++ headers; Kotlin, C# and Scala have no source
# package, so a generated corpus of typical class-heavy code stands in.
# Usage: bench/tree_sitter_bench.sh [--max-mb N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release vantel_tree_sitter_bench -j2
corpora="$root/build/bench-corpora"
mkdir -p "$corpora"

args=()
add() { # language path
  if [ -e "$2" ]; then args+=("$1=$2"); else echo "no $1 corpus at $2" >&2; fi
}
java_zip=/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip
if [ -f "$java_zip" ] && [ ! -d "$corpora/java" ]; then
  unzip -q "$java_zip" 'java.base/*' -d "$corpora/java"
fi
add java "$corpora/java"
add typescript /usr/share/nodejs/typescript/lib
add javascript /usr/lib/node_modules/npm
add cpp /usr/include
add go /usr/share/go-1.19/src
add ruby /usr/lib/ruby/3.1.0
python3 "$root/bench/generate_corpus.py" "$corpora/generated"
add kotlin "$corpora/generated/kotlin"
add csharp "$corpora/generated/csharp"
add scala "$corpora/generated/scala"

"$root/build/release/vantel_tree_sitter_bench" "$@" "${args[@]}"
