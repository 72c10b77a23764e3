#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and quick when all is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config python3 curl
  clang libfuzzer-14-dev libclang-rt-14-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libsdl2-dev zlib1g-dev liblzma-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine time strace ffmpegthumbnailer xdg-utils
  xvfb xauth imagemagick xdotool xclip dbus-daemon fonts-dejavu-core fonts-liberation2
  dpkg-dev fakeroot lintian desktop-file-utils appstream man-db
  yt-dlp
  chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq || echo "install-deps: apt-get update failed, trying with the cached lists" >&2
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
