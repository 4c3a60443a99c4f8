#include "output/movie_sound.h"

#include "base/image_error.h"
#include "base/movie_library.h"
#include "base/movie_stamps.h"
#include "base/movie_streams.h"
#include "output/sound_recode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace {

// Whether the container hides what a stream holds before its start: the QuickTime family (MP4,
// QuickTime) writes an edit list that does, Matroska and the others play it.
bool HidesWhatComesBefore(const AVFormatContext &output) {
    const std::string name = output.oformat->name;
    return name.find("mov") != std::string::npos || name.find("mp4") != std::string::npos;
}

// ".mp4": the container as the user named it, for notes.
std::string ContainerWord(const AVFormatContext &output) {
    const std::string extensions = output.oformat->extensions ? output.oformat->extensions : "";
    return "." + extensions.substr(0, extensions.find(','));
}

} // namespace

struct SoundCopy::State {
    std::string name;
    AVFormatContext *input = nullptr;
    AVFormatContext *output = nullptr; // the written movie's, not owned
    AVPacket *packet = nullptr;
    int inStream = -1;
    int outStream = -1;
    SoundSpan span;
    bool keepBefore = false;             // packets before the span's start are written too
    std::unique_ptr<StampFixer> fixer;   // the sound's stamps on the video's clock
    std::unique_ptr<SoundRecode> recode; // set where the sound is re-encoded
    std::string note;
    std::string streamText;
    bool ended = false;   // the movie has no more packets, or the span's end is passed
    bool pending = false; // packet holds one read but not yet due

    ~State() {
        recode.reset();
        av_packet_free(&packet);
        avformat_close_input(&input);
    }

    // A packet's time on the movie's clock; its decoding time where it has no presentation
    // time, and the start where it has neither, so that it keeps its place.
    double secondsOf(const AVPacket &p) const {
        const std::int64_t stamp = p.pts != AV_NOPTS_VALUE   ? p.pts
                                   : p.dts != AV_NOPTS_VALUE ? p.dts
                                                             : AV_NOPTS_VALUE;
        if (stamp == AV_NOPTS_VALUE) {
            return span.startSeconds;
        }
        return static_cast<double>(stamp) * av_q2d(input->streams[inStream]->time_base);
    }
};

