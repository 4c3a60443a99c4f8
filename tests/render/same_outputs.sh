#!/usr/bin/env bash
# Renders a fixed list of jobs, one of each kind of input and output, with a renderer, so that
# two builds' files can be compared: a change of the renderer's layout must leave every file
# byte for byte the same (a movie: its decoded frames).
#
#   tests/render/same_outputs.sh RENDERER FOLDER     render the jobs into FOLDER
#   tests/render/same_outputs.sh --compare A B       compare two folders' files; 0 when the same
set -euo pipefail

if [ "${1:-}" = --compare ]; then
    a=$2 b=$3 differ=0
    for file in "$a"/out/*; do
        name=$(basename "$file")
        case "$name" in
        *.mp4 | *.mov | *.mkv)
            # The frames as decoded, and the sound's packets.
            if ! cmp -s <(ffmpeg -v error -i "$file" -map 0 -f framemd5 -) \
                <(ffmpeg -v error -i "$b/out/$name" -map 0 -f framemd5 -); then
                echo "differs: $name"
                differ=1
            fi
            ;;
        *)
            if ! cmp -s "$file" "$b/out/$name"; then
                echo "differs: $name"
                differ=1
            fi
            ;;
        esac
    done
    [ "$(ls "$a/out" | wc -l)" = "$(ls "$b/out" | wc -l)" ] || { echo "differ in files"; differ=1; }
    [ $differ = 0 ] && echo "the same: $(ls "$a/out" | wc -l) files"
    exit $differ
fi

render=$(realpath "$1")
mkdir -p "$2/in" "$2/out"
cd "$2/in"
make() { [ -f "$1" ] || ffmpeg -loglevel error "${@:2}" "$1"; }
make pano.png -f lavfi -i testsrc2=size=512x256 -frames:v 1
make pano16.tif -f lavfi -i testsrc2=size=512x256 -frames:v 1 -pix_fmt rgb48le
make cube.png -i pano.png -vf v360=input=e:output=c3x2
for f in r l u d f b; do
    case $f in r) c=0xc04040 ;; l) c=0x40c040 ;; u) c=0x4040c0 ;; d) c=0xc0c040 ;; f) c=0xc040c0 ;; b) c=0x40c0c0 ;; esac
    make "sky_$f.png" -f lavfi -i "color=c=$c:size=64x64" -frames:v 1
done
for n in 1 2 3; do make "seq_$n.png" -f lavfi -i "testsrc2=size=256x128:rate=1" -vf "select=eq(n\,$n)" -frames:v 1; done
make movie.mp4 -f lavfi -i testsrc2=size=256x128:rate=30 -f lavfi -i sine=d=1 -t 1 -c:v libx264 -pix_fmt yuv420p -c:a aac
"$render" --env pano.png --size 256 --out dome.png >/dev/null
cp dome.png ../in/dome_in.png

out=../out
jobs=(
    "--size 128 --out $out/sky.png"
    "--env pano.png --filter bicubic --size 160 --out $out/equirect.png"
    "--env pano16.tif --size 128 --bits 16 --out $out/equirect16.png"
    "--env cube.png --env-projection cube --pitch 0 --fov 200 --size 128 --out $out/cube.png"
    "--env sky_{f}.png --env-projection cube --size 96 --out $out/sixfiles.png"
    "--env dome_in.png --env-projection fisheye --dome-tilt 30 --size 128 --out $out/retilted.png"
    "--env seq_#.png --frames 1-3 --size 96 --out $out/sequence_#.png"
    "--env movie.mp4 --frames 0-5 --size 96 --out $out/moviein_##.png"
    "--env movie.mp4 --size 96 --out $out/movieout.mp4"
    "--env pano.png --key FOV=0:120,1:200 --frames 0-30:10 --size 96 --out $out/keyed_##.png"
    "--env pano.png --key Heading=0:0:smooth,1:90 --frames 0-30:15 --size 96 --out $out/pan_##.png"
    "--env pano.png --dome-tilt 30 --mask --size 128 --bits 16 --out $out/tilted.png"
    "--env pano.png --mask --size 96 --out $out/masked.exr"
    "--env pano.png --size 96 --bits 32 --out $out/float.tif"
    "--env pano.png --size 96 --hshift 0.2 --out $out/shifted.jpg"
    "--env pano.png --size 96 --samples 3 --out $out/hdr.hdr"
)
for job in "${jobs[@]}"; do
    # shellcheck disable=SC2086
    "$render" $job >/dev/null 2>&1 || { echo "failed: $job" >&2; exit 1; }
done
echo "rendered ${#jobs[@]} jobs: $(ls "$out" | wc -l) files"
