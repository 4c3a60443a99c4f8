/*
 * Re-encodes one sound stream as AAC into a muxer's output, and tells beforehand whether a
 * container would take a stream's parameters as they are. ContainerHolds tries the parameters on a
 * throwaway muxer of the same kind that writes into memory. A SoundRecode adds its own stream to
 * the output when it is made. Each add then carries a packet through the decoder, a filter graph
 * that converts sample format, rate and layout and cuts frames to the encoder's size, and the
 * encoder, writing every packet that comes out. finish flushes the three stages in that order, and
 * State holds the FFmpeg objects these steps share and frees them.
 */
#include "output/sound_recode.h"

#include "base/image_error.h"
#include "base/movie_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace {

// AAC's bit rate for each channel: 96 kb/s, so stereo is 192 kb/s, what sound for video is
// delivered at.
constexpr std::int64_t kBitsPerSecondPerChannel = 96000;

// The layout as the filters' options write it.
std::string LayoutText(const AVChannelLayout &layout) {
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return text;
}

} // namespace

// The answer is whether a trial muxer of output's kind could write its header for a stream with
// these parameters; output itself is never touched.
bool ContainerHolds(const AVFormatContext &output, const AVCodecParameters &parameters) {
    RouteLibraryMessages();
    AVFormatContext *trial = nullptr;
    // Failing to make the trial muxer counts as not holding the stream, rather than as an error.
    if (avformat_alloc_output_context2(&trial, output.oformat, nullptr, nullptr) < 0) {
        return false;
    }
    AVStream *stream = avformat_new_stream(trial, nullptr);
    bool holds = stream && avcodec_parameters_copy(stream->codecpar, &parameters) >= 0;
    if (holds) {
        // A zero tag lets the trial muxer pick its own tag for the codec, so the tag carried over
        // from the sound's container does not decide the answer.
        stream->codecpar->codec_tag = 0;
        // Ticks of one sample, as SoundRecode gives its own stream; parameters without a rate get
        // 1/1, so the time base never has a zero denominator.
        stream->time_base = AVRational{1, parameters.sample_rate > 0 ? parameters.sample_rate : 1};
        // A dynamic buffer in memory stands in for a file, since writing a header needs somewhere
        // to write.
        holds = avio_open_dyn_buf(&trial->pb) >= 0;
    }
    if (holds) {
        // What the muxer says in refusing is its reason, not the user's business.
        std::vector<std::string> said;
        // While quiet lives, the library's messages go into said instead of reaching the user.
        const LibraryMessagesTo quiet(&said);
        holds = avformat_write_header(trial, nullptr) >= 0;
        std::uint8_t *bytes = nullptr;
        // The buffer is closed and its bytes freed, and pb is cleared, because
        // avformat_free_context does not close an I/O context the caller opened.
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    return holds;
}

struct SoundRecode::State {
    std::string name;
    AVFormatContext *output = nullptr; // not owned
    AVStream *stream = nullptr;        // the encoded sound's, in output
    AVRational soundBase{1, 1};        // the packets' time base
    AVCodecContext *decoder = nullptr;
    AVCodecContext *encoder = nullptr;
    AVFilterGraph *graph = nullptr;
    AVFilterContext *source = nullptr;
    AVFilterContext *sink = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;

    // Also runs when SoundRecode's constructor throws after state_ is made, so whatever was
    // allocated by then is freed.
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avfilter_graph_free(&graph);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
    }

    // Every failure names the sound's movie, the stage that failed and the library's text for the
    // code.
    [[noreturn]] void fail(const std::string &what, int code) const {
        throw ImageError(name + ": cannot re-encode its sound (" + what + ": " +
                         LibraryError(code) + ")");
    }

    // Writes the packets the encoder has ready.
    void writePackets() {
        int code;
        while ((code = avcodec_receive_packet(encoder, packet)) >= 0) {
            // From sample ticks into the stream's time base as it stands when writing, which the
            // muxer may have changed from the one set at construction.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            code = av_interleaved_write_frame(output, packet);
            if (code < 0) {
                fail("writing it", code);
            }
        }
        // The loop ends on EAGAIN when the encoder wants more samples, and on EOF once it has been
        // flushed; any other code is a failure.
        if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
            fail("encoding it", code);
        }
    }

    // Encodes the frames the filters have ready, cut to the encoder's frame size.
    void encodeFiltered() {
        int code;
        while ((code = av_buffersink_get_frame(sink, frame)) >= 0) {
            // The sink's time base may differ from the encoder's: a pts of 1000 in a sink base of
            // 1/1000 becomes 48000 in an encoder at 1/48000.
            frame->pts =
                av_rescale_q(frame->pts, av_buffersink_get_time_base(sink), encoder->time_base);
            code = avcodec_send_frame(encoder, frame);
            // The one frame is reused for the next sample block, so it is emptied whether or not
            // sending worked.
            av_frame_unref(frame);
            if (code < 0) {
                fail("encoding it", code);
            }
            writePackets();
        }
        // EAGAIN here means the filters need more samples; EOF comes only after finish has ended
        // the source.
        if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
            fail("converting it", code);
        }
    }

    // Hands the filters the samples the decoder has ready.
    void filterDecoded() {
        int code;
        while ((code = avcodec_receive_frame(decoder, frame)) >= 0) {
            // The decoder's best guess at the time, in the sound stream's time base given as
            // pkt_timebase, the same time base the abuffer was described with.
            frame->pts = frame->best_effort_timestamp;
            code = av_buffersrc_add_frame(source, frame);
            av_frame_unref(frame);
            if (code < 0) {
                fail("converting it", code);
            }
            // Each decoded frame is pushed on through filters and encoder to the muxer before the
            // next one is received.
            encodeFiltered();
        }
        if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
            fail("decoding it", code);
        }
    }
};

