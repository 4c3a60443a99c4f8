#include "movie_read.h"

#include "image_library.h"
#include "image_read.h"

#include <OpenImageIO/imageio.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

namespace {

// The decoder's messages go to the reader that is decoding on this thread, not to stderr.
thread_local std::vector<std::string> *t_messages = nullptr;

extern "C" void CollectLibraryMessage(void *, int level, const char *format, va_list arguments) {
    if (level > AV_LOG_WARNING || !t_messages) {
        return;
    }
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (!text.empty()) {
        t_messages->push_back(text);
    }
}

void RouteLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(CollectLibraryMessage); });
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

const std::vector<std::string> &MovieExtensions() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        // "png:png;ffmpeg:avi,mov,qt,mp4,...": the movie reader's entry lists its names.
        std::istringstream formats(OIIO::get_string_attribute("extension_list"));
        for (std::string format; std::getline(formats, format, ';');) {
            if (format.rfind("ffmpeg:", 0) != 0) {
                continue;
            }
            std::istringstream list(format.substr(7));
            for (std::string name; std::getline(list, name, ',');) {
                found.push_back(name);
            }
        }
        return found;
    }();
    return names;
}

bool IsMovieName(const std::string &path) {
    const std::string extension = Extension(path);
    const std::vector<std::string> &names = MovieExtensions();
    return !extension.empty() && std::find(names.begin(), names.end(), extension) != names.end();
}

struct MovieReader::State {
    std::string name;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scale = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *decoded = nullptr; // the frame the decoder gave last
    AVFrame *held = nullptr;    // the frame before it, kept for a frame that falls in a gap
    int stream = -1;
    AVRational timeBase{0, 1};
    AVRational rate{0, 1};
    std::int64_t start = 0;
    int frames = 0;
    int bits = 8;
    bool fileEnded = false;
    bool decoderEnded = false;
    int decodedIndex = -1; // index of decoded, -1 when there is none
    int heldIndex = -1;
    int counted = 0;       // frames given since the start, for streams without time stamps
    bool fromStart = true; // decoding has not been moved by a seek

    ~State() {
        sws_freeContext(scale);
        av_frame_free(&decoded);
        av_frame_free(&held);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    [[noreturn]] void fail(const std::string &why) const { throw ImageError(name + ": " + why); }

    // The index of the frame shown at a time stamp, from its time since the start.
    int indexOf(const AVFrame *frame) const {
        const std::int64_t stamp = frame->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE) {
            return fromStart ? counted : -1;
        }
        const double seconds = static_cast<double>(stamp - start) * av_q2d(timeBase);
        return static_cast<int>(std::lround(seconds * av_q2d(rate)));
    }

    // Moves to the key frame at or before the frame's time; false when the format cannot.
    bool seek(int frame) {
        const std::int64_t target = start + av_rescale_q(frame, av_inv_q(rate), timeBase);
        if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(codec);
        fileEnded = decoderEnded = false;
        decodedIndex = heldIndex = -1;
        fromStart = frame == 0;
        counted = 0;
        return true;
    }

    // The decoder's next frame into decoded, the one before kept in held; false at the end.
    bool next() {
        while (true) {
            const int got = avcodec_receive_frame(codec, held);
            if (got == 0) {
                std::swap(held, decoded);
                heldIndex = decodedIndex;
                decodedIndex = indexOf(decoded);
                ++counted;
                return true;
            }
            if (got == AVERROR_EOF) {
                decoderEnded = true;
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                fail("cannot decode the movie (" + AvError(got) + ")");
            }
            if (fileEnded) {
                fail("cannot decode the movie (the decoder wants more than the file holds)");
            }
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                fileEnded = true;
                // An empty packet drains the frames the decoder still holds back.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (read < 0) {
                fail("cannot read the movie (" + AvError(read) + ")");
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec, packet);
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    av_packet_unref(packet);
                    fail("cannot decode the movie (" + AvError(sent) + ")");
                }
            }
            av_packet_unref(packet);
        }
    }
};

