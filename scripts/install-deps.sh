#!/usr/bin/env bash
# Installs every Debian package needed to build, run, test and package Quillo-AI
# (dpkg-dev gives cpack the dpkg-shlibdeps that finds the package's library dependencies;
# clang-format is for the test that checks the sources keep the project's format;
# fonts-material-design-icons-iconfont is the icon set, built into the application at build time;
# qt6-shadertools-dev compiles the shaders of the round avatars at build time;
# dbus-daemon gives the notification tests a session bus of their own).
# Safe to run again: packages already present are skipped, the index is refreshed once.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build pkg-config clang-format
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qtquick-templates
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qttest qml6-module-qt-labs-platform qml6-module-qtquick-shapes
  qml6-module-qt-labs-folderlistmodel qml6-module-qt-labs-qmlmodels
  qt6-image-formats-plugins qt6-svg-dev qt6-l10n-tools libqt6svg6
  qcoro-qt6-dev nlohmann-json3-dev libzip-dev zipcmp zipmerge ziptool
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libmd4c-dev libmd4c-html0-dev fonts-noto-cjk fonts-material-design-icons-iconfont
  libsqlite3-dev libsodium-dev libqt6sql6-sqlite libqt6sql6-psql postgresql
  xvfb xauth fiu-utils libfiu-dev strace libgl1-mesa-dri
  dbus-daemon qt6-shadertools-dev
  qt6-translations-l10n
  dpkg-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
