#pragma once

// The formats the renderer writes, told by the output's name, and what each offers: the bits it
// stores, alpha, the compressions and their levels.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A compression a format's writer offers, and the levels it takes after a colon (none when
// both are 0): zlib's level, JPEG's quality, DWA's.
struct CompressionChoice {
    const char *name;
    int lowestLevel = 0;
    int highestLevel = 0;
};

// How an output is written.
struct OutputFormat {
    std::string extension; // as the name spells it: "exr" for dome.exr and for exr:-
    std::string title;     // as people name it: "EXR"
    std::string plugin;    // OpenImageIO's name of the format
    std::vector<int> bits; // the bits per channel it can store, the default first
    bool halfAt16 = false; // whether 16 bits are half floats rather than integers
    bool alpha = false;    // whether it can store an alpha channel
    std::vector<CompressionChoice> compressions;
    std::string defaultCompression; // one of compressions, as --compression gives it; or none
    std::string defaultNote;        // what help says the default is, if not its name
    bool movie = false; // every frame goes into the one file, through FFmpeg's libraries
};

// The most filtered bytes of a PNG the renderer's own writer writes, in one go, at PNG's default
// compression; larger images are written by the image library, row by row.
constexpr size_t kMostPngFilteredBytes = size_t{512} << 20;

// The format an output's name asks for: its extension, or for standard output PNG unless the
// name says otherwise, as in exr:-. Throws ImageError for a name the renderer does not write,
// and for a movie on standard output.
OutputFormat FormatFor(const std::string &path);
// ".png, .jpg, .tif, .exr, .hdr, .mp4, .mov or .mkv": what FormatFor knows, for messages and
// help.
std::string KnownExtensions();

// "PNG 8 or 16, JPEG 8, ...": every format's bits, for help.
std::string BitsHelp();
// "8 or 16": a format's bits, for messages.
std::string BitsChoices(const OutputFormat &format);
// "zip[:0-9]", "none, lzw, zip[:1-9] or packbits": a format's compressions as the command line
// gives them; empty for a format that offers no choice.
std::string CompressionChoices(const OutputFormat &format);
// Every format's, for help: "PNG zip[:0-9]; JPEG jpeg[:1-100] (quality); ...", then the
// defaults.
std::string CompressionHelp();
// A compression as --compression gives it, NAME[:LEVEL], parsed once.
struct Compression {
    std::string name; // empty: the format offers no choice
    std::optional<int> level;

    // As --compression gives it: "zip:6", "piz".
    std::string text() const;
};

// The compression NAME[:LEVEL] of the format's choices. Throws ImageError, listing the choices,
// for one the format does not offer.
Compression ParseCompression(const OutputFormat &format, const std::string &text);
// The format's own compression, as the renderer writes it unless told otherwise.
Compression DefaultCompression(const OutputFormat &format);
