#!/usr/bin/env bash
# Builds the Debian package of velmora into build/ (velmora_<version>_<arch>.deb) and checks it
# with lintian when that is installed. Install it with: sudo apt-get install ./build/velmora_*.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" >&2
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" >&2
cd "$here/build"
rm -f velmora_*.deb
cpack -G DEB >&2
deb=$(ls velmora_*.deb)
if command -v lintian >/dev/null; then
  # Errors fail the build; warnings are shown.
  lintian --fail-on error --suppress-tags-from-file "$here/packaging/lintian-suppressed" "$deb" >&2
fi
echo "$here/build/$deb"
