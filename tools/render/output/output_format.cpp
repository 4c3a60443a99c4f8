/*
 * Maps an output's name to the format written for it through one fixed table, and turns that table
 * into the texts that help and messages show. FormatFor matches the name's extension against each
 * row's one or two spellings and returns a copy of the row's format, filled in with the extension
 * as the name spelled it. The other functions read either the table or that copy. ParseCompression
 * checks a NAME[:LEVEL] text against a format's choices, and DefaultCompression runs each format's
 * own default through it, so any default the table gives must parse.
 */
#include "output/output_format.h"

#include "base/image_error.h"
#include "base/image_library.h"
#include "common/output_file.h"
#include "common/plain_numbers.h"
#include "common/text.h"

#include <cstdlib>

namespace {

// One row of the table: the spellings that name a format, and the format as FormatFor hands it
// out, its extension left empty for FormatFor to fill.
struct KnownFormat {
    const char *extensions[2];
    OutputFormat format;
};

// The first extension of each is the one messages name.
const KnownFormat kFormats[] = {
    {{"png", nullptr},
     {"",
      "PNG",
      "png",
      {8, 16},
      false,
      true,
      {{"zip", 0, 9}},
      "zip:1",
      "libdeflate's level 2 with the Up filter, faster than zlib's fastest level and smaller "
      "(past " +
          std::to_string(kMostPngFilteredBytes >> 20) + " MB, zip:1 with the Sub filter)"}},
    {{"jpg", "jpeg"}, {"", "JPEG", "jpeg", {8}, false, false, {{"jpeg", 1, 100}}, "jpeg:95", ""}},
    {{"tif", "tiff"},
     {"",
      "TIFF",
      "tiff",
      {8, 16, 32},
      false,
      true,
      {{"none"}, {"lzw"}, {"zip", 1, 9}, {"packbits"}},
      "zip",
      ""}},
    {{"exr", nullptr},
     {"",
      "EXR",
      "openexr",
      {16, 32},
      true,
      true,
      {{"none"},
       {"rle"},
       {"zips", 1, 9},
       {"zip", 1, 9},
       {"piz"},
       {"pxr24"},
       {"b44"},
       {"b44a"},
       {"dwaa", 1, 1000},
       {"dwab", 1, 1000}},
      "zip",
      ""}},
    {{"hdr", nullptr}, {"", "HDR", "hdr", {32}, false, false, {}, "", ""}},
    // Dome frames are delivered as 10-bit DPX most of all.
    {{"dpx", nullptr}, {"", "DPX", "dpx", {10, 8, 12, 16}, false, true, {}, "", ""}},
    // Movies: H.264 unless --codec says otherwise; crf is the quality of H.264 and H.265.
    {{"mp4", nullptr}, {"", "MP4", "", {8}, false, false, {{"crf", 0, 51}}, "crf:18", "", true}},
    {{"mov", nullptr},
     {"", "QuickTime", "", {8}, false, false, {{"crf", 0, 51}}, "crf:18", "", true}},
    {{"mkv", nullptr},
     {"", "Matroska", "", {8}, false, false, {{"crf", 0, 51}}, "crf:18", "", true}},
};

// A choice as the command line writes it, with its level range in brackets only where it takes a
// level: zip with 0 and 9 gives "zip[:0-9]", piz with no levels just "piz".
std::string ChoiceText(const CompressionChoice &choice) {
    return std::string(choice.name) + (choice.highestLevel > 0
                                           ? "[:" + std::to_string(choice.lowestLevel) + "-" +
                                                 std::to_string(choice.highestLevel) + "]"
                                           : "");
}

// "16 (half)", "32 (float)": bits as help names them where a format offers a choice.
std::string BitsText(const OutputFormat &format, int bits) {
    std::string text = std::to_string(bits);
    // The suffixes are added only where a format offers more than one depth, so HDR's lone 32
    // stays plain; EXR, whose 16 is half, gives "16 (half)" and "32 (float)", and TIFF gives 8, 16
    // and "32 (float)".
    if (format.bits.size() > 1 && bits == 16 && format.halfAt16) {
        text += " (half)";
    } else if (format.bits.size() > 1 && bits == 32) {
        text += " (float)";
    }
    return text;
}

} // namespace

std::string KnownExtensions() {
    std::vector<std::string> extensions;
    for (const KnownFormat &known : kFormats) {
        // Only the first spelling of each row is listed, so .jpeg and .tiff are accepted but never
        // offered.
        extensions.push_back(std::string(".") + known.extensions[0]);
    }
    return common::JoinedList(extensions);
}

