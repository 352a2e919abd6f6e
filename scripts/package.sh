#!/usr/bin/env bash
# Installs what is missing, builds a Release of the application in build-package/ and makes the
# Debian package there (build-package/quillo-ai_<version>_<arch>.deb). Install it with
# `apt install ./build-package/quillo-ai_*.deb`, which also brings its dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The package holds the application only: no tests, no benchmarks.
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLO_BUILD_TESTS=OFF
cmake --build build-package -j"$(nproc)" --target quillo
(cd build-package && cpack -G DEB)
ls -1 build-package/*.deb
