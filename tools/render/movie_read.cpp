#include "movie_read.h"

#include "image_library.h"
#include "image_read.h"
#include "movie_library.h"
#include "yuv_planes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

bool IsMovieFile(const std::string &path) {
    RouteLibraryMessages();
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    bool movie = false;
    // A demuxer of single pictures (PNG, JPEG and the other image pipes) reads images, not
    // movies.
    const std::string demuxer = format->iformat->name;
    const bool pictures = demuxer == "image2" || demuxer.find("_pipe") != std::string::npos;
    if (!pictures) {
        // The streams are known even where their first packets cannot be read: the reader
        // then says what is wrong with the movie.
        avformat_find_stream_info(format, nullptr);
        movie = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0 ||
                av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    }
    avformat_close_input(&format);
    return movie;
}

namespace {

// How a picture is turned to be shown, as ffmpeg turns it by the stream's display matrix.
enum class Turn {
    kNone,
    kClockwise,
    kCounterClockwise,
    kTranspose,
    kClockwiseFlipped,
    kHalf,
    kMirror,
    kUpsideDown
};

// The turn of ffmpeg's automatic rotation for a display matrix; empty when it is not a quarter
// turn, which ffmpeg would rotate by filtering.
std::optional<Turn> TurnOf(const std::int32_t *matrix) {
    if (!matrix) {
        return Turn::kNone;
    }
    double theta = -std::round(av_display_rotation_get(matrix));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0) {
        return matrix[3] > 0 ? Turn::kTranspose : Turn::kClockwise;
    }
    if (std::fabs(theta - 180) < 1.0) {
        const bool mirror = matrix[0] < 0, upsideDown = matrix[4] < 0;
        return mirror && upsideDown ? Turn::kHalf
               : mirror             ? Turn::kMirror
               : upsideDown         ? Turn::kUpsideDown
                                    : Turn::kNone;
    }
    if (std::fabs(theta - 270) < 1.0) {
        return matrix[3] < 0 ? Turn::kClockwiseFlipped : Turn::kCounterClockwise;
    }
    if (std::fabs(theta) < 1.0) {
        return matrix[4] < 0 ? Turn::kUpsideDown : Turn::kNone;
    }
    return std::nullopt;
}

// The texels turned: each texel of the result is the one the turn brings there.
template <typename Code> void TurnTexels(Turn turn, int width, int height, Buffer<Code> *codes) {
    if (turn == Turn::kNone) {
        return;
    }
    const bool quarter = turn == Turn::kClockwise || turn == Turn::kCounterClockwise ||
                         turn == Turn::kTranspose || turn == Turn::kClockwiseFlipped;
    const int outWidth = quarter ? height : width, outHeight = quarter ? width : height;
    Buffer<Code> turned(codes->size());
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            int column = x, row = y; // in the picture as decoded
            switch (turn) {
            case Turn::kClockwise:
                column = y, row = height - 1 - x;
                break;
            case Turn::kCounterClockwise:
                column = width - 1 - y, row = x;
                break;
            case Turn::kTranspose:
                column = y, row = x;
                break;
            case Turn::kClockwiseFlipped:
                column = width - 1 - y, row = height - 1 - x;
                break;
            case Turn::kHalf:
                column = width - 1 - x, row = height - 1 - y;
                break;
            case Turn::kMirror:
                column = width - 1 - x;
                break;
            case Turn::kUpsideDown:
                row = height - 1 - y;
                break;
            case Turn::kNone:
                break;
            }
            const size_t from = (static_cast<size_t>(row) * width + column) * 3;
            const size_t to = (static_cast<size_t>(y) * outWidth + x) * 3;
            for (int c = 0; c < 3; ++c) {
                turned[to + c] = (*codes)[from + c];
            }
        }
    }
    for (size_t i = static_cast<size_t>(width) * height * 3; i < codes->size(); ++i) {
        turned[i] = (*codes)[i];
    }
    codes->swap(turned);
}