SoundRecode::SoundRecode(const AVStream &sound, AVFormatContext *output, const std::string &name)
    : state_(std::make_unique<State>()) {
    RouteLibraryMessages();
    State &s = *state_;
    s.name = name;
    s.output = output;
    s.soundBase = sound.time_base;
    const AVCodec *decoder = avcodec_find_decoder(sound.codecpar->codec_id);
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    // With the decoder found, the missing one must be the AAC encoder; the message names whichever
    // it is.
    if (!decoder || !encoder) {
        throw ImageError(name + ": cannot re-encode its sound (no " +
                         std::string(decoder ? "AAC encoder" : "decoder for it") + ")");
    }
    s.decoder = avcodec_alloc_context3(decoder);
    s.encoder = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    s.graph = avfilter_graph_alloc();
    // Any allocation failing throws; whatever did allocate is freed along with state_.
    if (!s.decoder || !s.encoder || !s.frame || !s.packet || !s.graph) {
        throw std::bad_alloc();
    }
    int code = avcodec_parameters_to_context(s.decoder, sound.codecpar);
    if (code >= 0) {
        // Set before opening, so decoded frames carry timestamps in the sound stream's time base.
        s.decoder->pkt_timebase = sound.time_base;
        code = avcodec_open2(s.decoder, decoder, nullptr);
    }
    if (code < 0) {
        s.fail("its decoder", code);
    }
    // A layout of unspecified order has only a count; it becomes the usual layout for that count,
    // so it can be described to abuffer and compared with the encoder's layouts below.
    if (s.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = s.decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&s.decoder->ch_layout);
        av_channel_layout_default(&s.decoder->ch_layout, channels);
    }
    // The sound's own rate and layout where AAC takes them; else 48 kHz, and stereo.
    AVCodecContext &e = *s.encoder;
    e.sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.sample_rate = 48000;
    // The list ends at 0, and an encoder without a list leaves 48000; a 44100 sound stays at 44100
    // only if the list holds 44100.
    for (const int *rate = encoder->supported_samplerates; rate && *rate; ++rate) {
        if (*rate == s.decoder->sample_rate) {
            e.sample_rate = *rate;
        }
    }
    // An encoder that lists no layouts takes the usual layout of up to 8 channels, as
    // FFmpeg's own AAC encoder does.
    const int channels = s.decoder->ch_layout.nb_channels;
    // Counts of 1 to 8 keep their usual layout; any other count falls back to stereo.
    av_channel_layout_default(&e.ch_layout, channels >= 1 && channels <= 8 ? channels : 2);
    code = 0;
    // An encoder that lists layouts gives stereo unless the decoder's layout is exactly one of
    // them: a listed 5.1 stays 5.1, and an unlisted layout becomes stereo.
    if (encoder->ch_layouts) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        code = av_channel_layout_copy(&e.ch_layout, &stereo);
        for (const AVChannelLayout *layout = encoder->ch_layouts; layout->nb_channels; ++layout) {
            if (av_channel_layout_compare(layout, &s.decoder->ch_layout) == 0) {
                code = av_channel_layout_copy(&e.ch_layout, layout);
            }
        }
    }
    if (code < 0) {
        s.fail("its channels", code);
    }
    // Stereo gets 192000 b/s, and 5.1's six channels 576000.
    e.bit_rate = kBitsPerSecondPerChannel * e.ch_layout.nb_channels;
    // Timestamps count samples at the rate chosen above.
    e.time_base = AVRational{1, e.sample_rate};
    // Set before opening, so the encoder places its setup data where containers that keep it in
    // their header can take it.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
        e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    code = avcodec_open2(s.encoder, encoder, nullptr);
    if (code < 0) {
        s.fail("the AAC encoder", code);
    }
    s.stream = avformat_new_stream(output, nullptr);
    if (!s.stream) {
        throw std::bad_alloc();
    }
    // The stream is described from the opened encoder, so its parameters carry what opening
    // produced.
    code = avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
    if (code < 0) {
        s.fail("its stream", code);
    }
    s.stream->time_base = e.time_base;

    // The decoder's samples into the encoder's format, rate and layout, in frames of its size.
    const std::string sourceArguments =
        "time_base=" + std::to_string(sound.time_base.num) + "/" +
        std::to_string(sound.time_base.den) +
        ":sample_rate=" + std::to_string(s.decoder->sample_rate) +
        ":sample_fmt=" + av_get_sample_fmt_name(s.decoder->sample_fmt) +
        ":channel_layout=" + LayoutText(s.decoder->ch_layout);
    // aformat forces fltp, the encoder's rate and the encoder's layout, and the graph converts the
    // decoder's samples to them.
    const std::string formatArguments =
        "sample_fmts=fltp:sample_rates=" + std::to_string(e.sample_rate) +
        ":channel_layouts=" + LayoutText(e.ch_layout);
    AVFilterContext *format = nullptr;
    // abuffer is the entry, aformat the conversion and abuffersink the exit; the first step to
    // fail skips the rest and its code is reported.
    code = avfilter_graph_create_filter(&s.source, avfilter_get_by_name("abuffer"), "sound",
                                        sourceArguments.c_str(), nullptr, s.graph);
    if (code >= 0) {
        code = avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format",
                                            formatArguments.c_str(), nullptr, s.graph);
    }
    if (code >= 0) {
        code = avfilter_graph_create_filter(&s.sink, avfilter_get_by_name("abuffersink"), "encoder",
                                            nullptr, nullptr, s.graph);
    }
    if (code >= 0) {
        code = avfilter_link(s.source, 0, format, 0);
    }
    if (code >= 0) {
        code = avfilter_link(format, 0, s.sink, 0);
    }
    if (code >= 0) {
        code = avfilter_graph_config(s.graph, nullptr);
    }
    if (code < 0) {
        s.fail("converting it", code);
    }
    // Set after the graph is configured, so the sink hands out frames of exactly frame_size
    // samples, as the encoder takes them.
    av_buffersink_set_frame_size(s.sink, static_cast<unsigned>(e.frame_size));
}

