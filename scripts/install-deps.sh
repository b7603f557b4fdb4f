#!/usr/bin/env bash
# Installs the Debian packages the tool, its tests, its benchmarks, its packaging and its Windows
# build need, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config gettext
  qt6-base-dev libgl-dev libasio-dev nlohmann-json3-dev libsystemd-dev libssl-dev
  googletest libgtest-dev dbus-daemon python3-dbusmock at-spi2-core libatspi2.0-dev
  clang libclang-rt-dev
  iproute2 util-linux
  xvfb xauth imagemagick fonts-liberation2
  qt6-translations-l10n fonts-wqy-microhei
  dpkg-dev file lintian appstream desktop-file-utils shared-mime-info zip
  g++-mingw-w64-x86-64-posix wine64 fonts-wine xdotool locales fonts-wqy-microhei
  nsis icoutils librsvg2-bin osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine takes the Windows UI language from the locale it runs in, which glibc must have: the
# Windows checks run the window on a German and a Chinese Windows.
for locale in de_DE zh_CN; do
  locale -a 2>/dev/null | grep -qx "$locale.utf8" && continue
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
done