// A decoded picture as the renderer's own conversion takes it: planar Y'CbCr of 8 to 16 bits
// in the machine's byte order, its chroma sited and its matrix known. Others are converted by
// FFmpeg's accurate conversion.
std::optional<YuvPlanes> PlanesOf(const AVFrame &picture) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(format);
    const std::uint64_t foreign = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                  AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                                  AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_ALPHA;
    const bool bigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (!pixels || (pixels->flags & foreign) || !(pixels->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        pixels->nb_components != 3 || ((pixels->flags & AV_PIX_FMT_FLAG_BE) != 0) != bigEndian ||
        pixels->log2_chroma_w > 1 || pixels->log2_chroma_h > 1) {
        return std::nullopt;
    }
    const int bits = pixels->comp[0].depth;
    for (int i = 0; i < 3; ++i) {
        const AVComponentDescriptor &c = pixels->comp[i];
        if (c.plane != i || c.shift != 0 || c.offset != 0 || c.depth != bits ||
            c.step != (bits > 8 ? 2 : 1) || bits < 8 || bits > 16) {
            return std::nullopt;
        }
    }
    YuvPlanes p;
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = picture.data[i];
        p.strides[i] = picture.linesize[i];
    }
    p.width = picture.width;
    p.height = picture.height;
    p.bits = bits;
    p.chromaShiftX = pixels->log2_chroma_w;
    p.chromaShiftY = pixels->log2_chroma_h;
    const bool jpeg = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                      format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                      format == AV_PIX_FMT_YUVJ411P;
    // H.264, H.265 and MPEG-2 say their chroma is on the left column unless the stream says
    // otherwise, but FFmpeg's encoders put it at the middle and leave the stream silent, and
    // its decoders then report the left: a movie saying the left is taken as FFmpeg makes and
    // converts it. Only a site no codec defaults to is taken at its word.
    switch (picture.chroma_location) {
    case AVCHROMA_LOC_UNSPECIFIED:
    case AVCHROMA_LOC_LEFT:
    case AVCHROMA_LOC_CENTER:
        p.site = ChromaSite::kCentre;
        break;
    case AVCHROMA_LOC_TOPLEFT:
        p.site = ChromaSite::kTopLeft;
        break;
    default:
        return std::nullopt;
    }
    switch (picture.colorspace) {
    case AVCOL_SPC_BT709:
        p.redWeight = 0.2126, p.blueWeight = 0.0722;
        break;
    case AVCOL_SPC_FCC:
        p.redWeight = 0.30, p.blueWeight = 0.11;
        break;
    case AVCOL_SPC_UNSPECIFIED: // BT.601, as ffmpeg takes it
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        p.redWeight = 0.299, p.blueWeight = 0.114;
        break;
    case AVCOL_SPC_SMPTE240M:
        p.redWeight = 0.212, p.blueWeight = 0.087;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: // its constant luminance taken as the matrix, as ffmpeg does
        p.redWeight = 0.2627, p.blueWeight = 0.0593;
        break;
    default:
        return std::nullopt;
    }
    p.fullRange = picture.color_range == AVCOL_RANGE_JPEG ||
                  (picture.color_range == AVCOL_RANGE_UNSPECIFIED && jpeg);
    return p;
}

} // namespace

struct MovieReader::State {
    std::string name;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scale = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *decoded = nullptr; // the picture the decoder gave last
    AVFrame *held = nullptr;    // the one before it
    int stream = -1;
    AVRational timeBase{0, 1};
    FrameRate rate;
    // The shown pictures' presentation time stamps, in the order they are shown, and where
    // the last one ends.
    std::vector<std::int64_t> stamps;
    std::int64_t end = 0;
    int bits = 8;
    Turn turn = Turn::kNone;
    bool fileEnded = false;
    int decodedPicture = -1; // the picture in decoded, -1 when none or not one of stamps
    std::int64_t decodedStamp = AV_NOPTS_VALUE;
    std::int64_t heldStamp = AV_NOPTS_VALUE;

