#!/bin/sh
# Makes the player's notice picture (resource "JPG" 200): a 400 x 400 JPEG that reads "OOPS..."
# above "Content is not supported.", shown when a sender asks for a video URL. Run it again
# only to change the picture; the build embeds the committed notice.jpg.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=0x202830:s=400x400 -frames:v 1 \
  -vf "drawtext=fontfile=$font:text='OOPS...':fontcolor=white:fontsize=56:x=(w-text_w)/2:y=140,drawtext=fontfile=$font:text='Content is not supported.':fontcolor=white:fontsize=24:x=(w-text_w)/2:y=230" \
  -pix_fmt yuvj420p -q:v 4 "$here/notice.jpg"
