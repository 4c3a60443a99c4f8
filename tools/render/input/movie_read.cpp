#include "input/movie_read.h"

#include "base/image_error.h"
#include "base/image_library.h"
#include "base/movie_library.h"
#include "base/movie_stamps.h"
#include "base/movie_streams.h"
#include "base/texel_orientation.h"
#include "input/movie_timeline.h"
#include "input/yuv_planes.h"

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
#include <deque>
#include <map>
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

// The orientation of ffmpeg's automatic rotation for a display matrix; empty when it is not a
// quarter turn, which ffmpeg would rotate by filtering.
std::optional<Orientation> OrientationOf(const std::int32_t *matrix) {
    if (!matrix) {
        return Orientation::kAsStored;
    }
    double theta = -std::round(av_display_rotation_get(matrix));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1.0) {
        return matrix[3] > 0 ? Orientation::kTransposed : Orientation::kClockwise;
    }
    if (std::fabs(theta - 180) < 1.0) {
        const bool mirror = matrix[0] < 0, upsideDown = matrix[4] < 0;
        return mirror && upsideDown ? Orientation::kHalfTurn
               : mirror             ? Orientation::kMirrored
               : upsideDown         ? Orientation::kUpsideDown
                                    : Orientation::kAsStored;
    }
    if (std::fabs(theta - 270) < 1.0) {
        return matrix[3] < 0 ? Orientation::kTransverse : Orientation::kCounterClockwise;
    }
    if (std::fabs(theta) < 1.0) {
        return matrix[4] < 0 ? Orientation::kUpsideDown : Orientation::kAsStored;
    }
    return std::nullopt;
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
    std::string readable;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwsContext *scale = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *decoded = nullptr; // the picture the decoder gave last
    AVFrame *held = nullptr;    // the one before it
    int stream = -1;
    AVRational timeBase{0, 1};
    FrameRate rate;
    std::int64_t frameLength = 1; // a picture's length in the stream's time base, at its rate
    std::int64_t clockStart = 0;  // where the movie's time starts, in AV_TIME_BASE units
    int bits = 8;
    Orientation turn = Orientation::kAsStored;

    // The index. The shown pictures' time stamps, as the command line takes them (StampFixer),
    // in the order they are shown, and where the last one ends.
    std::vector<std::int64_t> stamps;
    std::int64_t end = 0;
    // Whether the pictures are known by the order the decoder gives them rather than by their
    // stamps: where packets leave their stamps out, the stamps a picture gets come from
    // decoding (and from the command line's guesses of the decoding stamps), so the index is
    // made by decoding the whole movie once, and reading never seeks.
    bool byOrder = false;
    // The key frames, where decoding can start after a seek: their shown stamp, their byte
    // position and their stamp as the file has it.
    struct Key {
        std::int64_t stamp;
        std::int64_t position;
        std::int64_t fileStamp;
    };
    std::vector<Key> keys;
    int jumpsClosed = 0;
    std::vector<std::string> notes;
    mutable std::map<std::pair<std::int64_t, std::int64_t>, std::vector<int>> framesAt;

    // The picture of each frame at the rate, worked out once for each rate asked.
    const std::vector<int> &picturesOfFrames(const FrameRate &at) const {
        auto found = framesAt.find({at.num, at.den});
        if (found == framesAt.end()) {
            found = framesAt
                        .emplace(std::make_pair(at.num, at.den),
                                 PicturesOfFrames(stamps, end, timeBase.num, timeBase.den, at))
                        .first;
        }
        return found->second;
    }

    // Decoding.
    std::unique_ptr<StampFixer> fixer;
    bool fileEnded = false;
    bool damaged = false;    // the decoder refused some of the data, said once
    int decodedPicture = -1; // the picture in decoded; -1 when none or not one of the index's
    int heldPicture = -1;
    int lastPicture = -1; // the furthest picture decoded since reading began where it did
    int order = 0;        // pictures the decoder gave since the start, when known by order
    std::int64_t decodedStamp = AV_NOPTS_VALUE;
    // The command line's decoding stamps: each packet's own, or where it has none, the one
    // after the packet before; while the decoder drains at the end, the stamps it would have
    // given, for the pictures that come out with none.
    std::int64_t nextDts = AV_NOPTS_VALUE;
    int sinceSend = 0;
    std::deque<std::int64_t> drainDts;
    std::int64_t lastLength = 0; // the last picture's length, from its packet where it says

    ~State() {
        sws_freeContext(scale);
        av_frame_free(&decoded);
        av_frame_free(&held);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    [[noreturn]] void fail(const std::string &why) const { throw ImageError(name + ": " + why); }

    // Opens the file (again) for reading from its first packet.
    void open() {
        avformat_close_input(&format);
        format = avformat_alloc_context();
        if (!format) {
            throw std::bad_alloc();
        }
        int result = avformat_open_input(&format, readable.c_str(), nullptr, nullptr);
        if (result < 0) {
            fail("cannot read the movie (" + LibraryError(result) + ")");
        }
        result = avformat_find_stream_info(format, nullptr);
        if (result < 0) {
            fail("cannot read the movie (" + LibraryError(result) + ")");
        }
        if (stream >= 0) {
            // Opened again: the same file, its streams where they were.
            startDecoding();
        }
    }

    // Decoding begins at the file's first packet.
    void startDecoding() {
        AVStream &video = *format->streams[stream];
        fixer = std::make_unique<StampFixer>(*format, video, clockStart);
        if (codec) {
            avcodec_flush_buffers(codec);
        }
        fileEnded = false;
        decodedPicture = heldPicture = lastPicture = -1;
        order = 0;
        decodedStamp = AV_NOPTS_VALUE;
        // Before the first packet, as many pictures back as the decoder holds back.
        nextDts = video.avg_frame_rate.num > 0
                      ? -av_rescale_q(codec ? codec->has_b_frames : video.codecpar->video_delay,
                                      av_inv_q(video.avg_frame_rate), timeBase)
                      : 0;
        sinceSend = 0;
        drainDts.clear();
    }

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

    // The picture a decoded picture's stamp is, or -1 for none of the index's.
    int pictureOf(std::int64_t stamp) const {
        const auto found = std::lower_bound(stamps.begin(), stamps.end(), stamp);
        return found != stamps.end() && *found == stamp ? static_cast<int>(found - stamps.begin())
                                                        : -1;
    }

    // The stamp a decoded picture is shown at, as the command line takes it: the decoder's best
    // guess, or for a picture that comes out of a draining decoder with none, the decoding stamp
    // the command line would have given it.
    std::int64_t stampOf(const AVFrame &frame) {
        std::int64_t stamp = frame.best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE && fileEnded && !drainDts.empty()) {
            stamp = drainDts.front();
            drainDts.pop_front();
        }
        return stamp;
    }

    // Sends a packet of the video to the decoder, its stamps as the command line takes them. A
    // packet the decoder refuses is damaged data: said once, and decoding goes on, as ffmpeg's
    // does.
    void send(AVPacket *video) {
        fixer->fix(video);
        if (video->dts != AV_NOPTS_VALUE) {
            nextDts = video->dts;
        }
        video->dts = nextDts;
        const std::int64_t length = video->duration > 0 ? video->duration : frameLength;
        const int sent = avcodec_send_packet(codec, video);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            damaged = true;
        }
        if (nextDts != AV_NOPTS_VALUE) {
            nextDts += length;
        }
        sinceSend = 0;
    }

    // The decoder's next picture into decoded, the one before kept in held; false at the end.
    bool next() {
        while (true) {
            if (fileEnded) {
                drainDts.push_back(nextDts);
            }
            const int got = avcodec_receive_frame(codec, held);
            if (got == 0) {
                if (sinceSend++ > 0 || fileEnded) {
                    // A packet's second picture, or one the decoder drains, moves the guess on.
                    if (nextDts != AV_NOPTS_VALUE) {
                        nextDts += frameLength;
                    }
                }
                const std::int64_t stamp = stampOf(*held);
                if (stamp == AV_NOPTS_VALUE) {
                    av_frame_unref(held);
                    continue; // a picture with no time is not shown
                }
                lastLength = held->pkt_duration > 0 ? held->pkt_duration : frameLength;
                std::swap(held, decoded);
                heldPicture = decodedPicture;
                decodedStamp = stamp;
                decodedPicture = byOrder ? order++ : pictureOf(stamp);
                lastPicture = std::max(lastPicture, decodedPicture);
                return true;
            }
            if (fileEnded) {
                drainDts.pop_back();
            }
            if (got == AVERROR_EOF) {
                return false;
            }
            if (got != AVERROR(EAGAIN)) {
                damaged = true;
                continue;
            }
            if (fileEnded) {
                fail("cannot decode the movie (the decoder wants more than the file holds)");
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // A file that ends in an error is cut short: the pictures read are shown.
                fileEnded = true;
                // An empty packet drains the pictures the decoder still holds back.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // A picture the file holds only part of is left out, as the index leaves it.
            if (packet->stream_index == stream &&
                (!(packet->flags & AV_PKT_FLAG_CORRUPT) || jumpingStamps())) {
                send(packet);
            }
            av_packet_unref(packet);
        }
    }

    // Reads the whole movie's packets for its index: the shown pictures' stamps, where the
    // last one ends, and its key frames. Pictures before the first key frame cannot be decoded
    // and are not shown, nor are those the container's edit list leaves out (the decoder drops
    // them). False when some packet leaves its stamp out: then only decoding tells the stamps.
    bool indexPackets() {
        StampFixer scan(*format, *format->streams[stream], clockStart);
        bool keySeen = false;
        int result;
        std::int64_t lastPictureEnd = AV_NOPTS_VALUE;
        while ((result = av_read_frame(format, packet)) >= 0) {
            const bool video = packet->stream_index == stream;
            const bool key = video && (packet->flags & AV_PKT_FLAG_KEY);
            keySeen = keySeen || key;
            if (video && (packet->flags & AV_PKT_FLAG_CORRUPT) && !jumpingStamps()) {
                // A picture the file holds only part of: the file is cut short there. (A
                // transport stream marks damaged packets so too, which its decoder is given.)
                av_packet_unref(packet);
                result = AVERROR_EOF;
                cutShort();
                break;
            }
            if (!video || !keySeen || (packet->flags & AV_PKT_FLAG_DISCARD)) {
                av_packet_unref(packet);
                continue;
            }
            const std::int64_t fileStamp =
                packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            scan.fix(packet);
            if (packet->pts == AV_NOPTS_VALUE) {
                av_packet_unref(packet);
                return false;
            }
            stamps.push_back(packet->pts);
            lastPictureEnd = packet->pts + (packet->duration > 0 ? packet->duration : frameLength);
            end = std::max(end, lastPictureEnd);
            if (key) {
                keys.push_back({packet->pts, packet->pos, fileStamp});
            }
            av_packet_unref(packet);
        }
        if (result != AVERROR_EOF && !stamps.empty()) {
            // The last packet read may be only the part of a picture the file still holds.
            stamps.pop_back();
            cutShort();
        }
        jumpsClosed = scan.jumpsClosed();
        std::sort(stamps.begin(), stamps.end());
        stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
        std::sort(keys.begin(), keys.end(),
                  [](const Key &a, const Key &b) { return a.stamp < b.stamp; });
        if (!stamps.empty() && result != AVERROR_EOF) {
            end = std::min(end, stamps.back() + frameLength);
        }
        return true;
    }

    // The index by decoding the whole movie as the command line decodes it.
    void indexByDecoding() {
        stamps.clear();
        keys.clear();
        end = 0;
        byOrder = true;
        open();
        while (next()) {
            stamps.push_back(decodedStamp);
        }
        end = stamps.empty() ? 0 : stamps.back() + lastLength;
        jumpsClosed = fixer->jumpsClosed();
        if (damaged) {
            cutShort();
        }
    }

    // A file whose header says it lasts longer than its pictures do by more than a second is
    // cut short, though its demuxer may end without an error (Matroska, an MP4 file whose
    // index is whole). Where the length is only estimated (from the stamps of a transport
    // stream, from the bit rate), nothing is said: such a file is whole wherever it ends.
    void checkDeclaredLength() {
        if (format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM) {
            return;
        }
        const AVStream &video = *format->streams[stream];
        const double found = video.duration != AV_NOPTS_VALUE
                                 ? secondsOf(end)
                                 : static_cast<double>(end) * av_q2d(timeBase);
        const double declared = video.duration != AV_NOPTS_VALUE
                                    ? static_cast<double>(video.duration) * av_q2d(timeBase)
                                    : static_cast<double>(format->duration) / AV_TIME_BASE;
        if (declared - found > std::max(1.0, 2.0 * frameLength * av_q2d(timeBase))) {
            cutShort();
        }
    }

    // Whether the container says its stamps may jump: a transport or program stream, made to
    // be cut and joined anywhere.
    bool jumpingStamps() const { return (format->iformat->flags & AVFMT_TS_DISCONT) != 0; }

    // Says, once, that the file ends early.
    void cutShort() {
        const std::string note = name + ": the file ends early (it is cut short or damaged); its " +
                                 std::to_string(stamps.size()) + " whole pictures are read";
        if (std::find(notes.begin(), notes.end(), note) == notes.end()) {
            notes.push_back(note);
        }
    }

    // Whether reading may move by seeking: only where pictures are known by their stamps and
    // the stamps run on without a jump, so that a stamp names one place in the file.
    bool canSeek() const {
        return !byOrder && jumpsClosed == 0 && format->pb &&
               (format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    }

    // The key frame decoding starts at to reach the picture: the one before the key frame it
    // follows, so that pictures an open group shares with the group before decode whole.
    const Key *keyFor(int picture) const {
        auto after =
            std::upper_bound(keys.begin(), keys.end(), stamps[picture],
                             [](std::int64_t stamp, const Key &key) { return stamp < key.stamp; });
        if (after == keys.begin()) {
            return nullptr;
        }
        --after;
        if (after != keys.begin()) {
            --after;
        }
        return &*after;
    }

    // Moves to the key frame: by its byte position in the containers whose stamps may jump
    // (their own seeking by stamp can land past it), else by its stamp.
    bool seekTo(const Key &key) {
        const bool byBytes = (format->iformat->flags & AVFMT_TS_DISCONT) &&
                             !(format->iformat->flags & AVFMT_NO_BYTE_SEEK) && key.position >= 0;
        const int result = byBytes
                               ? av_seek_frame(format, stream, key.position, AVSEEK_FLAG_BYTE)
                               : av_seek_frame(format, stream, key.fileStamp, AVSEEK_FLAG_BACKWARD);
        if (result < 0) {
            return false;
        }
        avcodec_flush_buffers(codec);
        fixer->restart();
        fileEnded = false;
        decodedPicture = heldPicture = lastPicture = -1;
        decodedStamp = AV_NOPTS_VALUE;
        nextDts = AV_NOPTS_VALUE;
        drainDts.clear();
        return true;
    }

    // Decodes to the picture: onward from where decoding is, or from a key frame before it when
    // that skips many pictures or the picture lies behind, or from the start. Returns the frame
    // that shows it: the picture itself, or where the decoder never gives it (a picture an open
    // group of pictures cannot decode), the one shown before it, else the next.
    const AVFrame *decodeTo(int picture, const std::string &which) {
        if (decodedPicture == picture) {
            return decoded;
        }
        // Decoding onward passes pictures at about the cost of seeking past them; far ahead, a
        // seek saves the decoding of whole groups of pictures.
        constexpr int kPicturesWorthASeek = 64;
        const Key *key = canSeek() ? keyFor(picture) : nullptr;
        const bool behind = lastPicture >= picture;
        const int from = std::max(lastPicture, 0);
        const bool farAhead = key && pictureOf(key->stamp) - from > kPicturesWorthASeek;
        bool sought = false;
        if ((behind || farAhead) && key) {
            sought = seekTo(*key);
        }
        if (behind && !sought) {
            open();
        }
        while (next()) {
            const bool reached =
                byOrder ? decodedPicture >= picture : decodedStamp >= stamps[picture];
            if (!reached) {
                continue;
            }
            if (decodedPicture == picture) {
                return decoded;
            }
            if (heldPicture >= 0 && heldPicture < picture) {
                return held;
            }
            if (sought) {
                // The seek landed past the picture: from the start instead.
                open();
                sought = false;
                continue;
            }
            return decoded; // from the start, the first picture decoded is after it
        }
        // The decoder ended before the picture: the last one stays on screen.
        if (decodedStamp != AV_NOPTS_VALUE) {
            return decoded;
        }
        fail(which + " is past the end of what the movie holds");
    }
};

MovieReader::MovieReader(const std::string &readable, const std::string &name,
                         std::optional<int> videoStream)
    : state_(std::make_unique<State>()) {
    RouteLibraryMessages();
    State &s = *state_;
    s.name = name;
    s.readable = readable;
    // What the libraries say while the movie is opened explains what they cannot take.
    std::vector<std::string> said;
    const LibraryMessagesTo collect(&said);
    s.open();
    s.stream = ChooseStream(*s.format, StreamKind::kVideo, videoStream, name);
    if (s.stream < 0) {
        s.fail("the movie has no video");
    }
    AVStream *video = s.format->streams[s.stream];
    const AVCodec *decoder = avcodec_find_decoder(video->codecpar->codec_id);
    if (!decoder) {
        s.fail("no decoder for the movie's video (" +
               std::string(avcodec_get_name(video->codecpar->codec_id)) + ")");
    }
    s.timeBase = video->time_base;
    const AVRational guessed = av_guess_frame_rate(s.format, video, nullptr);
    if (!(guessed.num > 0 && guessed.den > 0)) {
        s.fail("the movie does not say its frame rate");
    }
    s.rate = {guessed.num, guessed.den};
    s.frameLength = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(guessed), s.timeBase));
    s.clockStart = StartOfStreams(*s.format, *video);
    const std::optional<Orientation> turn = OrientationOf(reinterpret_cast<const std::int32_t *>(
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
        // The first thing they say is the cause; the rest follows from it.
        const std::string why = said.empty() ? "" : said.front();
        s.fail(why.empty()
                   ? "the movie's picture is empty (" + std::to_string(parameters->width) + "x" +
                         std::to_string(parameters->height) + ")"
                   : "the movie's picture has no size FFmpeg's libraries take (" + why + ")");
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
    int result = avcodec_open2(s.codec, decoder, nullptr);
    if (result < 0) {
        s.fail("cannot open the movie's decoder (" + LibraryError(result) + ")");
    }
    s.packet = av_packet_alloc();
    s.decoded = av_frame_alloc();
    s.held = av_frame_alloc();
    if (!s.packet || !s.decoded || !s.held) {
        throw std::bad_alloc();
    }
    if (s.indexPackets()) {
        s.open();
    } else {
        s.indexByDecoding();
        s.open();
    }
    if (s.stamps.empty()) {
        s.fail("the movie has no pictures");
    }
    s.checkDeclaredLength();
    if (s.jumpsClosed > 0) {
        s.notes.push_back(name + ": its time stamps jump " + std::to_string(s.jumpsClosed) +
                          (s.jumpsClosed == 1 ? " time" : " times") +
                          " (segments joined, as a recorder splits them); each jump is closed, "
                          "as ffmpeg closes it, so its pictures follow each other");
    }
}

MovieReader::~MovieReader() = default;

int MovieReader::width() const {
    const AVCodecParameters *stored = state_->format->streams[state_->stream]->codecpar;
    return SwapsSides(state_->turn) ? stored->height : stored->width;
}

int MovieReader::height() const {
    const AVCodecParameters *stored = state_->format->streams[state_->stream]->codecpar;
    return SwapsSides(state_->turn) ? stored->width : stored->height;
}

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

std::int64_t MovieReader::clockStartMicroseconds() const {
    return state_->clockStart;
}

std::string MovieReader::streamText() const {
    return StreamText(*state_->format, state_->stream);
}

const std::vector<std::string> &MovieReader::notes() const {
    return state_->notes;
}

std::int64_t MovieReader::frames(const FrameRate &rate) const {
    const State &s = *state_;
    return static_cast<std::int64_t>(s.picturesOfFrames(rate).size());
}

int MovieReader::pictureOfFrame(std::int64_t frame, const FrameRate &rate) const {
    const State &s = *state_;
    const std::vector<int> &pictures = s.picturesOfFrames(rate);
    if (frame < 0 || frame >= static_cast<std::int64_t>(pictures.size())) {
        return -1;
    }
    return pictures[static_cast<size_t>(frame)];
}

int MovieReader::pictureAt(double seconds) const {
    const State &s = *state_;
    if (!(seconds >= 0.0) || !(seconds < this->seconds())) {
        return -1;
    }
    // The last picture shown at or before the time, to within rounding.
    int shown = 0;
    for (size_t i = 0; i < s.stamps.size(); ++i) {
        if (s.secondsOf(s.stamps[i]) <= seconds + 1e-9) {
            shown = static_cast<int>(i);
        } else if (!s.byOrder) {
            break;
        }
    }
    return shown;
}

Texels MovieReader::read(int picture, ColourMode colour, std::vector<std::string> *messages,
                         const RowsToRead *only) {
    State &s = *state_;
    const LibraryMessagesTo collect(messages);
    const std::string which = "picture " + std::to_string(picture);
    if (picture < 0 || picture >= pictures()) {
        s.fail(which + " is not in the movie");
    }
    const bool damagedBefore = s.damaged;
    const AVFrame *shown = s.decodeTo(picture, which);
    if (s.damaged && !damagedBefore && messages) {
        messages->push_back("the decoder refused some of the movie's data near " + which +
                            "; the pictures it gave are shown");
    }

    Texels texels;
    texels.width = shown->width;
    texels.height = shown->height;
    texels.channels = 3;
    texels.type = s.bits == 8 ? Texels::Type::kUint8 : Texels::Type::kUint16;
    texels.decode = DecodeTable(s.bits, colour);
    const std::optional<YuvPlanes> planes = PlanesOf(*shown);
    // The rows are the picture's as turned: a picture that turns is converted whole.
    RowSpan rows{0, texels.height - 1};
    if (planes && only && s.turn == Orientation::kAsStored &&
        only->limits(texels.width, texels.height)) {
        rows = only->span;
    }
    const bool some = rows.low > 0 || rows.high < texels.height - 1;
    texels.allocate(some);
    if (planes) {
        YuvToRgb(*planes, s.bits == 8 ? texels.codes8.data() : nullptr,
                 s.bits == 8 ? nullptr : texels.codes16.data(), rows);
    } else {
        s.convert(*shown, which, &texels);
    }
    OrientTexels(s.turn, &texels);
    return texels;
}

MovieFile::MovieFile(const std::string &path, std::optional<int> videoStream)
    : file_(path), reader_(file_.readable(), path, videoStream) {}
