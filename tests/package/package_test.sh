#!/usr/bin/env bash
# Builds the Debian package from this build folder, installs it with apt-get, checks that the
# installed programs run, then purges it and checks that nothing it installed is left.
# Needs root (it installs into /usr); exits 77 (skipped) without it or when velmora is already
# installed on this machine, which the test must not disturb.
set -euo pipefail
build=$1
if [[ $(id -u) -ne 0 ]]; then echo "skipped: installing a package needs root"; exit 77; fi
# Two checkouts testing at once on one machine would install and purge under each other.
exec 9>/tmp/velmora-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "ok installed"; then
  echo "skipped: a velmora package is already installed here"; exit 77
fi
work=$(mktemp -d)
cleanup() {
  apt-get purge -y -qq velmora >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cd "$build"
rm -f velmora_*.deb
cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/cpack/velmora_*.deb)
lintian --fail-on error "$deb"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-download "$deb" >"$work/apt.log" 2>&1 \
  || apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
dpkg -L velmora >"$work/files"
for f in /usr/bin/velmora-cli /usr/lib/velmora/Plugin.dat /usr/lib/velmora/Plugin2.dat \
         /usr/lib/velmora/ErrorReport /usr/share/applications/velmora.desktop \
         /usr/share/man/man1/velmora-cli.1.gz; do
  [[ -e $f ]] || { echo "not installed: $f"; exit 1; }
done
if ls /usr/bin/Plugin*.dat >/dev/null 2>&1; then echo "a helper program landed in /usr/bin"; exit 1; fi
desktop-file-validate /usr/share/applications/velmora.desktop
appstreamcli validate --no-net /usr/share/metainfo/com.kestrane.Velmora.metainfo.xml >/dev/null

# The installed command-line program converts a file, with a home of its own.
HOME=$work/home
export HOME
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$HOME/out"
ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=15:duration=2 \
  -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -c:v flv1 -c:a libmp3lame \
  -ac 1 "$work/clip.flv"
velmora-cli -f MP4 -o "$HOME/out" "$work/clip.flv" >"$work/cli.log" 2>&1 || { cat "$work/cli.log"; exit 1; }
[[ -s $HOME/out/clip.m4v ]] || { echo "no output"; cat "$work/cli.log"; exit 1; }

# The installed desktop program starts under Xvfb and keeps running until it is closed.
if [[ -e /usr/bin/velmora ]]; then
  xvfb-run -a sh -c 'velmora & pid=$!; sleep 3; kill -0 $pid && kill $pid' \
    || { echo "velmora did not start under Xvfb"; exit 1; }
fi

apt-get purge -y -qq -o DPkg::Lock::Timeout=300 velmora >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
left=0
while read -r f; do
  [[ $f == / || $f == /usr || $f == /usr/bin || $f == /usr/lib || $f == /usr/share* && -d $f ]] && continue
  if [[ -e $f || -L $f ]]; then echo "left after purge: $f"; left=1; fi
done <"$work/files"
exit $left
