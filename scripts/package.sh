#!/usr/bin/env bash
# Installs what is missing, builds a Release of the application and the server in build-package/
# and makes their Debian packages there (build-package/quillo-ai_<version>_<arch>.deb and
# build-package/quillo-server_<version>_<arch>.deb). Install one with
# `apt install ./build-package/quillo-server_*.deb`, which also brings its dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The packages hold the programs only: no tests, no benchmarks.
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLO_BUILD_TESTS=OFF
cmake --build build-package -j"$(nproc)" --target quillo quillo-server
(cd build-package && cpack -G DEB)
ls -1 build-package/*.deb
