#pragma once

// Which of a movie's streams the renderer reads: the ones ffmpeg's command line picks when no
// -map says otherwise (the video of the largest picture, the sound of the most channels, a
// stream marked default before another of its score, cover art last), or the one --map asks
// for. The libraries' own choice (av_find_best_stream) weighs other things, so the command
// line's rule is kept here, where the reader and the sound copy both take it.

#include <optional>
#include <string>

struct AVFormatContext;

enum class StreamKind { kVideo, kSound };

// The stream's index in the file, or -1 when the file has none of the kind. requested is the
// position among the file's streams of the kind (0 the first), as --map v:N or a:N says;
// throws ImageError naming name when there is no such stream.
int ChooseStream(const AVFormatContext &format, StreamKind kind, std::optional<int> requested,
                 const std::string &name);

// "video stream 2 of 3 (h264, 3840x1920)" or "sound stream 1 of 2 (aac, 5.1)": the stream as
// the summary names it, counted among the file's streams of its kind from 0, as --map counts.
std::string StreamText(const AVFormatContext &format, int index);
