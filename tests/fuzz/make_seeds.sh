#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/seed-*: media made
# by ffmpeg from its test sources (tiny pictures, a fraction of a second, many containers, codecs
# and pixel formats), everything else by fuzz_seeds from the program's own code.
#
#   tests/fuzz/make_seeds.sh [BUILD-FOLDER]   (default build/, where fuzz_seeds is built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
cmake --build "$build" --target fuzz_seeds >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video() { echo "testsrc=size=$1:rate=$2:duration=$3"; }
audio="sine=frequency=440:sample_rate=22050:duration=0.3"

ff -f lavfi -i "$(video 32x24 10 0.3)" -c:v flv1 "$work/plain.swf"
ff -f lavfi -i "$(video 32x24 10 0.3)" -f null -progress "$work/progress.txt" -
m="$work/media"
mkdir -p "$m"
ff -f lavfi -i "$(video 32x24 15 0.3)" -f lavfi -i "$audio" -c:v flv1 -c:a libmp3lame -ac 1 "$m/flv1-mp3.flv"
ff -f lavfi -i "$(video 33x17 15 0.3)" -c:v flv1 "$m/odd-size.flv"
ff -f lavfi -i "$(video 32x24 10 0.5)" -f lavfi -i "$audio" -c:v libx264 -preset ultrafast -g 3 -c:a aac "$m/h264-aac.mp4"
ff -f lavfi -i "$(video 32x24 10 0.3)" -c:v libx264 -preset ultrafast -pix_fmt yuv444p "$m/h264-444.mkv"
ff -f lavfi -i "$(video 32x24 10 0.3)" -c:v mpeg4 -f lavfi -i "$audio" -c:a mp2 "$m/mpeg4-mp2.avi"
ff -f lavfi -i "$(video 128x96 10 0.3)" -c:v h263 -f lavfi -i "$audio" -c:a aac -ar 8000 -ac 1 "$m/h263.3gp"
ff -f lavfi -i "$(video 32x24 10 0.3)" -c:v wmv2 -f lavfi -i "$audio" -c:a wmav2 "$m/wmv2.wmv"
ff -f lavfi -i "$(video 32x32 25 0.3)" -c:v mpeg1video -f lavfi -i "$audio" -c:a mp2 -ar 44100 "$m/mpeg1.mpg"
ff -f lavfi -i "$(video 32x32 25 0.3)" -c:v mpeg2video -f mpegts "$m/mpeg2.ts"
ff -f lavfi -i "$(video 32x32 10 0.3)" -c:v mjpeg -pix_fmt yuvj422p "$m/mjpeg.mov"
ff -f lavfi -i "$(video 32x32 10 0.3)" -c:v rv10 -f lavfi -i "$audio" -c:a ac3 -ar 44100 "$m/rv10.rm"
ff -f lavfi -i "$(video 32x24 10 0.3)" -c:v libvpx -b:v 50k "$m/vp8.webm"
ff -f lavfi -i "$(video 32x24 10 0.3)" -c:v libtheora "$m/theora.ogv"
ff -f lavfi -i "$(video 16x16 5 0.4)" -c:v ffv1 -pix_fmt gray16le "$m/ffv1-gray16.mkv"
ff -f lavfi -i "$(video 16x16 5 0.4)" -c:v rawvideo -pix_fmt pal8 "$m/raw-pal8.avi"
ff -f lavfi -i "$(video 16x16 5 0.4)" -c:v png -pix_fmt rgba "$m/png-rgba.mov"
ff -f lavfi -i "$(video 16x16 5 0.4)" -c:v gif "$m/anim.gif"
ff -f lavfi -i "$audio" -c:a libmp3lame "$m/sound.mp3"
ff -f lavfi -i "$audio" "$m/sound.wav"
ff -f lavfi -i "$(video 32x24 10 0.3)" -c:v flv1 "$m/movie.swf"

corpus="$here/corpus"
rm -f "$corpus"/*/seed-*
"$build/bin/fuzz_seeds" "$corpus" "$work/plain.swf" "$work/progress.txt" "$m"/*
du -sh "$corpus"/* | sed 's/^/make_seeds: /'
