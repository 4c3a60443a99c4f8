/*
 * Turns a Scene into line-based scene text and back, and reads or writes that text as a file.
 * FormatScene writes each camera's statements in a fixed order: position, rotation, a motion block
 * per keyed axis, server, then each data item with its key lines. The anonymous Parser reads the
 * same grammar. Its constructor splits the text into meaningful lines with their words, and parse
 * then consumes them one at a time through next, so a count in one statement decides how many
 * following lines it takes. Every error throws HostError as "name:line: message"; ReadSceneFile
 * caps the bytes it reads before handing the text to ParseScene.
 */
#include "minihost/scene_file.h"

#include "common/output_file.h"
#include "common/plain_numbers.h"
#include "common/text.h"

#include "minihost/host.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

namespace minihost {

namespace {

// parse demands this as the first word and the version to equal kFormatVersion exactly, so a file
// with any other version is refused rather than read by guesswork.
constexpr char kHeader[] = "orvalen-scene";
constexpr int kFormatVersion = 1;
// More floats than any plug-in stores in one block; a larger count is a broken file.
constexpr long kMaxFloats = 4096;

// Nine significant digits are enough for any float to read back through strtof as the same float,
// e.g. 1.57079637 in a floats line.
std::string FloatText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// number is the physical line in the file, counting blank and comment lines, so messages point at
// the text as written.
struct Line {
    int number;
    std::vector<std::string> words;
    std::string rest; // the text after the first word, for names that may hold spaces
};

class Parser {
  public:
    // A trailing CR is dropped so CRLF files read like LF ones; lines with no words or whose first
    // word starts with # are skipped, and lastLine_ keeps the physical line count so an error at
    // the end of the file names its last line.
    Parser(const std::string &text, const std::string &name) : name_(name) {
        std::istringstream in(text);
        std::string raw;
        int number = 0;
        while (std::getline(in, raw)) {
            ++number;
            if (!raw.empty() && raw.back() == '\r') {
                raw.pop_back();
            }
            // Words are later handed to C conversions through c_str, which would stop at a NUL, so
            // such lines are refused before any word is read.
            if (raw.find('\0') != std::string::npos) {
                fail(number, "the line holds a NUL byte");
            }
            Line line{number, {}, {}};
            std::istringstream words(raw);
            std::string word;
            while (words >> word) {
                line.words.push_back(word);
            }
            if (line.words.empty() || line.words[0][0] == '#') {
                continue;
            }
            // The first word is the first non-blank text, so searching for it finds its start;
            // e.g. "camera  Main Cam  " gives rest "Main Cam", inner spaces kept and outer ones
            // trimmed.
            size_t start = raw.find(line.words[0]) + line.words[0].size();
            size_t first = raw.find_first_not_of(" \t", start);
            size_t last = raw.find_last_not_of(" \t");
            line.rest = first == std::string::npos ? "" : raw.substr(first, last - first + 1);
            lines_.push_back(std::move(line));
        }
        lastLine_ = number;
    }

    // The header line comes first, then statements until the lines run out; a camera statement
    // consumes every line up to its own "end".
    Scene parse() {
        Scene scene;
        const Line &header = next("the header");
        if (header.words[0] != kHeader) {
            fail(header.number, std::string("not a scene file: it does not start with ") + kHeader);
        }
        // The header must be exactly two words, and integer refuses a non-whole version before it
        // is compared.
        expectWords(header, 2);
        if (integer(header, 1) != kFormatVersion) {
            fail(header.number, "scene format version " + header.words[1] +
                                    " is not the one this host reads (" +
                                    std::to_string(kFormatVersion) + ")");
        }
        while (more()) {
            const Line &line = next("a statement");
            const std::string &word = line.words[0];
            if (word == "time") {
                expectWords(line, 2);
                // A later "time" statement replaces an earlier one.
                scene.time = number(line, 1);
            } else if (word == "camera") {
                scene.cameras.push_back(camera(line));
            } else {
                fail(line.number, "unknown statement '" + word + "'");
            }
        }
        return scene;
    }

  private:
    // Never returns, so code after a failed check can rely on the check having passed.
    [[noreturn]] void fail(int line, const std::string &what) const {
        throw HostError(name_ + ":" + std::to_string(line) + ": " + what);
    }

    bool more() const { return position_ < lines_.size(); }

