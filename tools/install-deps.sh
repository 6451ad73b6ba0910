#!/usr/bin/env bash
# Installs the Debian 12 packages that rvplayer builds, runs and tests with.
# Idempotent: packages that are already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libsdl2-dev libgles-dev libegl-dev libgl1-mesa-dri mesa-utils
  libpango1.0-dev libcairo2-dev libgdk-pixbuf-2.0-dev librsvg2-common
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev libsecret-1-dev libcurl4-openssl-dev libssl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-liberation fonts-dejavu-core
  # platform/media: real Ogg Vorbis recordings for the duration tests (sound-theme-freedesktop)
  sound-theme-freedesktop
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools xdg-utils desktop-file-utils
  sox python3
  # Desktop media controls (MPRIS): the client the tests drive the player with.
  playerctl
  # Guard-page allocator: the decoder's picture conversions are run under it (decoder_guard_test)
  electric-fence
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