MovieReader::MovieReader(const std::string &readable, const std::string &name)
    : state_(std::make_unique<State>()) {
    RouteLibraryMessages();
    State &s = *state_;
    s.name = name;
    int result = avformat_open_input(&s.format, readable.c_str(), nullptr, nullptr);
    if (result < 0) {
        s.fail("cannot read the movie (" + AvError(result) + ")");
    }
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0) {
        s.fail("cannot read the movie (" + AvError(result) + ")");
    }
    const AVCodec *decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0 || !decoder) {
        s.fail(s.stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for the movie's video"
                                                     : "the movie has no video");
    }
    AVStream *video = s.format->streams[s.stream];
    s.timeBase = video->time_base;
    s.start = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
    s.rate = video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0 ? video->avg_frame_rate
                                                                            : video->r_frame_rate;
    if (!(s.rate.num > 0 && s.rate.den > 0)) {
        s.fail("the movie does not say its frame rate");
    }
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, video->codecpar) < 0) {
        s.fail("cannot set up the movie's decoder");
    }
    // One thread: the renderer's threads are the only ones, and a system that refuses threads
    // cannot make the decoder fail.
    s.codec->thread_count = 1;
    result = avcodec_open2(s.codec, decoder, nullptr);
    if (result < 0) {
        s.fail("cannot open the movie's decoder (" + AvError(result) + ")");
    }
    s.packet = av_packet_alloc();
    s.decoded = av_frame_alloc();
    s.held = av_frame_alloc();
    if (!s.packet || !s.decoded || !s.held) {
        throw std::bad_alloc();
    }
    const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(s.codec->pix_fmt);
    s.bits = pixels && pixels->comp[0].depth > 8 ? 16 : 8;
    if (s.codec->width <= 0 || s.codec->height <= 0) {
        s.fail("the movie's picture is empty (" + std::to_string(s.codec->width) + "x" +
               std::to_string(s.codec->height) + ")");
    }
    // The texels as kept, the decoder's picture and the conversion's.
    const double texels = static_cast<double>(s.codec->width) * s.codec->height;
    const double bytes = texels * (s.bits / 8) * 3 * 2 + texels * 4;
    if (bytes > kPanoramaMemoryLimitBytes) {
        s.fail("a " + std::to_string(s.codec->width) + "x" + std::to_string(s.codec->height) +
               " movie takes " + MemorySize(bytes) +
               " a frame to read, more than the renderer's "
               "limit of " +
               MemorySize(kPanoramaMemoryLimitBytes));
    }
    if (video->nb_frames > 0) {
        s.frames = static_cast<int>(std::min<std::int64_t>(video->nb_frames, 1 << 30));
    } else {
        // The container does not say: its video packets are counted, a frame each.
        while ((result = av_read_frame(s.format, s.packet)) >= 0) {
            s.frames += s.packet->stream_index == s.stream ? 1 : 0;
            av_packet_unref(s.packet);
        }
        if (result != AVERROR_EOF) {
            s.fail("cannot read the movie (" + AvError(result) + ")");
        }
        if (!s.seek(0)) {
            s.fail("cannot go back to the movie's start");
        }
    }
    if (s.frames <= 0) {
        s.fail("the movie has no frames");
    }
}

MovieReader::~MovieReader() = default;

int MovieReader::frames() const {
    return state_->frames;
}

double MovieReader::framesPerSecond() const {
    return av_q2d(state_->rate);
}

Texels MovieReader::read(int frame, ColourMode colour, std::vector<std::string> *messages) {
    State &s = *state_;
    t_messages = messages;
    struct Restore {
        ~Restore() { t_messages = nullptr; }
    } restore;
    const std::string which = "frame " + std::to_string(frame);
    // Frames in order are decoded on from the last; a frame behind it, or more than a few
    // seconds of decoding ahead, is sought.
    const int ahead = std::max(1, static_cast<int>(4 * av_q2d(s.rate)));
    const bool seekFirst = s.decodedIndex < 0
                               ? !s.fromStart || s.counted > 0 || frame > ahead
                               : frame < s.decodedIndex || frame > s.decodedIndex + ahead;
    bool fromTheStart = false;
    if (seekFirst && !s.seek(frame)) {
        if (!s.seek(0)) {
            s.fail("cannot seek to " + which);
        }
        fromTheStart = true;
    }
    const AVFrame *shown = nullptr;
    if (s.decodedIndex == frame) {
        shown = s.decoded;
    }
    while (!shown) {
        if (!s.next()) {
            // The last frame stays on screen to the movie's end.
            if (s.decodedIndex >= 0 && s.decodedIndex < frame && frame < s.frames) {
                shown = s.decoded;
                break;
            }
            s.fail(which + " is past the end of what the movie holds");
        }
        if (s.decodedIndex < 0) {
            s.fail("the movie's frames have no time stamps to find " + which + " by");
        }
        if (s.decodedIndex == frame) {
            shown = s.decoded;
        } else if (s.decodedIndex > frame) {
            if (s.heldIndex >= 0 && s.heldIndex < frame) {
                shown = s.held; // a frame in a gap shows the one before it
            } else if (!fromTheStart && !s.fromStart) {
                // The seek landed past the frame: decode from the start instead.
                if (!s.seek(0)) {
                    s.fail("cannot seek to " + which);
                }
                fromTheStart = true;
            } else {
                shown = s.decoded; // the movie's first picture starts after the frame's time
            }
        }
    }

    Texels texels;
    texels.width = shown->width;
    texels.height = shown->height;
    texels.channels = 3;
    texels.type = s.bits == 8 ? Texels::Type::kUint8 : Texels::Type::kUint16;
    texels.decode = DecodeTable(s.bits, colour);
    const AVPixelFormat target = s.bits == 8 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGB48;
    s.scale = sws_getCachedContext(s.scale, shown->width, shown->height,
                                   static_cast<AVPixelFormat>(shown->format), shown->width,
                                   shown->height, target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s.scale) {
        s.fail("cannot convert " + which + " to RGB");
    }
    // The picture's own colour matrix and range, as ffmpeg converts it.
    const int space =
        shown->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : shown->colorspace;
    sws_setColorspaceDetails(s.scale, sws_getCoefficients(space),
                             shown->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    const size_t samples = static_cast<size_t>(texels.width) * texels.height * 3;
    std::uint8_t *planes[4] = {};
    int strides[4] = {};
    if (s.bits == 8) {
        texels.codes8.resize(samples + 1); // a byte to spare, as ImageFile's texels have
        texels.codes8[samples] = 0;
        planes[0] = texels.codes8.data();
        strides[0] = texels.width * 3;
    } else {
        texels.codes16.resize(samples);
        planes[0] = reinterpret_cast<std::uint8_t *>(texels.codes16.data());
        strides[0] = texels.width * 6;
    }
    if (sws_scale(s.scale, shown->data, shown->linesize, 0, shown->height, planes, strides) !=
        shown->height) {
        s.fail("cannot convert " + which + " to RGB");
    }
    return texels;
}
