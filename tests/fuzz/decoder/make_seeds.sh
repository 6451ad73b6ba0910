#!/usr/bin/env bash
# Makes the decoder fuzz target's seeds: tiny media files of many containers and codecs, each
# behind the target's option byte (0: RGB pictures, 1: YUV pictures; 2 adds mono 48 kHz sound).
# The seeds are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
out=seeds
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

make() {  # make NAME OPTION-BYTE FFMPEG-ARGS...
  local name=$1 option=$2
  shift 2
  ffmpeg -y -hide_banner -loglevel error "$@" "$tmp/$name"
  { printf "\\x$option"; cat "$tmp/$name"; } > "$out/$name"
}

video="testsrc=s=16x16:r=10:d=0.3"
odd="testsrc=s=17x9:r=10:d=0.2"
# (the Theora decoder takes nothing smaller than 32×32)
tone="sine=f=440:r=8000:d=0.3"
make h264_aac.mp4   01 -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 16k -shortest
make mpeg4.mkv      00 -f lavfi -i "$odd" -c:v mpeg4
make vp8_opus.webm  03 -f lavfi -i "$video" -f lavfi -i "sine=f=440:r=48000:d=0.3" -c:v libvpx -b:v 20k -c:a libopus -b:a 8k -shortest
make mjpeg.avi      00 -f lavfi -i "$odd" -c:v mjpeg -pix_fmt yuvj420p
make flv1.flv       01 -f lavfi -i "$video" -c:v flv1 -an
make mpeg2.ts       01 -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg2video -c:a mp2 -b:a 32k -shortest
make theora.ogv     00 -f lavfi -i "testsrc=s=32x32:r=10:d=0.2" -c:v libtheora -an
make yuv444.mkv     01 -f lavfi -i "$video" -c:v ffv1 -pix_fmt yuv444p
make pcm.wav        02 -f lavfi -i "sine=f=440:r=8000:d=0.1" -ac 2 -c:a pcm_s16le
make mp3.mp3        00 -f lavfi -i "$tone" -c:a libmp3lame -b:a 8k
make flac.flac      02 -f lavfi -i "sine=f=440:r=8000:d=0.1" -ac 6 -c:a flac
make picture.png    00 -f lavfi -i "color=c=red:s=7x5" -frames:v 1
make anim.gif       01 -f lavfi -i "testsrc=s=8x8:r=5:d=0.4"
printf '1\n00:00:00,050 --> 00:00:00,200\n{b}One\nline <i>two</i>\n' > "$tmp/cues.srt"
make srt.mkv        00 -f lavfi -i "$video" -i "$tmp/cues.srt" -c:v mpeg4 -c:s srt
make mov_text.mp4   01 -f lavfi -i "$video" -i "$tmp/cues.srt" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:s mov_text
