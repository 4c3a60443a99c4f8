/*
 * Picks a movie's video or sound stream and names it for messages. ChooseStream and StreamText
 * both count streams by their position among the file's streams of one kind, in file order, so
 * --map's N and the number in the text agree. With no request, each stream gets an additive score
 * and the highest wins. A request is checked against that count and turned into the file's index.
 */
#include "base/movie_streams.h"

#include "base/image_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

AVMediaType MediaOf(StreamKind kind) {
    return kind == StreamKind::kVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
}

// The file's streams of the kind, in the file's order.
std::vector<int> StreamsOf(const AVFormatContext &format, StreamKind kind) {
    std::vector<int> streams;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (format.streams[i]->codecpar->codec_type == MediaOf(kind)) {
            streams.push_back(static_cast<int>(i));
        }
    }
    return streams;
}

// The command line's score of a stream: what it is (the picture's area, the sound's channels),
// far more for a stream whose packets were seen, more for one marked default; cover art least.
std::int64_t Score(const AVStream &stream, StreamKind kind) {
    // Cover art scores 1 whatever its size, so a stream with a larger picture, packets seen or a
    // default mark outranks it.
    if (kind == StreamKind::kVideo && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        return 1;
    }
    const AVCodecParameters &p = *stream.codecpar;
    const std::int64_t what = kind == StreamKind::kVideo ? std::int64_t{p.width} * p.height
                                                         : std::int64_t{p.ch_layout.nb_channels};
    // A 1920x1080 stream with packets seen and marked default scores 2073600 + 100000000 + 5000000
    // = 107073600.
    return what + 100000000 * !!(stream.event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) +
           5000000 * !!(stream.disposition & AV_DISPOSITION_DEFAULT);
}

} // namespace

int ChooseStream(const AVFormatContext &format, StreamKind kind, std::optional<int> requested,
                 const std::string &name) {
    const std::vector<int> streams = StreamsOf(format, kind);
    const char *word = kind == StreamKind::kVideo ? "video" : "sound";
    if (requested) {
        // With three streams of the kind, the message ends "has 3 (0 to 2)"; with none, it ends
        // "has none".
        if (*requested < 0 || *requested >= static_cast<int>(streams.size())) {
            throw ImageError(name + ": --map asks for " + word + " stream " +
                             std::to_string(*requested) + ", and the movie has " +
                             (streams.empty() ? std::string("none")
                                              : std::to_string(streams.size()) + " (0 to " +
                                                    std::to_string(streams.size() - 1) + ")"));
        }
        return streams[*requested];
    }
    // Only a score above the best so far replaces it. Ties therefore keep the earlier stream, a
    // stream scoring 0 is never chosen, and -1 is returned when none scores.
    int best = -1;
    std::int64_t bestScore = 0;
    for (int index : streams) {
        const std::int64_t score = Score(*format.streams[index], kind);
        if (score > bestScore) {
            bestScore = score;
            best = index;
        }
    }
    return best;
}

std::string StreamText(const AVFormatContext &format, int index) {
    const AVStream &stream = *format.streams[index];
    // Any stream that is not video is counted among the sound streams.
    const StreamKind kind =
        stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? StreamKind::kVideo : StreamKind::kSound;
    const std::vector<int> streams = StreamsOf(format, kind);
    int position = 0;
    while (streams[position] != index) {
        ++position;
    }
    const AVCodecParameters &p = *stream.codecpar;
    std::string what = avcodec_get_name(p.codec_id);
    if (kind == StreamKind::kVideo) {
        what += ", " + std::to_string(p.width) + "x" + std::to_string(p.height);
    } else {
        char layout[64] = {};
        // When the layout has no description, the channel count is written instead, as "6
        // channels".
        if (av_channel_layout_describe(&p.ch_layout, layout, sizeof layout) < 0) {
            std::snprintf(layout, sizeof layout, "%d channels", p.ch_layout.nb_channels);
        }
        what += std::string(", ") + layout;
    }
    return std::string(kind == StreamKind::kVideo ? "video" : "sound") + " stream " +
           std::to_string(position) + " of " + std::to_string(streams.size()) + " (" + what + ")";
}