    ~State() {
        sws_freeContext(scale);
        av_frame_free(&decoded);
        av_frame_free(&held);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    [[noreturn]] void fail(const std::string &why) const { throw ImageError(name + ": " + why); }

    // Converts a picture the renderer's own conversion does not take into the texels' codes,
    // sized for it, with FFmpeg's accurate conversion and the picture's own colour matrix and
    // range: YUV is limited range unless it says otherwise, grey and RGB full range.
    void convert(const AVFrame &shown, const std::string &which, Texels *texels) {
        const AVPixelFormat target = bits == 8 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGB48;
        scale = sws_getCachedContext(
            scale, shown.width, shown.height, static_cast<AVPixelFormat>(shown.format), shown.width,
            shown.height, target, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
            nullptr, nullptr);
        if (!scale) {
            fail("cannot convert " + which + " to RGB");
        }
        const AVPixFmtDescriptor *pixels =
            av_pix_fmt_desc_get(static_cast<AVPixelFormat>(shown.format));
        const bool yuv =
            pixels && !(pixels->flags & AV_PIX_FMT_FLAG_RGB) && pixels->nb_components >= 3;
        const int fullRange = shown.color_range == AVCOL_RANGE_JPEG   ? 1
                              : shown.color_range == AVCOL_RANGE_MPEG ? 0
                                                                      : (yuv ? 0 : 1);
        const int space =
            shown.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : shown.colorspace;
        sws_setColorspaceDetails(scale, sws_getCoefficients(space), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        std::uint8_t *planes[4] = {};
        int strides[4] = {};
        if (bits == 8) {
            planes[0] = texels->codes8.data();
            strides[0] = texels->width * 3;
        } else {
            planes[0] = reinterpret_cast<std::uint8_t *>(texels->codes16.data());
            strides[0] = texels->width * 6;
        }
        if (sws_scale(scale, shown.data, shown.linesize, 0, shown.height, planes, strides) !=
            shown.height) {
            fail("cannot convert " + which + " to RGB");
        }
    }

    // A time stamp's place among the pictures, counted in the stream's time base from the first.
    double secondsOf(std::int64_t stamp) const {
        return static_cast<double>(stamp - stamps.front()) * av_q2d(timeBase);
    }

    // A time stamp in frames at the rate from the first picture, rounded as ffmpeg's fps filter
    // rounds time stamps: to the nearest, halves away from zero.
    std::int64_t framesTo(std::int64_t stamp, const FrameRate &at) const {
        const AVRational frameBase{static_cast<int>(at.den), static_cast<int>(at.num)};
        return av_rescale_q_rnd(stamp - stamps.front(), timeBase, frameBase, AV_ROUND_NEAR_INF);
    }

    // Moves to the key frame at or before the time stamp.
    bool seek(std::int64_t stamp) {
        if (av_seek_frame(format, stream, stamp, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(codec);
        fileEnded = false;
        decodedPicture = -1;
        decodedStamp = heldStamp = AV_NOPTS_VALUE;
        return true;
    }

    // The decoder's next picture into decoded, the one before kept in held; false at the end.
    bool next() {
        while (true) {
            const int got = avcodec_receive_frame(codec, held);
            if (got == 0) {
                std::swap(held, decoded);
                heldStamp = decodedStamp;
                decodedStamp = decoded->best_effort_timestamp;
                const auto found = std::lower_bound(stamps.begin(), stamps.end(), decodedStamp);
                decodedPicture = found != stamps.end() && *found == decodedStamp
                                     ? static_cast<int>(found - stamps.begin())
                                     : -1;
                return true;
            }
            if (got == AVERROR_EOF) {
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                fail("cannot decode the movie (" + LibraryError(got) + ")");
            }
            if (fileEnded) {
                fail("cannot decode the movie (the decoder wants more than the file holds)");
            }
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                fileEnded = true;
                // An empty packet drains the pictures the decoder still holds back.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (read < 0) {
                fail("cannot read the movie (" + LibraryError(read) + ")");
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec, packet);
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    av_packet_unref(packet);
                    fail("cannot decode the movie (" + LibraryError(sent) + ")");
                }
            }
            av_packet_unref(packet);
        }
    }

    // Decodes to the picture, from where decoding is or from a seek before it. Returns the
    // frame that shows it: the picture itself, or where the decoder never gives it (a picture
    // an open group of pictures cannot decode), the one shown before it, else the next.
    const AVFrame *decodeTo(int picture, const std::string &which) {
        const std::int64_t target = stamps[picture];
        const std::int64_t ahead = av_rescale_q(4, AVRational{1, 1}, timeBase);
        const bool onTheWay = decodedStamp != AV_NOPTS_VALUE && decodedStamp <= target &&
                              target - decodedStamp <= ahead;
        if (decodedPicture == picture) {
            return decoded;
        }
        // Seeks land at a key frame at or before the time asked; where a format's seeking
        // lands past the picture, it is asked again further back, and at last from the start.
        std::int64_t back = 0;
        bool seekNow = !onTheWay;
        for (int tries = 0; tries < 64; ++tries) {
            if (seekNow) {
                const std::int64_t to =
                    back > target - stamps.front() ? stamps.front() - 1 : target - back;
                if (!seek(to) && !seek(stamps.front())) {
                    fail("cannot seek to " + which);
                }
            }
            seekNow = true;
            bool landedPast = false;
            while (next()) {
                if (decodedStamp == AV_NOPTS_VALUE) {
                    fail("the movie's pictures have no time stamps to find " + which + " by");
                }
                if (decodedStamp == target) {
                    return decoded;
                }
                if (decodedStamp > target) {
                    if (heldStamp != AV_NOPTS_VALUE && heldStamp < target) {
                        return held;
                    }
                    landedPast = true;
                    break;
                }
            }
            if (!landedPast) {
                // The decoder ended before the picture: the last one stays on screen.
                if (decodedStamp != AV_NOPTS_VALUE && decodedStamp < target) {
                    return decoded;
                }
                fail(which + " is past the end of what the movie holds");
            }
            if (back > target - stamps.front()) {
                return decoded; // from the start, the first picture decoded is after it
            }
            back = back == 0 ? av_rescale_q(1, AVRational{1, 1}, timeBase) : back * 2;
        }
        fail("cannot seek to " + which);
    }
};

MovieReader::MovieReader(const std::string &readable, const std::string &name)
    : state_(std::make_unique<State>()) {
    RouteLibraryMessages();
    State &s = *state_;
    s.name = name;
    s.format = avformat_alloc_context();
    if (!s.format) {
        throw std::bad_alloc();
    }
    // Packets whose time stamps the file leaves out get them from the demuxer.
    s.format->flags |= AVFMT_FLAG_GENPTS;
    int result = avformat_open_input(&s.format, readable.c_str(), nullptr, nullptr);
    if (result < 0) {
        s.fail("cannot read the movie (" + LibraryError(result) + ")");
    }
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0) {
        s.fail("cannot read the movie (" + LibraryError(result) + ")");
    }
    const AVCodec *decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0 || !decoder) {
        s.fail(s.stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for the movie's video"
                                                     : "the movie has no video");
    }
    AVStream *video = s.format->streams[s.stream];
    s.timeBase = video->time_base;
    const AVRational guessed = av_guess_frame_rate(s.format, video, nullptr);
    if (!(guessed.num > 0 && guessed.den > 0)) {
        s.fail("the movie does not say its frame rate");
    }
    s.rate = {guessed.num, guessed.den};
    const std::optional<Turn> turn = TurnOf(reinterpret_cast<const std::int32_t *>(
        av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
    if (!turn) {
        s.fail("the movie is to be shown turned by an angle that is not a quarter turn, which "
               "the renderer does not turn");
    }
    s.turn = *turn;
    const AVCodecParameters *parameters = video->codecpar;
    const AVPixFmtDescriptor *pixels =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    s.bits = pixels && pixels->comp[0].depth > 8 ? 16 : 8;
    if (parameters->width <= 0 || parameters->height <= 0) {
        s.fail("the movie's picture is empty (" + std::to_string(parameters->width) + "x" +
               std::to_string(parameters->height) + ")");
    }
    // The texels as kept, the decoder's picture and the conversion's.
    const double texels = static_cast<double>(parameters->width) * parameters->height;
    const double bytes = texels * (s.bits / 8) * 3 * 3 + texels * 4;
    if (bytes > kPanoramaMemoryLimitBytes) {
        s.fail("a " + std::to_string(parameters->width) + "x" + std::to_string(parameters->height) +
               " movie takes " + MemorySize(bytes) +
               " a picture to read, more than the renderer's limit of " +
               MemorySize(kPanoramaMemoryLimitBytes));
    }
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, parameters) < 0) {
        s.fail("cannot set up the movie's decoder");
    }
    // One thread: the renderer's threads are the only ones, and a system that refuses threads
    // cannot make the decoder fail.
    s.codec->thread_count = 1;
    s.codec->pkt_timebase = s.timeBase;
    result = avcodec_open2(s.codec, decoder, nullptr);
    if (result < 0) {
        s.fail("cannot open the movie's decoder (" + LibraryError(result) + ")");
    }
    s.packet = av_packet_alloc();
    s.decoded = av_frame_alloc();
    s.held = av_frame_alloc();
    if (!s.packet || !s.decoded || !s.held) {
        throw std::bad_alloc();
    }
    // The index: every shown picture's time stamp, from the packets. Those the edit list leaves
    // out are marked to be discarded, and the decoder drops their pictures.
    const std::int64_t frameLength =
        std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(guessed), s.timeBase));
    while ((result = av_read_frame(s.format, s.packet)) >= 0) {
        if (s.packet->stream_index == s.stream && !(s.packet->flags & AV_PKT_FLAG_DISCARD)) {
            const std::int64_t stamp =
                s.packet->pts != AV_NOPTS_VALUE ? s.packet->pts : s.packet->dts;
            if (stamp == AV_NOPTS_VALUE) {
                av_packet_unref(s.packet);
                s.fail("the movie's pictures have no time stamps to find them by");
            }
            s.stamps.push_back(stamp);
            s.end = std::max(s.end,
                             stamp + (s.packet->duration > 0 ? s.packet->duration : frameLength));
        }
        av_packet_unref(s.packet);
    }
    if (result != AVERROR_EOF) {
        s.fail("cannot read the movie (" + LibraryError(result) + ")");
    }
    std::sort(s.stamps.begin(), s.stamps.end());
    s.stamps.erase(std::unique(s.stamps.begin(), s.stamps.end()), s.stamps.end());
    if (s.stamps.empty()) {
        s.fail("the movie has no pictures");
    }
    if (!s.seek(s.stamps.front())) {
        s.fail("cannot go back to the movie's start");
    }
}

