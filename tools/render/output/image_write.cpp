#include "output/image_write.h"

#include "base/image_error.h"
#include "base/image_library.h"
#include "common/output_file.h"
#include "output/png_write.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

OIIO::TypeDesc LibraryType(StoredValues::Type type) {
    switch (type) {
    case StoredValues::Type::kUint8:
        return OIIO::TypeDesc::UINT8;
    case StoredValues::Type::kUint16:
        return OIIO::TypeDesc::UINT16;
    case StoredValues::Type::kHalf:
        return OIIO::TypeDesc::HALF;
    case StoredValues::Type::kFloat:
        break;
    }
    return OIIO::TypeDesc::FLOAT;
}

} // namespace

std::vector<unsigned char> EncodeImage(const std::string &name, StoredValues values,
                                       const OutputFormat &format, ColourMode colour,
                                       const Compression &compression, bool given,
                                       const std::function<void(double)> &progress) {
    if (format.plugin == "png" && !given && EncodesAsPng(values)) {
        try {
            return EncodePng(std::move(values), colour, progress);
        } catch (const std::bad_alloc &) {
            throw ImageError(name + ": cannot write (out of memory to compress the image)");
        }
    }
    KeepLibraryThreadsOff();
    const OIIO::TypeDesc type = LibraryType(values.type);
    const bool integral = values.integral();
    OIIO::ImageSpec spec(values.width, values.height, values.channels, type);
    if (values.channels == 4) {
        spec.alpha_channel = 3;
        if (integral) {
            spec.attribute("oiio:UnassociatedAlpha", 1);
        }
    }
    // No clock time: the same job gives the same bytes (the library would stamp TIFF and EXR
    // files with the time they were written).
    spec.attribute("DateTime", "");
    if (integral && colour == ColourMode::kManaged) {
        spec.attribute("oiio:ColorSpace", "sRGB");
    } else if (colour == ColourMode::kManaged) {
        spec.attribute("oiio:ColorSpace", "Linear");
    }
    if (format.plugin == "png") {
        // zip or zip:LEVEL (zlib's 6 when none is given), with libpng's own choice of filters
        // for each row; by default, for images too large for the renderer's own writer, zlib's
        // fastest level with the Sub filter: a third of the time of libpng's defaults, for a
        // file a fifth larger.
        spec.attribute("png:compressionLevel", compression.level.value_or(6));
        if (!given) {
            spec.attribute("png:filter", 0x10);
        }
    } else if (values.keptBits) {
        spec.attribute("oiio:BitsPerSample", values.keptBits);
    }
    if (format.plugin != "png" && !compression.name.empty()) {
        // The library takes the names and levels as they are given.
        spec.attribute("compression", compression.text());
    }

    // Every format is written to memory, and TIFF, whose writer cannot finish a file in memory,
    // to a temporary file: TIFF and OpenEXR seek back in what they wrote, which a pipe cannot
    // do, and libjpeg ends the process on a failed write. Only the renderer's own write of the
    // finished bytes can fail, and it names the file and the cause.
    std::vector<unsigned char> bytes;
    // The proxy outlives the writer, whose destructor may still write to it.
    OIIO::Filesystem::IOVecOutput memory(bytes);
    std::unique_ptr<common::TemporaryFile> byName;
    if (format.plugin == "tiff") {
        byName = std::make_unique<common::TemporaryFile>(name, ".tif");
        byName->closeFile();
    }
    auto out = OIIO::ImageOutput::create(format.plugin);
    auto fail = [&] {
        throw ImageError(name + ": cannot write (" +
                         LibraryWhy(out ? out->geterror() : "", "no writer for " + format.plugin) +
                         ")");
    };
    // Formats that keep the file's name in it (DPX) keep its own name, not the folders it is
    // in, so the same job gives the same bytes wherever it is written.
    const std::string ownName = name.substr(name.rfind('/') + 1);
    if (!out || (byName ? !out->open(byName->path(), spec)
                        : !out->set_ioproxy(&memory) || !out->open(ownName, spec))) {
        fail();
    }
    out->threads(1);
    // The values are the ones the file stores, so the library converts nothing.
    const size_t rowBytes = values.rowBytes();
    constexpr int kProgressRows = 64;
    for (int y = 0; y < values.height; ++y) {
        if (!out->write_scanline(y, 0, type, values.bytes.data() + rowBytes * y)) {
            fail();
        }
        if (progress && ((y + 1) % kProgressRows == 0 || y + 1 == values.height)) {
            progress(static_cast<double>(y + 1) / values.height);
        }
    }
    if (!out->close()) {
        fail();
    }
    out.reset();
    if (!byName) {
        return bytes;
    }
    if (!byName->readBack(&bytes)) {
        throw ImageError(name + ": cannot write (" + std::strerror(errno) + ")");
    }
    return bytes;
}
