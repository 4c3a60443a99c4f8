#include "output/movie_write.h"

#include "base/image_error.h"
#include "base/movie_library.h"
#include "common/text.h"
#include "output/movie_sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Players decode what their codec's levels allow: H.264's level 5.2 holds 36864 macroblocks
// (4096x2304), H.265's level 6.2 35651584 samples (8192x4320). x265 prints its banner and
// statistics on standard error itself unless told not to; FFV1's version 3 codes slices on
// every core and checks each with a CRC.
const std::vector<MovieCodec> kCodecs = {
    {"h264", "H.264", "yuv420p, what every player plays", "libx264", "yuv420p", "preset=medium",
     true, nullptr, 36864.0 * 256, 16, "4096x2304, level 5.2",
     "--codec h265 holds it (H.265's level 6 decodes up to 8192x4320)"},
    {"h265", "H.265", "yuv420p, for pictures larger than H.264 players decode", "libx265",
     "yuv420p", "preset=medium:x265-params=log-level=error", true, "hvc1", 35651584.0, 1,
     "8192x4320, level 6.2", "--codec prores or --codec ffv1 keep it as a master to encode from"},
    {"prores", "ProRes 422 HQ", "ProRes 422 HQ, 10 bits; .mov or .mkv", "prores_ks", "yuv422p10le",
     "profile=hq:vendor=apl0", false, nullptr, 0.0, 1, "", ""},
    {"ffv1", "FFV1 (lossless)", "lossless RGB; .mkv", "ffv1", "bgr0", "level=3:slicecrc=1", false,
     nullptr, 0.0, 1, "", ""},
    // What media servers and planetarium playback decode on the graphics card.
    {"hap", "Hap", "Vidvox Hap, for media servers; .mov", "hap", "rgba", "format=hap", false,
     nullptr, 0.0, 1, "", "", false, 4},
    {"hap_alpha", "Hap Alpha", "Hap with --mask alpha's transparency; .mov", "hap", "rgba",
     "format=hap_alpha", false, nullptr, 0.0, 1, "", "", true, 4},
    {"hap_q", "Hap Q", "Hap at a higher quality, twice the size; .mov", "hap", "rgba",
     "format=hap_q", false, nullptr, 0.0, 1, "", "", false, 4},
    {"dnxhr", "DNxHR HQ", "Avid DNxHR HQ, 8-bit 4:2:2, for editing; .mov, at least 256x120",
     "dnxhd", "yuv422p", "profile=dnxhr_hq", false, nullptr, 0.0, 1, "", ""},
};

// The luma samples a codec's level counts, in its whole blocks.
double LevelSamples(const MovieCodec &codec, int width, int height) {
    const double block = codec.levelBlock;
    return std::ceil(width / block) * std::ceil(height / block) * block * block;
}

const AVOutputFormat *ContainerOf(const std::string &path) {
    return av_guess_format(nullptr, path.c_str(), nullptr);
}

// ".mov or .mkv": the movie extensions whose containers hold the codec.
std::string ContainersHolding(AVCodecID codec) {
    std::vector<std::string> holding;
    for (const char *extension : {"mp4", "mov", "mkv"}) {
        const AVOutputFormat *container = ContainerOf(std::string("movie.") + extension);
        if (container && avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL) == 1) {
            holding.push_back(std::string(".") + extension);
        }
    }
    return common::JoinedList(holding);
}

