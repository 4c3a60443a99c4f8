/*
 * Moves each packet's stamps to ffmpeg command-line time, where a fixed offset removes the start.
 * For containers flagged AVFMT_TS_DISCONT, each decoding stamp is also compared, in microseconds,
 * with where the previous packet said the next would fall. A jump beyond the thresholds is folded
 * into the offset, so every later packet moves by it too. The fixer's state follows file order;
 * restart forgets the expectation but keeps the offset.
 */
#include "base/movie_stamps.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace {

// A jump in the decoding stamps larger than this, either way, is a discontinuity (ffmpeg's
// -dts_delta_threshold), and so is a step back of more than a tenth of a second.
constexpr std::int64_t kJumpMicroseconds = 10 * std::int64_t{AV_TIME_BASE};
constexpr std::int64_t kStepBackMicroseconds = AV_TIME_BASE / 10;

} // namespace

std::int64_t StartOfStreams(const AVFormatContext &format, const AVStream &stream) {
    if ((format.iformat->flags & AVFMT_TS_DISCONT) && stream.start_time != AV_NOPTS_VALUE) {
        return av_rescale_q(stream.start_time, stream.time_base, AV_TIME_BASE_Q);
    }
    return format.start_time == AV_NOPTS_VALUE ? 0 : format.start_time;
}

StampFixer::StampFixer(const AVFormatContext &format, const AVStream &stream,
                       std::int64_t startMicroseconds)
    : stream_(stream), jumps_((format.iformat->flags & AVFMT_TS_DISCONT) != 0),
      offsetMicroseconds_(-startMicroseconds), nextDtsMicroseconds_(AV_NOPTS_VALUE),
      lastDtsMicroseconds_(AV_NOPTS_VALUE) {
    // avg_frame_rate is tried first, then r_frame_rate. A rate of 30000/1001 gives 33367 µs a
    // frame, and a stream with neither rate gives 0.
    const AVRational rate =
        stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    frameMicroseconds_ =
        rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q) : 0;
}

void StampFixer::restart() {
    nextDtsMicroseconds_ = lastDtsMicroseconds_ = AV_NOPTS_VALUE;
}

void StampFixer::fix(AVPacket *packet) {
    const AVRational base = stream_.time_base;
    auto shift = [&](std::int64_t microseconds) {
        const std::int64_t by = av_rescale_q(microseconds, AV_TIME_BASE_Q, base);
        if (packet->dts != AV_NOPTS_VALUE) {
            packet->dts += by;
        }
        if (packet->pts != AV_NOPTS_VALUE) {
            packet->pts += by;
        }
    };
    shift(offsetMicroseconds_);
    // A packet without a decoding stamp is shifted, but it is neither checked nor used to set the
    // next expectation.
    if (packet->dts == AV_NOPTS_VALUE) {
        return;
    }
    std::int64_t dts = av_rescale_q(packet->dts, base, AV_TIME_BASE_Q);
    if (jumps_ && nextDtsMicroseconds_ != AV_NOPTS_VALUE) {
        const std::int64_t delta = dts - nextDtsMicroseconds_;
        const bool back = lastDtsMicroseconds_ != AV_NOPTS_VALUE &&
                          dts + kStepBackMicroseconds < lastDtsMicroseconds_;
        // Expecting 5 s and getting 25 s gives a delta of 20 s, which is over 10 s: the offset
        // drops by 20 s and the packet lands at 5 s. A step from 5 s back to 4.8 s is closed too,
        // since 4.8 + 0.1 < 5.
        if (delta > kJumpMicroseconds || delta < -kJumpMicroseconds || back) {
            offsetMicroseconds_ -= delta;
            shift(-delta);
            dts -= delta;
            ++jumpsClosed_;
        }
    }
    lastDtsMicroseconds_ = dts;
    const std::int64_t length = packet->duration > 0
                                    ? av_rescale_q(packet->duration, base, AV_TIME_BASE_Q)
                                    : frameMicroseconds_;
    nextDtsMicroseconds_ = dts + length;
}
