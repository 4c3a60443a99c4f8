/*
 * Works out which picture each frame shows by running a libavfilter graph of buffer, fps and
 * buffersink on tiny grey pictures that stand for the movie's pictures. Each picture carries its
 * stamp as pts and its index in opaque. The sink is drained after every picture is pushed. Closing
 * the source at the end stamp lets the filter send its last frames. The indices the sink gives
 * back, in the order it gives them, are the result.
 */
#include "input/movie_timeline.h"

#include "base/image_error.h"
#include "base/movie_library.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

struct GraphDeleter {
    void operator()(AVFilterGraph *graph) const { avfilter_graph_free(&graph); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

// Every failure while building or feeding the graph ends here as one ImageError, with the
// library's text for the code.
[[noreturn]] void Fail(const std::string &what, int code) {
    throw ImageError("cannot work out the movie's frames (" + what + ": " + LibraryError(code) +
                     ")");
}

} // namespace

std::vector<int> PicturesOfFrames(const std::vector<std::int64_t> &stamps, std::int64_t end,
                                  int timeBaseNum, int timeBaseDen, const FrameRate &rate) {
    RouteLibraryMessages();
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph(avfilter_graph_alloc());
    if (!graph) {
        throw std::bad_alloc();
    }
    AVFilterContext *source = nullptr, *fps = nullptr, *sink = nullptr;
    // Only the time stamps matter to the fps filter, so the pictures are 2x2 grey. Giving the
    // source the stamps' own time base lets the filter convert them itself.
    const std::string sourceArguments =
        "video_size=2x2:pix_fmt=" + std::to_string(AV_PIX_FMT_GRAY8) +
        ":time_base=" + std::to_string(timeBaseNum) + "/" + std::to_string(timeBaseDen) +
        ":pixel_aspect=1/1";
    const std::string fpsArguments =
        "fps=" + std::to_string(rate.num) + "/" + std::to_string(rate.den);
    // Each step runs only if every earlier one succeeded, so the first failing code is the one
    // reported.
    int code = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "pictures",
                                            sourceArguments.c_str(), nullptr, graph.get());
    if (code >= 0) {
        code = avfilter_graph_create_filter(&fps, avfilter_get_by_name("fps"), "fps",
                                            fpsArguments.c_str(), nullptr, graph.get());
    }
    if (code >= 0) {
        code = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "frames",
                                            nullptr, nullptr, graph.get());
    }
    if (code >= 0) {
        code = avfilter_link(source, 0, fps, 0);
    }
    if (code >= 0) {
        code = avfilter_link(fps, 0, sink, 0);
    }
    if (code >= 0) {
        code = avfilter_graph_config(graph.get(), nullptr);
    }
    if (code < 0) {
        Fail("the fps filter", code);
    }
    std::unique_ptr<AVFrame, FrameDeleter> picture(av_frame_alloc()), frame(av_frame_alloc());
    if (!picture || !frame) {
        throw std::bad_alloc();
    }
    std::vector<int> pictures;
    // Drains every frame the sink has ready. EAGAIN means the filter waits for more pictures, and
    // EOF comes after the close; any other code is a failure.
    auto collect = [&] {
        while ((code = av_buffersink_get_frame(sink, frame.get())) >= 0) {
            // The filter's frames are references to the pictures it was given, with their
            // numbers.
            pictures.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(frame->opaque)));
            av_frame_unref(frame.get());
        }
        if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
            Fail("the fps filter", code);
        }
    };
    // Frames leave in order, so a frame's number is its position in pictures; a repeated picture
    // shows up twice, as in {0, 0, 1}.
    for (size_t i = 0; i < stamps.size(); ++i) {
        picture->format = AV_PIX_FMT_GRAY8;
        picture->width = picture->height = 2;
        // The buffer is allocated anew each time: adding the frame to the source takes its
        // reference and leaves picture empty.
        code = av_frame_get_buffer(picture.get(), 0);
        if (code < 0) {
            Fail("a picture", code);
        }
        picture->pts = stamps[i];
        picture->opaque = reinterpret_cast<void *>(static_cast<std::intptr_t>(i));
        code = av_buffersrc_add_frame(source, picture.get());
        if (code < 0) {
            Fail("a picture", code);
        }
        collect();
    }
    // Closing at end, not at the last stamp, gives the last picture its duration, so the filter
    // can emit the frames that fall within it.
    code = av_buffersrc_close(source, end, AV_BUFFERSRC_FLAG_PUSH);
    if (code < 0) {
        Fail("the end", code);
    }
    collect();
    return pictures;
}
