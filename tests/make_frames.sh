#!/usr/bin/env bash
# Writes thirty storyboard-like frames into <dir> ("NN title.png", frame 05 a JPEG, frame 17 with a space, a
# comma and a non-ASCII letter in its name) and <dir>/../sky.txt: "NN #rrggbb", the solid sky colour by
# which a frame's thumbnail is told apart on the screen. Each frame: that sky, a sun, a mountain ridge and
# a muted plasma ground. Needs ImageMagick. Usage: make_frames.sh <dir>
set -eu
dir="${1:?usage: make_frames.sh <dir>}"
mkdir -p "$dir"
sky_file="$(dirname "$dir")/sky.txt"

titles=("harbour at dawn" "fishing boats" "quay wall" "lighthouse" "market street" "bakery" "old bridge"
    "river bend" "mill" "forest path" "clearing" "campfire" "ridge" "storm front" "shelter" "village square"
    "Café, night" "lanterns" "alley chase" "rooftops" "bell tower" "dawn again" "meadow" "departure"
    "road west" "crossroads" "inn" "reunion" "harbour at dusk" "end card")
# Hues 12 degrees apart at one saturation and value: far enough apart to be told apart after scaling, and
# none of them a colour of the program's own palette.
skies=(cc5c5c cc725c cc895c cc9f5c ccb65c cccc5c b6cc5c 9fcc5c 89cc5c 72cc5c 5ccc5c 5ccc72 5ccc89 5ccc9f
    5cccb6 5ccccc 5cb6cc 5c9fcc 5c89cc 5c72cc 5c5ccc 725ccc 895ccc 9f5ccc b65ccc cc5ccc cc5cb6 cc5c9f
    cc5c89 cc5c72)

: >"$sky_file"
for i in "${!titles[@]}"; do
    n="$(printf '%02d' $((i + 1)))"
    ext=png
    [ "$n" = 05 ] && ext=jpg
    # A ridge of six points whose heights follow the frame number.
    ridge="0,$((104 + i % 5 * 3))"
    for x in 55 110 165 220 275 320; do
        ridge="$ridge $x,$((52 + (i * 37 + x * 29) % 56))"
    done
    sun_x=$((60 + i * 41 % 200))
    convert -size 320x240 "xc:#${skies[$i]}" \
        -fill '#f4e3b0' -draw "circle $sun_x,44 $sun_x,60" \
        -fill '#4a5566' -draw "polygon $ridge 320,140 0,140" \
        \( -size 320x130 -seed $((i + 1)) plasma:'#4a7a3a-#8a7a4b' -blur 0x1.5 -modulate 100,40 \) \
        -geometry +0+110 -composite -quality 95 "$dir/$n ${titles[$i]}.$ext"
    echo "$n #${skies[$i]}" >>"$sky_file"
done
