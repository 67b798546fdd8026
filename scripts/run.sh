#!/usr/bin/env bash
# Installs what is needed, builds, and starts velk_converter.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
VELK_BUILD_DIR="$ROOT/build" "$ROOT/scripts/build.sh"
exec "$ROOT/build/velk_converter" "$@"
