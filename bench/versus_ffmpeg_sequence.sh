#!/usr/bin/env bash
# The long jobs a show is made of, done by orvalen-render and by ffmpeg's v360 filter, each tool
# with its defaults (orvalen-render: 2x2 samples, bilinear; ffmpeg: one sample, interp=linear)
# and two threads, turning panoramas into 2048x2048 dome masters:
#   png20     20 numbered 4096x2048 PNG panoramas into PNG frames
#   png120    120 of them
#   movie     a 300-frame 3840x1920 H.264 movie (ffmpeg's testsrc2, 30 frames a second) into
#             PNG frames
#   movieout  the same movie with a tone into an H.264 movie (crf 18, x264's medium preset,
#             yuv420p) with the tone copied across
# and two that set a moving camera against a still one, both orvalen-render, 60 frames of one
# 4096x2048 PNG panorama into PNG frames:
#   pan       the heading keyed from 0 to 90 degrees (a turn about the zenith), against no keys
#   keyed     the pitch keyed from -90 to -60 degrees (the dome tilting), against no keys
# Each job runs in pairs whose order alternates; the script prints each run's wall time and
# peak memory (resident set) and, per job, the median ratios of the first command to the second
# of the whole processes' wall times and peak memories (below 1 is faster, or smaller), and the
# size of the frames each wrote.
#   bench/versus_ffmpeg_sequence.sh [ROUNDS [JOB...]]   (default 5 rounds, every job; needs
#                                                      ffmpeg, GNU time and the native build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render=${ORVALEN_RENDER:-$root/build/native/tools/render/orvalen-render}
rounds=${1:-5}
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(png20 png120 movie movieout pan keyed)
command -v ffmpeg >/dev/null || { echo "versus_ffmpeg_sequence: ffmpeg is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "versus_ffmpeg_sequence: GNU time is not installed (Debian: time)" >&2; exit 1; }
[ -x "$render" ] || { echo "versus_ffmpeg_sequence: build the native preset first ($render)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir ours theirs
dome="v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=90:w=2048:h=2048:interp=linear"

# "SECONDS KILOBYTES" of one run of the command.
measure() {
    /usr/bin/time -f "%e %M" -o measured "$@" >/dev/null
    cat measured
}

megabytes() {
    du -sk "$1" | awk '{ printf "%.1f", $1 / 1024 }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs one job: its name, the names of its two sides, the first command, --, the second.
compare() {
    local name=$1 first=$2 second=$3 ours=() theirs=()
    shift 3
    while [ "$1" != -- ]; do
        ours+=("$1")
        shift
    done
    shift
    theirs=("$@")
    local times=() memories=() round a_s a_kb b_s b_kb
    for ((round = 0; round < rounds; round++)); do
        rm -f ours/* theirs/*
        if ((round % 2 == 0)); then
            read -r a_s a_kb < <(measure "${ours[@]}")
            read -r b_s b_kb < <(measure "${theirs[@]}")
        else
            read -r b_s b_kb < <(measure "${theirs[@]}")
            read -r a_s a_kb < <(measure "${ours[@]}")
        fi
        times+=("$(awk -v a="$a_s" -v b="$b_s" 'BEGIN { printf "%.3f", a / b }')")
        memories+=("$(awk -v a="$a_kb" -v b="$b_kb" 'BEGIN { printf "%.3f", a / b }')")
        echo "$name round $((round + 1)): $first ${a_s} s ${a_kb} KB, $second ${b_s} s ${b_kb} KB"
    done
    echo "$name: $first / $second, median of $rounds: time" \
        "$(printf '%s\n' "${times[@]}" | median), peak memory" \
        "$(printf '%s\n' "${memories[@]}" | median); frames written:" \
        "$(megabytes ours) MB against $(megabytes theirs) MB"
}

for job in "${jobs[@]}"; do
    case "$job" in
    png20 | png120)
        count=${job#png}
        [ -f "p_$(printf %04d "$count").png" ] ||
            ffmpeg -loglevel error -f lavfi -i testsrc2=size=4096x2048 -frames:v "$count" p_%04d.png
        compare "$job" orvalen-render ffmpeg "$render" --env p_%04d.png --frames "1-$count" --size 2048x2048 --threads 2 \
            --out ours/d_%04d.png -- ffmpeg -loglevel error -y -threads 2 -filter_threads 2 \
            -i p_%04d.png -frames:v "$count" -vf "$dome" theirs/d_%04d.png
        ;;
    movie)
        [ -f movie.mp4 ] ||
            ffmpeg -loglevel error -f lavfi -i testsrc2=size=3840x1920:rate=30 -frames:v 300 \
                -c:v libx264 -pix_fmt yuv420p movie.mp4
        compare movie orvalen-render ffmpeg "$render" --env movie.mp4 --frames 0-299 --size 2048x2048 --threads 2 \
            --out ours/d_%04d.png -- ffmpeg -loglevel error -y -threads 2 -filter_threads 2 \
            -i movie.mp4 -vf "$dome" theirs/d_%04d.png
        ;;
    movieout)
        [ -f sound.mp4 ] ||
            ffmpeg -loglevel error -f lavfi -i testsrc2=size=3840x1920:rate=30 -f lavfi \
                -i sine=frequency=440 -frames:v 300 -shortest -c:v libx264 -pix_fmt yuv420p \
                -c:a aac sound.mp4
        compare movieout orvalen-render ffmpeg "$render" --env sound.mp4 --size 2048x2048 \
            --threads 2 --out ours/dome.mp4 -- ffmpeg -loglevel error -y -threads 2 \
            -filter_threads 2 -i sound.mp4 -vf "$dome" -c:v libx264 -crf 18 -preset medium \
            -pix_fmt yuv420p -c:a copy theirs/dome.mp4
        ;;
    pan | keyed)
        [ -f pano.png ] ||
            ffmpeg -loglevel error -f lavfi -i testsrc2=size=4096x2048 -frames:v 1 pano.png
        key=Heading=0:0,2:90
        [ "$job" = pan ] || key=Pitch=0:-90,2:-60
        compare "$job" keyed unkeyed "$render" --env pano.png --frames 0-59 --size 2048x2048 \
            --threads 2 --key "$key" --out ours/d_%04d.png -- "$render" --env pano.png \
            --frames 0-59 --size 2048x2048 --threads 2 --out theirs/d_%04d.png
        ;;
    *)
        echo "versus_ffmpeg_sequence: no job $job (png20, png120, movie, movieout, pan, keyed)" >&2
        exit 2
        ;;
    esac
done