    // Advances the cursor; at the end of the lines it reports the last physical line, and expected
    // says what was missing.
    const Line &next(const std::string &expected) {
        if (!more()) {
            fail(lastLine_, "the file ends where " + expected + " should follow");
        }
        return lines_[position_++];
    }

    // count includes the statement word itself, so the message subtracts one: expectWords(line, 4)
    // on "position 1 2" reports "takes 3 values, found 2".
    void expectWords(const Line &line, size_t count) const {
        if (line.words.size() != count) {
            fail(line.number, "'" + line.words[0] + "' takes " + std::to_string(count - 1) +
                                  " value" + (count == 2 ? "" : "s") + ", found " +
                                  std::to_string(line.words.size() - 1));
        }
    }

    double number(const Line &line, size_t index) const {
        return finite<double>(line, index, std::strtod, "number");
    }

    float single(const Line &line, size_t index) const {
        return finite<float>(line, index, std::strtof, "single-precision number");
    }

    // A whole word read as a finite number. Underflow to a subnormal is a value; overflow
    // is not.
    template <typename T>
    T finite(const Line &line, size_t index, T (*convert)(const char *, char **),
             const char *kind) const {
        // Every caller checks the word count first, so index is in range.
        const std::string &word = line.words.at(index);
        if (!common::IsPlainDecimal(word)) {
            fail(line.number, "'" + word + "' is not a number");
        }
        char *end = nullptr;
        // On overflow the conversion returns an infinity, which isfinite rejects; on underflow it
        // returns a tiny value, which is kept. As a float, "1e39" is refused while "1e-40" reads
        // as a subnormal.
        const T value = convert(word.c_str(), &end);
        if (!std::isfinite(value)) {
            fail(line.number, "'" + word + "' is not a finite " + kind);
        }
        return value;
    }

    // The key's shape, after its time and value: "smooth" or "linear".
    KeyShape keyShape(const Line &line) const {
        // Only called for a four-word key line, so the shape word exists.
        const std::string &word = line.words.at(3);
        if (word == "smooth") {
            return KeyShape::kSmooth;
        }
        if (word != "linear") {
            fail(line.number, "a key's shape is linear or smooth, not '" + word + "'");
        }
        return KeyShape::kLinear;
    }

    long integer(const Line &line, size_t index) const {
        const std::string &word = line.words.at(index);
        errno = 0;
        // strtol runs only on a word IsPlainWhole accepts, and errno is cleared first so ERANGE
        // can only come from this call; the bounds keep the value inside the range of a 32-bit
        // int.
        long value = common::IsPlainWhole(word) ? std::strtol(word.c_str(), nullptr, 10) : 0;
        if (!common::IsPlainWhole(word) || errno == ERANGE || value < -2147483647 ||
            value > 2147483647) {
            fail(line.number, "'" + word + "' is not a whole number");
        }
        return value;
    }

    // A type code, written as the host writes it: 0x and hexadecimal digits.
    int typeCode(const Line &line, size_t index) const {
        const std::string &word = line.words.at(index);
        // Lowercase "0x" and one to eight hex digits, so the value fits in 32 bits; e.g. "0x10"
        // gives 16.
        const bool hex = word.size() > 2 && word.size() <= 10 && word.compare(0, 2, "0x") == 0 &&
                         word.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
        if (!hex) {
            fail(line.number, "type code '" + word + "' is not written in hex (0x...)");
        }
        return static_cast<int>(std::stoul(word.substr(2), nullptr, 16));
    }

    // The name is the whole rest of the line and may hold spaces. Position and rotation stay zero
    // if absent, and repeated statements overwrite. Data items keep their file order, which
    // LoadStateReader walks in sequence. The server check waits until "end", since the server line
    // may stand anywhere in the block.
    SceneCamera camera(const Line &start) {
        SceneCamera cam;
        cam.line = start.number;
        if (start.rest.empty()) {
            fail(start.number, "'camera' needs the item's name");
        }
        cam.itemName = start.rest;
        for (;;) {
            const Line &line = next("'end' of camera " + cam.itemName);
            const std::string &word = line.words[0];
            if (word == "end") {
                expectWords(line, 1);
                break;
            } else if (word == "position" || word == "rotation") {
                expectWords(line, 4);
                // Both statements share the parsing and differ only in the array they fill.
                double *target = word == "position" ? cam.position : cam.rotation;
                for (size_t i = 0; i < 3; ++i) {
                    target[i] = number(line, i + 1);
                }
            } else if (word == "motion") {
                motion(line, &cam);
            } else if (word == "server") {
                expectWords(line, 3);
                cam.className = line.words[1];
                cam.serverName = line.words[2];
            } else if (word == "param") {
                cam.data.push_back(param(line));
            } else if (word == "floats") {
                cam.data.push_back(floats(line));
            } else {
                fail(line.number, "unknown statement '" + word + "' in camera " + cam.itemName);
            }
        }
        if (cam.className.empty()) {
            fail(cam.line, "camera " + cam.itemName + " names no server");
        }
        return cam;
    }