SoundRecode::~SoundRecode() = default;

std::string SoundRecode::what() const {
    // Reports the bit rate chosen at construction: 192000 gives "AAC at 192 kb/s".
    return "AAC at " + std::to_string(state_->encoder->bit_rate / 1000) + " kb/s";
}

void SoundRecode::add(AVPacket *packet) {
    State &s = *state_;
    const int code = avcodec_send_packet(s.decoder, packet);
    // Damaged sound data is skipped, as ffmpeg skips it.
    if (code < 0 && code != AVERROR(EAGAIN) && code != AVERROR_INVALIDDATA) {
        s.fail("decoding it", code);
    }
    // Whatever the packet yielded goes through filters and encoder to the output before add
    // returns.
    s.filterDecoded();
}

void SoundRecode::finish() {
    State &s = *state_;
    // The stages are flushed in order, each after the one before has handed on everything: a null
    // packet drains the decoder, a null frame at the source ends the filters' stream so the sink
    // gives up its last samples, and a null frame drains the encoder.
    avcodec_send_packet(s.decoder, nullptr);
    s.filterDecoded();
    int code = av_buffersrc_add_frame(s.source, nullptr);
    if (code < 0) {
        s.fail("converting it", code);
    }
    s.encodeFiltered();
    code = avcodec_send_frame(s.encoder, nullptr);
    // EOF here means the encoder was already flushed, which is not a failure.
    if (code < 0 && code != AVERROR_EOF) {
        s.fail("encoding it", code);
    }
    // The encoder's last packets are written; no trailer is written here.
    s.writePackets();
}