MovieReader::~MovieReader() = default;

int MovieReader::pictures() const {
    return static_cast<int>(state_->stamps.size());
}

FrameRate MovieReader::rate() const {
    return state_->rate;
}

double MovieReader::seconds() const {
    return state_->secondsOf(state_->end);
}

double MovieReader::startSeconds() const {
    return static_cast<double>(state_->stamps.front()) * av_q2d(state_->timeBase);
}

std::int64_t MovieReader::frames(const FrameRate &rate) const {
    return state_->framesTo(state_->end, rate);
}

int MovieReader::pictureOfFrame(std::int64_t frame, const FrameRate &rate) const {
    const State &s = *state_;
    if (frame < 0 || frame >= frames(rate)) {
        return -1;
    }
    // The last picture whose rounded time is at or before the frame.
    int low = 0, high = static_cast<int>(s.stamps.size()) - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (s.framesTo(s.stamps[middle], rate) <= frame) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

int MovieReader::pictureAt(double seconds) const {
    const State &s = *state_;
    if (!(seconds >= 0.0) || !(seconds < this->seconds())) {
        return -1;
    }
    int low = 0, high = static_cast<int>(s.stamps.size()) - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        // A picture whose time is the time asked for, to within rounding, is on screen then.
        if (s.secondsOf(s.stamps[middle]) <= seconds + 1e-9) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

Texels MovieReader::read(int picture, ColourMode colour, std::vector<std::string> *messages) {
    State &s = *state_;
    const LibraryMessagesTo collect(messages);
    const std::string which = "picture " + std::to_string(picture);
    if (picture < 0 || picture >= pictures()) {
        s.fail(which + " is not in the movie");
    }
    const AVFrame *shown = s.decodeTo(picture, which);

    Texels texels;
    texels.width = shown->width;
    texels.height = shown->height;
    texels.channels = 3;
    texels.type = s.bits == 8 ? Texels::Type::kUint8 : Texels::Type::kUint16;
    texels.decode = DecodeTable(s.bits, colour);
    const size_t samples = static_cast<size_t>(texels.width) * texels.height * 3;
    if (s.bits == 8) {
        texels.codes8.resize(samples + 1); // a byte to spare, as ImageFile's texels have
        texels.codes8[samples] = 0;
    } else {
        texels.codes16.resize(samples);
    }
    if (const std::optional<YuvPlanes> planes = PlanesOf(*shown)) {
        YuvToRgb(*planes, s.bits == 8 ? texels.codes8.data() : nullptr,
                 s.bits == 8 ? nullptr : texels.codes16.data());
    } else {
        s.convert(*shown, which, &texels);
    }
    if (s.bits == 8) {
        TurnTexels(s.turn, texels.width, texels.height, &texels.codes8);
    } else {
        TurnTexels(s.turn, texels.width, texels.height, &texels.codes16);
    }
    const bool quarter = s.turn == Turn::kClockwise || s.turn == Turn::kCounterClockwise ||
                         s.turn == Turn::kTranspose || s.turn == Turn::kClockwiseFlipped;
    if (quarter) {
        std::swap(texels.width, texels.height);
    }
    return texels;
}
