#include "output/finished_files.h"

#include "base/image_library.h"
#include "base/movie_library.h"
#include "base/png_format.h"

#include <OpenImageIO/imageio.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

// The file's last bytes; fewer where it is shorter.
std::string LastBytes(const std::string &path, size_t count) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    const std::streamoff from =
        size > static_cast<std::streamoff>(count) ? size - static_cast<std::streamoff>(count) : 0;
    in.seekg(from);
    std::string bytes(static_cast<size_t>(size - from), '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Whether the image library reads the file's last row: where a format has no end marker of its
// own, a file cut short loses that row first.
bool LastRowReads(const std::string &path) {
    KeepLibraryThreadsOff();
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        OIIO::geterror();
        return false;
    }
    in->threads(1);
    const OIIO::ImageSpec &spec = in->spec();
    std::vector<unsigned char> row(spec.scanline_bytes(true));
    const bool read = in->read_scanline(spec.y + spec.height - 1, spec.z, spec.format, row.data());
    in->geterror();
    return read;
}

// Whether a DPX file holds the bytes its header says it has: its image is its end, which the
// image library reads as zeros when they are not there.
bool DpxWhole(const std::string &path, off_t size) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[20] = {};
    if (!in.read(reinterpret_cast<char *>(header), sizeof header)) {
        return false;
    }
    const bool big = std::memcmp(header, "SDPX", 4) == 0;
    if (!big && std::memcmp(header, "XPDS", 4) != 0) {
        return false;
    }
    std::uint32_t declared = 0;
    for (int i = 0; i < 4; ++i) {
        declared |= static_cast<std::uint32_t>(header[16 + i]) << (big ? 8 * (3 - i) : 8 * i);
    }
    return size >= static_cast<off_t>(declared);
}

// Whether FFmpeg's libraries open the movie and read every packet of it whole.
bool MovieReads(const std::string &path) {
    RouteLibraryMessages();
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    bool whole = avformat_find_stream_info(format, nullptr) >= 0;
    AVPacket *packet = av_packet_alloc();
    int result = 0;
    while (whole && packet && (result = av_read_frame(format, packet)) >= 0) {
        whole = !(packet->flags & AV_PKT_FLAG_CORRUPT);
        av_packet_unref(packet);
    }
    whole = whole && packet && result == AVERROR_EOF;
    av_packet_free(&packet);
    avformat_close_input(&format);
    return whole;
}

} // namespace

std::optional<std::string> UnfinishedBecause(const std::string &path, const OutputFormat &format) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_size == 0) {
        return "empty";
    }
    bool whole = true;
    if (format.movie) {
        whole = MovieReads(path);
    } else if (format.plugin == "png") {
        // The IEND chunk: no data, and its CRC.
        static const unsigned char kEnd[] = {0,   0,   0,    0,    'I',  'E',
                                             'N', 'D', 0xae, 0x42, 0x60, 0x82};
        const std::string last = LastBytes(path, sizeof kEnd);
        whole = last.size() == sizeof kEnd && std::memcmp(last.data(), kEnd, sizeof kEnd) == 0;
    } else if (format.plugin == "dpx") {
        whole = DpxWhole(path, info.st_size);
    } else if (format.plugin == "jpeg") {
        whole = LastBytes(path, 2) == "\xff\xd9";
    } else {
        whole = LastRowReads(path);
    }
    if (whole) {
        return std::nullopt;
    }
    return std::string("cut short");
}
