#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts velmora, or velmora-cli with --cli.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps.sh" >&2
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" >&2
program=velmora
if [[ "${1:-}" == "--cli" ]]; then
  program=velmora-cli
  shift
fi
if [[ ! -x "$here/build/bin/$program" ]]; then
  echo "run.sh: $program is not built yet; try ./run.sh --cli" >&2
  exit 2
fi
exec "$here/build/bin/$program" "$@"
