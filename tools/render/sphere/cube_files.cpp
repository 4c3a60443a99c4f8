/*
 * Names a cube map's six face files from a pattern, and joins six face pictures into one 6x1
 * strip. JoinFaces first checks the faces and picks the widest type and the most channels among
 * them. It then brings each face to that kind through InKind. Finally it copies each face's rows
 * into its own n-column slot of the strip.
 */
#include "sphere/cube_files.h"

#include "base/image_error.h"
#include "sphere/sphere.h"
#include "sphere/texel_copy.h"

#include <algorithm>
#include <cstdint>
#include <utility>

bool HasFacePlace(const std::string &name) {
    return name.find("{face}") != std::string::npos || name.find("{f}") != std::string::npos;
}

std::string FaceFileName(const std::string &pattern, int face) {
    static const char *const kWords[6] = {"right", "left", "up", "down", "front", "back"};
    std::string name = pattern;
    for (const auto &[place, word] :
         {std::pair<std::string, std::string>{"{face}", kWords[face]},
          std::pair<std::string, std::string>{"{f}", std::string(1, kFaceLetters[face])}}) {
        // Every place is replaced, {face} before {f}; no word brings a brace back, so the search
        // ends. For face 0, "sky_{face}.png" becomes "sky_right.png".
        for (size_t at; (at = name.find(place)) != std::string::npos;) {
            name.replace(at, place.size(), word);
        }
    }
    return name;
}

namespace {

// A face in the kind the others share: grey spread over three channels, 8-bit codes widened to
// 16 (a code of 8 bits is the 16-bit code 257 times it), codes decoded to floats.
Texels InKind(Texels face, Texels::Type type, int channels, const std::vector<float> &decode) {
    // A face already of the kind is returned as it is, with its own decode table.
    if (face.type == type && face.channels == channels) {
        return face;
    }
    Texels kind;
    kind.type = type;
    kind.channels = channels;
    kind.decode = decode;
    Texels wide = Blank(kind, face.width, face.height);
    const size_t texels = static_cast<size_t>(face.width) * face.height;
    for (size_t t = 0; t < texels; ++t) {
        for (int c = 0; c < channels; ++c) {
            // A grey face's one channel feeds every channel of the result; otherwise channel c is
            // read as is.
            const size_t from = t * face.channels + (face.channels == 1 ? 0 : c);
            const size_t to = t * channels + c;
            switch (type) {
            case Texels::Type::kUint8:
                wide.codes8[to] = face.codes8[from];
                break;
            case Texels::Type::kUint16:
                // 8-bit code 255 becomes 65535 and 128 becomes 32896, so the full 8-bit range
                // fills the 16-bit one.
                wide.codes16[to] = face.type == Texels::Type::kUint8
                                       ? static_cast<std::uint16_t>(face.codes8[from] * 257)
                                       : face.codes16[from];
                break;
            case Texels::Type::kFloat:
                // Codes go through the face's own decode table, so each face's floats are the
                // values its codes stand for.
                wide.floats[to] = face.type == Texels::Type::kUint8 ? face.decode[face.codes8[from]]
                                  : face.type == Texels::Type::kUint16
                                      ? face.decode[face.codes16[from]]
                                      : face.floats[from];
                break;
            }
        }
    }
    return wide;
}

} // namespace

Texels JoinFaces(std::vector<Texels> faces, const std::string &pattern) {
    // Faces of one size; of different kinds (grey among colour faces, 8 among 16 bits), each is
    // taken in the widest kind among them.
    Texels::Type type = Texels::Type::kUint8;
    int channels = 1;
    // The decode table follows the widest type, and on a tie the earlier face keeps it. faces must
    // hold at least six pictures, since front() and faces 0 to 5 are read.
    const std::vector<float> *decode = &faces.front().decode;
    for (int face = 0; face < 6; ++face) {
        const Texels &texels = faces[face];
        if (texels.width != texels.height || texels.width != faces.front().width) {
            throw ImageError(pattern + ": the six faces must be square and of one size; " +
                             FaceFileName(pattern, face) + " is " + std::to_string(texels.width) +
                             " by " + std::to_string(texels.height) + " and " +
                             FaceFileName(pattern, 0) + " " + std::to_string(faces.front().width) +
                             " by " + std::to_string(faces.front().height));
        }
        // Texels' types are declared narrowest first.
        if (static_cast<int>(texels.type) > static_cast<int>(type)) {
            type = texels.type;
            decode = &texels.decode;
        }
        channels = std::max(channels, texels.channels);
    }
    // Copied before the faces are replaced below, since decode points into one of them.
    const std::vector<float> kept = *decode;
    for (Texels &face : faces) {
        face = InKind(std::move(face), type, channels, kept);
    }
    Texels &first = faces.front();
    const int n = first.width;
    // The strip takes the kind the first face now has, which every face shares.
    Texels joined = Blank(first, 6 * n, n);
    for (int face = 0; face < 6; ++face) {
        const TexelCopier copier(faces[face], joined);
        for (int y = 0; y < n; ++y) {
            // Copies the face's row y, all n texels, to columns face * n onward.
            copier.copy(0, y, face * n, y, n);
        }
    }
    return joined;
}

std::vector<std::string> FilesOfName(const std::string &name) {
    if (!HasFacePlace(name)) {
        return {name};
    }
    std::vector<std::string> faces;
    for (int face = 0; face < 6; ++face) {
        faces.push_back(FaceFileName(name, face));
    }
    return faces;
}