// Sets the encoder up for the movie's frames and opens it; FFmpeg's code, negative for an error.
int OpenEncoder(AVCodecContext *encoder, const AVCodec *codecOf, const MovieSettings &settings,
                bool globalHeader) {
    const MovieCodec &codec = *settings.codec;
    AVCodecContext &e = *encoder;
    e.width = settings.width;
    e.height = settings.height;
    e.pix_fmt = av_get_pix_fmt(codec.pixelFormat);
    e.time_base =
        AVRational{static_cast<int>(settings.rate.den), static_cast<int>(settings.rate.num)};
    e.framerate =
        AVRational{static_cast<int>(settings.rate.num), static_cast<int>(settings.rate.den)};
    e.sample_aspect_ratio = AVRational{1, 1};
    // The values are sRGB codes: YUV codecs get them as BT.709's matrix in limited range, the
    // way players expect, and RGB codecs get the RGB codes themselves.
    const bool rgb = av_pix_fmt_desc_get(e.pix_fmt)->flags & AV_PIX_FMT_FLAG_RGB;
    e.color_primaries = AVCOL_PRI_BT709;
    e.color_trc = AVCOL_TRC_IEC61966_2_1;
    e.colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    e.color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // The conversion puts subsampled chroma at the middle of the pixels it covers, which
    // H.264's and H.265's streams must say, or players take it to be on the left column.
    e.chroma_sample_location = rgb ? AVCHROMA_LOC_UNSPECIFIED : AVCHROMA_LOC_CENTER;
    e.thread_count = 0;
    if (globalHeader) {
        e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary *options = nullptr;
    av_dict_parse_string(&options, codec.options, "=", ":", 0);
    if (codec.takesCrf) {
        av_dict_set_int(&options, "crf", settings.crf, 0);
    }
    const int code = avcodec_open2(encoder, codecOf, &options);
    av_dict_free(&options);
    return code;
}

} // namespace

const std::vector<MovieCodec> &MovieCodecs() {
    return kCodecs;
}

const ChoiceWords<const MovieCodec *> &MovieCodecWords() {
    static const ChoiceWords<const MovieCodec *> words = [] {
        ChoiceWords<const MovieCodec *> made;
        for (const MovieCodec &codec : kCodecs) {
            made.push_back({codec.name, &codec, codec.meaning});
        }
        return made;
    }();
    return words;
}

std::vector<std::string> CheckMovie(const std::string &path, const MovieSettings &settings) {
    RouteLibraryMessages();
    const MovieCodec &codec = *settings.codec;
    const AVCodec *encoder = avcodec_find_encoder_by_name(codec.encoder);
    if (!encoder) {
        throw ImageError(std::string("this renderer's FFmpeg libraries have no ") + codec.encoder +
                         " encoder, which writes " + codec.title);
    }
    const AVOutputFormat *container = ContainerOf(path);
    if (!container) {
        throw ImageError(path + ": FFmpeg's libraries write no movie of that name");
    }
    if (avformat_query_codec(container, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
        throw ImageError(std::string(codec.title) + " cannot go in a ." +
                         path.substr(path.rfind('.') + 1) + " movie; it goes in " +
                         ContainersHolding(encoder->id));
    }
    const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(av_get_pix_fmt(codec.pixelFormat));
    const int across = std::max(1 << pixels->log2_chroma_w, codec.sizeMultiple),
              down = std::max(1 << pixels->log2_chroma_h, codec.sizeMultiple);
    if (settings.width % across != 0 || settings.height % down != 0) {
        const std::string size =
            std::to_string(settings.width) + "x" + std::to_string(settings.height);
        const auto multiple = [](int n) {
            return n == 2 ? std::string("an even") : "a multiple of " + std::to_string(n) + " as";
        };
        const std::string need =
            across == down ? multiple(across) + " width and height"
                           : multiple(across) + " width" + (down > 1 ? " and height" : "");
        const auto up = [](int side, int n) { return (side + n - 1) / n * n; };
        throw ImageError(size + ": " + codec.title + " movies (" + codec.pixelFormat + ") need " +
                         need + ", as " + std::to_string(up(settings.width, across)) + "x" +
                         std::to_string(up(settings.height, down)));
    }
    // What else the encoder refuses (a size too small, say) is found by opening it once.
    std::vector<std::string> said;
    {
        const LibraryMessagesTo collect(&said);
        AVCodecContext *trial = avcodec_alloc_context3(encoder);
        const int code = trial ? OpenEncoder(trial, encoder, settings, false) : AVERROR(ENOMEM);
        avcodec_free_context(&trial);
        if (code < 0) {
            std::string why = LibraryError(code);
            for (const std::string &message : said) {
                why += "; " + message;
            }
            throw ImageError(std::to_string(settings.width) + "x" +
                             std::to_string(settings.height) + ": the " + codec.title +
                             " encoder refuses the movie (" + why + ")");
        }
    }
    std::vector<std::string> notes;
    if (codec.commonPlayerSamples > 0 &&
        LevelSamples(codec, settings.width, settings.height) > codec.commonPlayerSamples) {
        notes.push_back(std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                        " is larger than the pictures common " + codec.title +
                        " players decode (up to " + codec.commonPlayerLimit + "); " +
                        codec.biggerPictures);
    }
    return notes;
}

struct MovieWriter::State {
    std::unique_ptr<common::OutputFile> file;
    MovieSettings settings;
    std::string name; // the movie as the user named it
    AVFormatContext *output = nullptr;
    AVCodecContext *encoder = nullptr;
    SwsContext *scale = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    AVStream *stream = nullptr;
    std::unique_ptr<SoundCopy> sound;
    std::vector<std::string> notes;
    std::int64_t frames = 0; // added so far

    ~State() {
        sound.reset();
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        if (output) {
            avio_closep(&output->pb);
            avformat_free_context(output);
        }
        // The file, last: unless it was committed, its temporary goes with it.
    }

    // What the libraries said while this movie was written, for the errors they end in.
    std::vector<std::string> libraryMessages;

    [[noreturn]] void fail(const std::string &what, int code) const {
        std::string said;
        for (const std::string &message : libraryMessages) {
            said += "; " + message;
        }
        throw ImageError(name + ": cannot " + what + " (" + LibraryError(code) + said + ")");
    }

    // Writes the packets the encoder has ready.
    void drain() {
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return;
            }
            if (got < 0) {
                fail("encode the movie", got);
            }
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(output, packet);
            if (written < 0) {
                fail("write the movie", written);
            }
        }
    }
};

