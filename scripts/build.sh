#!/usr/bin/env bash
# Configures and builds velk_converter into build/ (or $VELK_BUILD_DIR).
# Extra arguments go to CMake's configure step, e.g. -DVELK_RESOURCE_KEY=...
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VELK_BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@"
cmake --build "$BUILD"