    // Layout: param CHANNEL TYPECODE VALUE COUNT, followed by COUNT key lines.
    SceneDataItem param(const Line &line) {
        expectWords(line, 5);
        SceneDataItem item;
        item.kind = SceneDataItem::kParam;
        item.line = line.number;
        item.channelName = line.words[1];
        item.typeCode = typeCode(line, 2);
        item.value = number(line, 3);
        item.keys = keys(line, 4, "parameter " + item.channelName);
        return item;
    }

    // The keys a line announces by their count, its word at index; owner names what they key.
    std::vector<Key> keys(const Line &line, size_t index, const std::string &owner) {
        // A negative count is refused; zero means no key lines follow.
        const long count = integer(line, index);
        if (count < 0) {
            fail(line.number, owner + " cannot have " + line.words[index] + " keys");
        }
        std::vector<Key> read;
        for (long k = 0; k < count; ++k) {
            const Line &keyLine = next("key " + std::to_string(k + 1) + " of " +
                                       std::to_string(count) + " of " + owner);
            // A non-key line here means the announced count was larger than the keys present.
            if (keyLine.words[0] != "key") {
                fail(keyLine.number, owner + " has " + std::to_string(count) +
                                         " keys, found only " + std::to_string(k));
            }
            // Scenes written before keys had shapes hold linear keys, with no word for it.
            if (keyLine.words.size() != 3 && keyLine.words.size() != 4) {
                const size_t found = keyLine.words.size() - 1;
                fail(keyLine.number, "'key' takes a time, a value and optionally a shape, found " +
                                         std::to_string(found) +
                                         (found == 1 ? " value" : " values"));
            }
            Key key{number(keyLine, 1), number(keyLine, 2)};
            if (keyLine.words.size() == 4) {
                key.shape = keyShape(keyLine);
            }
            // Times must strictly increase: keys at 0 and 0, or at 5 then 3, are refused.
            if (!read.empty() && !(key.time > read.back().time)) {
                fail(keyLine.number, "key times of " + owner + " must increase");
            }
            read.push_back(key);
        }
        return read;
    }

    // "motion AXIS COUNT" and its keys: an item's rotation axis, keyed.
    void motion(const Line &line, SceneCamera *cam) {
        expectWords(line, 3);
        // Only the three names in kRotationAxisNames are accepted. A repeat is refused only when
        // the axis already has keys, so a "motion" with count 0 leaves the axis free to be keyed
        // later.
        for (int axis = 0; axis < 3; ++axis) {
            if (line.words[1] == kRotationAxisNames[axis]) {
                if (!cam->rotationKeys[axis].empty()) {
                    fail(line.number, std::string(kRotationAxisNames[axis]) + " of camera " +
                                          cam->itemName + " is keyed twice");
                }
                cam->rotationKeys[axis] =
                    keys(line, 2, line.words[1] + " of camera " + cam->itemName);
                return;
            }
        }
        fail(line.number, "'motion' keys Heading, Pitch or Bank, not '" + line.words[1] + "'");
    }

    SceneDataItem floats(const Line &line) {
        if (line.words.size() < 2) {
            fail(line.number, "'floats' needs a count");
        }
        // The count is bounded before count + 2 is used as a word count, which keeps that sum
        // small and the vector's size limited; e.g. "floats 3 1 2 3" must have 5 words.
        long count = integer(line, 1);
        if (count < 0 || count > kMaxFloats) {
            fail(line.number, "a float block of " + line.words[1] + " values");
        }
        expectWords(line, static_cast<size_t>(count) + 2);
        SceneDataItem item;
        item.kind = SceneDataItem::kFloats;
        item.line = line.number;
        for (long i = 0; i < count; ++i) {
            item.floats.push_back(single(line, static_cast<size_t>(i) + 2));
        }
        return item;
    }