MovieWriter::MovieWriter(std::unique_ptr<common::OutputFile> file, const MovieSettings &settings)
    : state_(std::make_unique<State>()) {
    RouteLibraryMessages();
    State &s = *state_;
    const LibraryMessagesTo collect(&s.libraryMessages);
    s.name = file->path();
    s.file = std::move(file);
    s.settings = settings;
    const MovieCodec &codec = *settings.codec;
    const std::string &written = s.file->writtenPath();
    int code =
        avformat_alloc_output_context2(&s.output, ContainerOf(s.name), nullptr, written.c_str());
    if (code < 0) {
        s.fail("start the movie", code);
    }
    const AVCodec *encoder = avcodec_find_encoder_by_name(codec.encoder);
    s.encoder = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    s.stream = avformat_new_stream(s.output, nullptr);
    if (!s.encoder || !s.frame || !s.packet || !s.stream) {
        throw ImageError(s.name + ": cannot start the movie (out of memory)");
    }
    // Containers with tags of their own (MP4, QuickTime) take the one Apple's players need.
    if (codec.appleTag && s.output->oformat->codec_tag) {
        s.stream->codecpar->codec_tag =
            MKTAG(codec.appleTag[0], codec.appleTag[1], codec.appleTag[2], codec.appleTag[3]);
    }
    code = OpenEncoder(s.encoder, encoder, settings, s.output->oformat->flags & AVFMT_GLOBALHEADER);
    if (code < 0) {
        s.fail(std::string("open the ") + codec.title + " encoder", code);
    }
    const AVCodecContext &e = *s.encoder;
    const bool rgb = av_pix_fmt_desc_get(e.pix_fmt)->flags & AV_PIX_FMT_FLAG_RGB;
    const std::uint32_t tag = s.stream->codecpar->codec_tag;
    code = avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
    if (code < 0) {
        s.fail("start the movie", code);
    }
    // The Apple tag wins; otherwise the encoder's own tag stands (Hap's says which Hap it is).
    if (tag) {
        s.stream->codecpar->codec_tag = tag;
    }
    s.stream->time_base = e.time_base;
    s.stream->avg_frame_rate = e.framerate;
    s.frame->format = e.pix_fmt;
    s.frame->width = e.width;
    s.frame->height = e.height;
    // Some encoders (ProRes) write the colours their frames carry, not the stream's: each frame
    // says them too.
    s.frame->color_primaries = e.color_primaries;
    s.frame->color_trc = e.color_trc;
    s.frame->colorspace = e.colorspace;
    s.frame->color_range = e.color_range;
    s.frame->chroma_location = e.chroma_sample_location;
    code = av_frame_get_buffer(s.frame, 0);
    if (code < 0) {
        s.fail("start the movie", code);
    }
    s.scale = sws_getContext(
        e.width, e.height, settings.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, e.width, e.height,
        e.pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!s.scale) {
        throw ImageError(s.name + ": cannot convert the frames to " + codec.pixelFormat);
    }
    if (!rgb) {
        sws_setColorspaceDetails(s.scale, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    if (!settings.sound.empty()) {
        s.sound = std::make_unique<SoundCopy>(settings.sound, settings.soundName, s.output,
                                              settings.soundSpan, settings.soundStream);
        if (!s.sound->note().empty()) {
            s.notes.push_back(s.sound->note());
        }
    }
    code = avio_open(&s.output->pb, written.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        s.fail("write the movie", code);
    }
    AVDictionary *muxing = nullptr;
    // The index goes before the pictures, so players start a movie before they have all of it,
    // and the colours are said in the container too ('colr'), where players of codecs that do
    // not carry them (or carry them in each frame only) look.
    if (std::string(s.output->oformat->name).find("mp4") != std::string::npos ||
        std::string(s.output->oformat->name).find("mov") != std::string::npos) {
        av_dict_set(&muxing, "movflags", "+faststart+write_colr", 0);
    }
    code = avformat_write_header(s.output, &muxing);
    av_dict_free(&muxing);
    if (code < 0) {
        s.fail("write the movie", code);
    }
}

MovieWriter::~MovieWriter() = default;

const std::vector<std::string> &MovieWriter::notes() const {
    return state_->notes;
}

std::string MovieWriter::soundText() const {
    return state_->sound && state_->sound->copying() ? state_->sound->streamText() : "";
}

void MovieWriter::add(const StoredValues &values) {
    State &s = *state_;
    s.libraryMessages.clear();
    const LibraryMessagesTo collect(&s.libraryMessages);
    if (values.type != StoredValues::Type::kUint8 ||
        values.channels != (s.settings.alpha ? 4 : 3) || values.width != s.encoder->width ||
        values.height != s.encoder->height) {
        throw ImageError(s.name + ": a frame is not 8-bit " + (s.settings.alpha ? "RGBA" : "RGB") +
                         " of the movie's size");
    }
    int code = av_frame_make_writable(s.frame);
    if (code < 0) {
        s.fail("encode the movie", code);
    }
    const std::uint8_t *rows[1] = {values.bytes.data()};
    const int strides[1] = {static_cast<int>(values.rowBytes())};
    sws_scale(s.scale, rows, strides, 0, values.height, s.frame->data, s.frame->linesize);
    s.frame->pts = s.frames++;
    if (s.sound) {
        s.sound->copyUntil(s.settings.rate.secondsOf(s.frames));
    }
    code = avcodec_send_frame(s.encoder, s.frame);
    if (code < 0) {
        s.fail("encode the movie", code);
    }
    s.drain();
}

void MovieWriter::finish() {
    State &s = *state_;
    s.libraryMessages.clear();
    const LibraryMessagesTo collect(&s.libraryMessages);
    int code = avcodec_send_frame(s.encoder, nullptr);
    if (code < 0) {
        s.fail("encode the movie", code);
    }
    s.drain();
    if (s.sound) {
        s.sound->finish();
    }
    code = av_write_trailer(s.output);
    if (code < 0) {
        s.fail("write the movie", code);
    }
    code = avio_closep(&s.output->pb);
    if (code < 0) {
        s.fail("write the movie", code);
    }
    s.file->commit();
}
