#!/usr/bin/env bash
# Makes the .deb of the build with CPack, for the packaging tests.
#   build_deb.sh BUILD_DIR DEB_DIR
set -euo pipefail
build=$(realpath "$1")
rm -rf "$2"
mkdir -p "$2"
cd "$2"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$PWD" >cpack.log 2>&1 || { cat cpack.log; exit 1; }
ls "$PWD"/brivon_0.1.0_*.deb