    std::string name_;
    std::vector<Line> lines_;
    size_t position_ = 0;
    int lastLine_ = 0;
};

// A "key" line for each key.
std::string KeyLines(const std::vector<Key> &keys) {
    // A linear key is written with no shape word, which keys() reads back as linear.
    std::string out;
    for (const Key &key : keys) {
        out += "key " + common::ExactNumber(key.time) + " " + common::ExactNumber(key.value) +
               (key.shape == KeyShape::kSmooth ? " smooth" : "") + "\n";
    }
    return out;
}

} // namespace

// A motion block is written only for an axis with keys, matching parse, which keeps an unkeyed
// axis at its rotation value.
std::string FormatScene(const Scene &scene) {
    std::string out = std::string(kHeader) + " " + std::to_string(kFormatVersion) + "\n";
    out += "time " + common::ExactNumber(scene.time) + "\n";
    for (const SceneCamera &cam : scene.cameras) {
        out += "camera " + cam.itemName + "\n";
        out += "position " + common::ExactNumber(cam.position[0]) + " " +
               common::ExactNumber(cam.position[1]) + " " + common::ExactNumber(cam.position[2]) +
               "\n";
        out += "rotation " + common::ExactNumber(cam.rotation[0]) + " " +
               common::ExactNumber(cam.rotation[1]) + " " + common::ExactNumber(cam.rotation[2]) +
               "\n";
        for (int axis = 0; axis < 3; ++axis) {
            if (!cam.rotationKeys[axis].empty()) {
                out += "motion " + std::string(kRotationAxisNames[axis]) + " " +
                       std::to_string(cam.rotationKeys[axis].size()) + "\n" +
                       KeyLines(cam.rotationKeys[axis]);
            }
        }
        out += "server " + cam.className + " " + cam.serverName + "\n";
        for (const SceneDataItem &item : cam.data) {
            if (item.kind == SceneDataItem::kParam) {
                // The type code goes out in hexadecimal for typeCode to read back, followed by the
                // key count and the key lines.
                out += "param " + item.channelName + " " +
                       common::HexText(static_cast<unsigned>(item.typeCode)) + " " +
                       common::ExactNumber(item.value) + " " + std::to_string(item.keys.size()) +
                       "\n" + KeyLines(item.keys);
            } else {
                out += "floats " + std::to_string(item.floats.size());
                for (float value : item.floats) {
                    out += " " + FloatText(value);
                }
                out += "\n";
            }
        }
        out += "end\n";
    }
    return out;
}

Scene ParseScene(const std::string &text, const std::string &name) {
    return Parser(text, name).parse();
}

// The error_code overloads keep a missing path from throwing here; it falls through to the open
// below, whose message carries strerror. The size check applies only to regular files.
Scene ReadSceneFile(const std::string &path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) {
        throw HostError(path + ": is a directory, not a scene file");
    }
    const std::string tooLarge = path + ": larger than " +
                                 std::to_string(kMaxSceneFileBytes / (1024 * 1024)) +
                                 " MiB, the most a scene file may hold (a camera takes a few "
                                 "kilobytes)";
    if (std::filesystem::is_regular_file(status) &&
        std::filesystem::file_size(path, error) > kMaxSceneFileBytes) {
        throw HostError(tooLarge);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw HostError(path + ": cannot open the scene file (" + std::strerror(errno) + ")");
    }
    // Read in pieces, and never more than the limit: a device or a pipe has no size to check.
    std::string text;
    try {
        char piece[64 * 1024];
        // A read that hits the end of the file fails yet still leaves its partial piece in gcount,
        // so that piece is appended too; the loop stops once a read yields nothing.
        while (in.read(piece, sizeof piece) || in.gcount() > 0) {
            text.append(piece, static_cast<size_t>(in.gcount()));
            // The limit is checked after each append, so at most one piece beyond it is ever held.
            if (text.size() > kMaxSceneFileBytes) {
                throw HostError(tooLarge);
            }
        }
    } catch (const std::bad_alloc &) {
        throw HostError(path + ": out of memory reading the scene file");
    }
    // bad means a read error; plain end of file only sets eof and fail, which are expected here.
    if (in.bad()) {
        throw HostError(path + ": cannot read the scene file");
    }
    return ParseScene(text, path);
}

void WriteSceneFile(const std::string &path, const Scene &scene) {
    common::OutputFile file(path);
    file.write(FormatScene(scene));
    file.commit();
}

} // namespace minihost