SoundCopy::SoundCopy(const std::string &readable, const std::string &name, AVFormatContext *output,
                     const SoundSpan &span, std::optional<int> soundStream)
    : state_(std::make_unique<State>()) {
    State &s = *state_;
    s.name = name;
    s.output = output;
    s.span = span;
    int code = avformat_open_input(&s.input, readable.c_str(), nullptr, nullptr);
    if (code >= 0) {
        code = avformat_find_stream_info(s.input, nullptr);
    }
    if (code < 0) {
        throw ImageError(name + ": cannot read its sound (" + LibraryError(code) + ")");
    }
    s.inStream = ChooseStream(*s.input, StreamKind::kSound, soundStream, name);
    if (s.inStream < 0) {
        s.ended = true;
        return;
    }
    AVStream &sound = *s.input->streams[s.inStream];
    const AVCodecParameters *parameters = sound.codecpar;
    s.streamText = StreamText(*s.input, s.inStream);
    s.packet = av_packet_alloc();
    if (!s.packet) {
        throw std::bad_alloc();
    }
    if (ContainerHolds(*output, *parameters)) {
        AVStream *stream = avformat_new_stream(output, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
            throw ImageError(name + ": cannot copy its sound (out of memory)");
        }
        // The container's own tag for the codec, not the one the panorama's container used.
        stream->codecpar->codec_tag = 0;
        stream->time_base = sound.time_base;
        s.outStream = stream->index;
        s.keepBefore = span.fromFirstPacket && HidesWhatComesBefore(*output);
    } else {
        const std::string cannot = name + "'s sound (" + avcodec_get_name(parameters->codec_id) +
                                   ") cannot go in a " + ContainerWord(*output) + " movie as it is";
        try {
            s.recode = std::make_unique<SoundRecode>(sound, output, name);
        } catch (const ImageError &) {
            s.note = cannot + "; the movie is written without it (a .mkv movie holds it)";
            s.ended = true;
            return;
        }
        s.note = cannot + "; it is re-encoded as " + s.recode->what() +
                 " (--no-audio leaves it out; a .mkv movie holds it as it is)";
        s.streamText += ", re-encoded as " + s.recode->what();
    }
    s.fixer = std::make_unique<StampFixer>(*s.input, sound, span.clockStartMicroseconds);
    // Seeking to the span's start from the first packet is only a saving, so its failure is
    // no error: the packets before the start are read and left.
    if (!span.fromFirstPacket && span.startSeconds > 0) {
        const std::int64_t target = static_cast<std::int64_t>(
            std::floor((span.startSeconds + span.clockStartMicroseconds / double(AV_TIME_BASE)) /
                       av_q2d(sound.time_base)));
        if (av_seek_frame(s.input, s.inStream, target, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(s.input, s.inStream, 0, AVSEEK_FLAG_BACKWARD);
        }
    }
}

SoundCopy::~SoundCopy() = default;

bool SoundCopy::copying() const {
    return state_->outStream >= 0 || state_->recode;
}

const std::string &SoundCopy::note() const {
    return state_->note;
}

const std::string &SoundCopy::streamText() const {
    return state_->streamText;
}

void SoundCopy::copyUntil(double seconds) {
    State &s = *state_;
    const double until = std::fmin(s.span.startSeconds + seconds, s.span.endSeconds);
    while (!s.ended) {
        if (!s.pending) {
            const int code = av_read_frame(s.input, s.packet);
            if (code == AVERROR_EOF) {
                s.ended = true;
                return;
            }
            if (code < 0) {
                throw ImageError(s.name + ": cannot read its sound (" + LibraryError(code) + ")");
            }
            if (s.packet->stream_index != s.inStream) {
                av_packet_unref(s.packet);
                continue;
            }
            s.fixer->fix(s.packet);
            s.pending = true;
        }
        const double at = s.secondsOf(*s.packet);
        if (at >= s.span.endSeconds) {
            av_packet_unref(s.packet);
            s.pending = false;
            s.ended = true;
            return;
        }
        if (at >= until) {
            return; // due with a later frame
        }
        s.pending = false;
        // A packet belongs to the movie it starts in, so that movies of consecutive spans
        // joined hold each packet once; the packets before the sound's start, which prime its
        // decoder, belong to the movie that starts with it: all of them where its container
        // hides them, else the one that reaches the start.
        const double length = s.packet->duration > 0
                                  ? static_cast<double>(s.packet->duration) *
                                        av_q2d(s.input->streams[s.inStream]->time_base)
                                  : 0.0;
        const bool priming = s.span.fromFirstPacket && at + length >= s.span.startSeconds;
        if (!s.keepBefore && !priming && at < s.span.startSeconds) {
            av_packet_unref(s.packet);
            continue;
        }
        const AVRational base = s.input->streams[s.inStream]->time_base;
        const std::int64_t shift =
            static_cast<std::int64_t>(std::llround(s.span.startSeconds / av_q2d(base)));
        if (s.packet->pts != AV_NOPTS_VALUE) {
            s.packet->pts -= shift;
        }
        if (s.packet->dts != AV_NOPTS_VALUE) {
            s.packet->dts -= shift;
        }
        if (s.recode) {
            s.recode->add(s.packet);
            av_packet_unref(s.packet);
            continue;
        }
        av_packet_rescale_ts(s.packet, base, s.output->streams[s.outStream]->time_base);
        s.packet->stream_index = s.outStream;
        s.packet->pos = -1;
        const int code = av_interleaved_write_frame(s.output, s.packet);
        if (code < 0) {
            throw ImageError(s.name + ": cannot copy its sound (" + LibraryError(code) + ")");
        }
    }
}

void SoundCopy::finish() {
    copyUntil(std::numeric_limits<double>::infinity());
    if (state_->recode) {
        state_->recode->finish();
    }
}
