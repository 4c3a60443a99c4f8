#!/usr/bin/env bash
# Turns the same 20 numbered 4096x2048 PNG panoramas into 2048x2048 dome-master PNGs with
# orvalen-render and with ffmpeg's v360 filter, each with its defaults (orvalen-render: 2x2
# samples, bilinear; ffmpeg: one sample, interp=linear) and two threads, in pairs whose order
# alternates, and prints the median ratios, ours / ffmpeg, of the whole processes' wall times
# and of their peak memory (resident set): below 1 is faster, or smaller, than ffmpeg.
#   bench/versus_ffmpeg_sequence.sh [ROUNDS]   (default 5; needs ffmpeg, GNU time and the
#                                              native build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render=${ORVALEN_RENDER:-$root/build/native/tools/render/orvalen-render}
rounds=${1:-5}
command -v ffmpeg >/dev/null || { echo "versus_ffmpeg_sequence: ffmpeg is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "versus_ffmpeg_sequence: GNU time is not installed (Debian: time)" >&2; exit 1; }
[ -x "$render" ] || { echo "versus_ffmpeg_sequence: build the native preset first ($render)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=4096x2048 -frames:v 20 p_%04d.png

ours=("$render" --env p_%04d.png --frames 1-20 --size 2048x2048 --threads 2 --out ours_%04d.png)
theirs=(ffmpeg -loglevel error -y -threads 2 -filter_threads 2 -i p_%04d.png
    -vf "v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:w=2048:h=2048:interp=linear"
    theirs_%04d.png)
# "SECONDS KILOBYTES" of one run of the command.
measure() {
    /usr/bin/time -f "%e %M" -o measured "$@" >/dev/null
    cat measured
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

times=() memories=()
for ((round = 0; round < rounds; round++)); do
    if ((round % 2 == 0)); then
        read -r a_s a_kb < <(measure "${ours[@]}")
        read -r b_s b_kb < <(measure "${theirs[@]}")
    else
        read -r b_s b_kb < <(measure "${theirs[@]}")
        read -r a_s a_kb < <(measure "${ours[@]}")
    fi
    times+=("$(awk -v a="$a_s" -v b="$b_s" 'BEGIN { printf "%.3f", a / b }')")
    memories+=("$(awk -v a="$a_kb" -v b="$b_kb" 'BEGIN { printf "%.3f", a / b }')")
    echo "round $((round + 1)): orvalen-render ${a_s} s ${a_kb} KB, ffmpeg ${b_s} s ${b_kb} KB"
done
echo "orvalen-render / ffmpeg, median of $rounds: time $(printf '%s\n' "${times[@]}" | median)," \
    "peak memory $(printf '%s\n' "${memories[@]}" | median)"