OutputFormat FormatFor(const std::string &path) {
    // spelled keeps the name's own characters: "png" for a bare -, "exr" for exr:- with its last
    // two characters dropped, and for a file as many of the name's last characters as Extension's
    // result has.
    const std::string spelled = path == "-" ? "png"
                                : common::IsStandardOutput(path)
                                    ? path.substr(0, path.size() - 2)
                                    : path.substr(path.size() - Extension(path).size());
    const std::string extension = common::IsStandardOutput(path) ? spelled : Extension(path);
    for (const KnownFormat &known : kFormats) {
        for (const char *name : known.extensions) {
            // Each spelling appears in one row only, so at most one row can match.
            if (name && extension == name) {
                // A movie container named for standard output is refused here, rather than being
                // reported as a name the renderer does not know.
                if (known.format.movie && common::IsStandardOutput(path)) {
                    throw ImageError(path + ": a movie is written to a file; standard output "
                                            "takes images, such as png:- or exr:-");
                }
                OutputFormat format = known.format;
                // The copy carries the extension as the name spelled it, which ParseCompression's
                // messages print.
                format.extension = spelled;
                return format;
            }
        }
    }
    throw ImageError(path + ": the name does not say which format to write (end it in " +
                     KnownExtensions() + ")");
}

std::string BitsChoices(const OutputFormat &format) {
    std::vector<std::string> words;
    for (int bits : format.bits) {
        words.push_back(std::to_string(bits));
    }
    return common::JoinedList(words);
}

std::string BitsHelp() {
    std::string text, movies; // the movies' containers share their bits, said once
    for (const KnownFormat &known : kFormats) {
        std::vector<std::string> words;
        for (int bits : known.format.bits) {
            words.push_back(BitsText(known.format, bits));
        }
        if (known.format.movie) {
            // Assigned rather than appended, so the last movie container's bits are said once,
            // after every image format's.
            movies = ", movies " + common::JoinedList(words);
        } else {
            text +=
                (text.empty() ? "" : ", ") + known.format.title + " " + common::JoinedList(words);
        }
    }
    return text + movies;
}

std::string CompressionChoices(const OutputFormat &format) {
    std::vector<std::string> words;
    for (const CompressionChoice &choice : format.compressions) {
        words.push_back(ChoiceText(choice));
    }
    return words.empty() ? "" : common::JoinedList(words);
}

std::string CompressionHelp() {
    std::string choices, defaults;
    bool moviesSaid = false; // the movies' containers share one choice, said once
    for (const KnownFormat &known : kFormats) {
        const OutputFormat &format = known.format;
        // HDR and DPX offer no compressions and are left out; of the movie containers only the
        // first is described.
        if (format.compressions.empty() || (format.movie && moviesSaid)) {
            continue;
        }
        if (format.movie) {
            moviesSaid = true;
            choices += "; movies " + CompressionChoices(format) +
                       " (the quality of H.264 and H.265: lower is better, 0 lossless)";
            defaults += ", movies " + format.defaultCompression;
            continue;
        }
        choices += (choices.empty() ? "" : "; ") + format.title + " " + CompressionChoices(format) +
                   (format.plugin == "jpeg" ? " (the level is the quality)" : "");
        // defaultNote stands in for the default's name where the table gives one, as for PNG,
        // whose note says 512 MB (kMostPngFilteredBytes shifted right by 20) is where zip:1 takes
        // over.
        defaults += (defaults.empty() ? "" : ", ") + format.title + " " +
                    (format.defaultNote.empty() ? format.defaultCompression : format.defaultNote);
    }
    return choices + ". Default: " + defaults;
}

std::string Compression::text() const {
    // A level is written only when one was given: {"zip", 6} gives "zip:6", {"piz"} gives "piz".
    return name + (level ? ":" + std::to_string(*level) : "");
}

Compression ParseCompression(const OutputFormat &format, const std::string &text) {
    const std::string &extension = format.extension;
    // A format with an empty list, such as HDR or DPX, refuses every text.
    if (format.compressions.empty()) {
        throw ImageError("." + extension + " offers no choice of compression");
    }
    const size_t colon = text.find(':');
    Compression compression;
    compression.name = text.substr(0, colon);
    for (const CompressionChoice &choice : format.compressions) {
        // The first choice with the name decides: a bad level for it throws rather than trying
        // another choice.
        if (compression.name != choice.name) {
            continue;
        }
        // A bare name is accepted even for a choice that takes levels, leaving level unset: "zip"
        // for TIFF.
        if (colon == std::string::npos) {
            return compression;
        }
        const std::string level = text.substr(colon + 1);
        if (choice.highestLevel > 0 && common::IsPlainWhole(level)) {
            const long value = std::strtol(level.c_str(), nullptr, 10);
            // The five-character cap keeps the value well inside an int for the cast; the range is
            // inclusive, so for TIFF "zip:9" passes and "zip:10" throws.
            if (level.size() <= 5 && value >= choice.lowestLevel && value <= choice.highestLevel) {
                compression.level = static_cast<int>(value);
                return compression;
            }
        }
        // Reached for a level on a choice that takes none, such as "piz:3", and for a level that
        // is out of range or not plain digits.
        throw ImageError("'" + text + "' is not " + ChoiceText(choice) + " for ." + extension);
    }
    throw ImageError("." + extension + " offers " + CompressionChoices(format) + ", not '" + text +
                     "'");
}

Compression DefaultCompression(const OutputFormat &format) {
    // An empty default gives an empty name, meaning no choice; otherwise the table's text is
    // parsed, so PNG's "zip:1" becomes zip at level 1 and the movies' "crf:18" crf at level 18.
    return format.defaultCompression.empty() ? Compression{}
                                             : ParseCompression(format, format.defaultCompression);
}
