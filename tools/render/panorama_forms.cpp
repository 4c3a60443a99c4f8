#include "panorama_forms.h"

#include "common/text.h"
#include "filter.h"
#include "image_error.h"
#include "pixel_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A cube map layout: its cells across and down, and for crosses the cell of each face (in
// kFaceLetters order) and whether it is turned half round; the others take their faces' order
// from --env-faces, row by row.
struct CubeLayout {
    const char *name;
    int across, down;
    bool cross;
    int cell[6][2]; // crosses: column and row of r, l, u, d, f, b
    bool backTurned;
};

const CubeLayout kLayouts[] = {
    {"3x2", 3, 2, false, {}, false},
    {"6x1", 6, 1, false, {}, false},
    {"1x6", 1, 6, false, {}, false},
    // Unfolded round the front, every face as seen from inside.
    {"4x3", 4, 3, true, {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}}, false},
    // The back hangs below the down face, so it is turned half round.
    {"3x4", 3, 4, true, {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}}, true},
};

// The bytes of the texels' values, whatever their type.
unsigned char *Bytes(Texels &texels) {
    switch (texels.type) {
    case Texels::Type::kUint8:
        return texels.codes8.data();
    case Texels::Type::kUint16:
        return reinterpret_cast<unsigned char *>(texels.codes16.data());
    case Texels::Type::kFloat:
        break;
    }
    return reinterpret_cast<unsigned char *>(texels.floats.data());
}

// Texels of the picture's type and channels, width x height, all zero.
Texels Blank(const Texels &like, int width, int height) {
    Texels texels;
    texels.width = width;
    texels.height = height;
    texels.channels = like.channels;
    texels.type = like.type;
    texels.decode = like.decode;
    texels.allocate(true);
    return texels;
}

// Copies runs of texels along a row between pictures of one type and channel count.
class TexelCopier {
  public:
    TexelCopier(Texels &from, Texels &to)
        : from_(Bytes(from)), to_(Bytes(to)), fromWidth_(from.width), toWidth_(to.width),
          bytes_(Texels::valueBytes(from.type) * static_cast<size_t>(from.channels)) {}
    void copy(int fromX, int fromY, int toX, int toY, int count = 1) const {
        std::memcpy(to_ + (static_cast<size_t>(toY) * toWidth_ + toX) * bytes_,
                    from_ + (static_cast<size_t>(fromY) * fromWidth_ + fromX) * bytes_,
                    bytes_ * count);
    }

  private:
    const unsigned char *from_;
    unsigned char *to_;
    int fromWidth_, toWidth_;
    size_t bytes_;
};

int FaceOf(char letter) {
    return static_cast<int>(std::strchr(kFaceLetters, letter) - kFaceLetters);
}

// Where a border texel (column i, row j, outside the face's n x n) looks: the face its
// direction meets past the edge, and its texel position there. Reading that face there gives
// the border what a kernel would read if the face's plane went on past the edge, so a kernel
// reads across the edge as it does within a face.
int BorderPosition(int face, int i, int j, int n, double *column, double *row) {
    return CubeTexel(CubeDirection(face, i, j, n), n, column, row);
}

// A texel's channel as a number, and a number stored as a texel's channel, whatever the type:
// codes are interpolated as codes and rounded, floats as they are.
double ValueAt(const Texels &texels, size_t index) {
    switch (texels.type) {
    case Texels::Type::kUint8:
        return texels.codes8[index];
    case Texels::Type::kUint16:
        return texels.codes16[index];
    case Texels::Type::kFloat:
        break;
    }
    return texels.floats[index];
}

void StoreValue(Texels *texels, size_t index, double value) {
    switch (texels->type) {
    case Texels::Type::kUint8:
        texels->codes8[index] = static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
        return;
    case Texels::Type::kUint16:
        texels->codes16[index] = static_cast<std::uint16_t>(std::clamp(value + 0.5, 0.0, 65535.0));
        return;
    case Texels::Type::kFloat:
        break;
    }
    // A border's Catmull-Rom may overshoot past the largest float; it stays finite.
    constexpr double kLargest = std::numeric_limits<float>::max();
    texels->floats[index] = static_cast<float>(std::clamp(value, -kLargest, kLargest));
}

FormedTexels FormCube(Texels picture, const PanoramaForm &form, const std::string &name) {
    const CubeLayout *layout = nullptr;
    for (const CubeLayout &known : kLayouts) {
        if (static_cast<long>(picture.width) * known.down ==
            static_cast<long>(picture.height) * known.across) {
            layout = &known;
        }
    }
    if (!layout) {
        throw ImageError(name + ": a cube map is laid out " + CubeLayoutsText() +
                         ", by its aspect; this one is " + std::to_string(picture.width) + " by " +
                         std::to_string(picture.height));
    }
    const int n = picture.width / layout->across;
    if (n * layout->across != picture.width || n * layout->down != picture.height || n < 1) {
        throw ImageError(name + ": the faces of a " + layout->name +
                         " cube map must be square and whole texels; this one is " +
                         std::to_string(picture.width) + " by " + std::to_string(picture.height));
    }
    const int side = n + 2 * kFaceBorder;
    if (6L * side > kMaxRecordColumns) {
        throw ImageError(name + ": a cube map's faces may be at most " +
                         std::to_string(kMaxRecordColumns / 6 - 2 * kFaceBorder) +
                         " texels a side; these are " + std::to_string(n));
    }
    // Where each face's texel (i, j) lies in the picture.
    int originX[6], originY[6];
    bool turned[6] = {};
    for (int slot = 0; slot < 6; ++slot) {
        const int face = layout->cross ? slot : FaceOf(form.faces[slot]);
        const int column = layout->cross ? layout->cell[slot][0] : slot % layout->across;
        const int row = layout->cross ? layout->cell[slot][1] : slot / layout->across;
        originX[face] = column * n;
        originY[face] = row * n;
        turned[face] = layout->cross && layout->backTurned && face == FaceOf('b');
    }
    FormedTexels formed;
    formed.texels = Blank(picture, 6 * side, side);
    const TexelCopier copier(picture, formed.texels);
    auto copyFaceTexel = [&](int face, int i, int j, int toX, int toY) {
        const int fi = turned[face] ? n - 1 - i : i, fj = turned[face] ? n - 1 - j : j;
        copier.copy(originX[face] + fi, originY[face] + fj, toX, toY);
    };
    // The faces, then their borders read from the faces they look into.
    for (int face = 0; face < 6; ++face) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                copyFaceTexel(face, i, j, face * side + kFaceBorder + i, kFaceBorder + j);
            }
        }
    }
    Texels &atlas = formed.texels;
    const int channels = atlas.channels;
    auto atlasIndex = [&](int face, int i, int j, int c) {
        return (static_cast<size_t>(kFaceBorder + j) * atlas.width + face * side + kFaceBorder +
                i) *
                   channels +
               c;
    };
    // A face's texel, or past its edge, the face it looks into there, read bilinearly.
    auto fetch = [&](int face, int i, int j, int c) {
        if (i >= 0 && i < n && j >= 0 && j < n) {
            return ValueAt(atlas, atlasIndex(face, i, j, c));
        }
        double column, row;
        const int from = BorderPosition(face, i, j, n, &column, &row);
        const double c0 = std::clamp(std::floor(column), 0.0, n - 1.0),
                     r0 = std::clamp(std::floor(row), 0.0, n - 1.0);
        const int i0 = static_cast<int>(c0), j0 = static_cast<int>(r0);
        const int i1 = std::min(i0 + 1, n - 1), j1 = std::min(j0 + 1, n - 1);
        double across[2], down[2];
        BilinearWeights(std::clamp(column - c0, 0.0, 1.0), across);
        BilinearWeights(std::clamp(row - r0, 0.0, 1.0), down);
        return down[0] * (across[0] * ValueAt(atlas, atlasIndex(from, i0, j0, c)) +
                          across[1] * ValueAt(atlas, atlasIndex(from, i1, j0, c))) +
               down[1] * (across[0] * ValueAt(atlas, atlasIndex(from, i0, j1, c)) +
                          across[1] * ValueAt(atlas, atlasIndex(from, i1, j1, c)));
    };
    // A face read at a texel position by Catmull-Rom, as the bicubic filter reads, so that the
    // border is as exact as a sample within the face.
    auto cubic = [&](int face, double column, double row, int c) {
        constexpr Filter kCubic = Filter::kBicubic;
        const double c0 = std::floor(column), r0 = std::floor(row);
        double across[KernelWidth(kCubic)], down[KernelWidth(kCubic)];
        KernelWeights(kCubic, column - c0, across);
        KernelWeights(kCubic, row - r0, down);
        double sum = 0.0;
        for (int b = 0; b < KernelWidth(kCubic); ++b) {
            for (int a = 0; a < KernelWidth(kCubic); ++a) {
                sum += across[a] * down[b] *
                       fetch(face, static_cast<int>(c0) - KernelBack(kCubic) + a,
                             static_cast<int>(r0) - KernelBack(kCubic) + b, c);
            }
        }
        return sum;
    };
    for (int face = 0; face < 6; ++face) {
        for (int j = -kFaceBorder; j < n + kFaceBorder; ++j) {
            for (int i = -kFaceBorder; i < n + kFaceBorder; ++i) {
                if (i >= 0 && i < n && j >= 0 && j < n) {
                    continue;
                }
                double column, row;
                const int from = BorderPosition(face, i, j, n, &column, &row);
                for (int c = 0; c < channels; ++c) {
                    StoreValue(&atlas, atlasIndex(face, i, j, c), cubic(from, column, row, c));
                }
            }
        }
    }
    formed.sphere.projection = EnvProjection::kCube;
    formed.sphere.faceSize = n;
    return formed;
}

FormedTexels FormFisheye(Texels picture, const PanoramaForm &form) {
    FormedTexels formed;
    formed.texels =
        Blank(picture, picture.width + 2 * kFaceBorder, picture.height + 2 * kFaceBorder);
    const TexelCopier copier(picture, formed.texels);
    for (int y = 0; y < picture.height; ++y) {
        copier.copy(0, y, kFaceBorder, y + kFaceBorder, picture.width);
    }
    SphereMap &sphere = formed.sphere;
    sphere.projection = EnvProjection::kFisheye;
    sphere.fovRadians = form.fovRadians;
    sphere.axisUp = form.axisUp;
    // The field of view spans the picture's height, as the renderer's own fisheyes do.
    sphere.centreX = kFaceBorder + picture.width / 2.0 - 0.5;
    sphere.centreY = kFaceBorder + picture.height / 2.0 - 0.5;
    sphere.radiusTexels = picture.height / 2.0;
    return formed;
}

} // namespace

bool HasFacePlace(const std::string &name) {
    return name.find("{face}") != std::string::npos || name.find("{f}") != std::string::npos;
}

std::string FaceFileName(const std::string &pattern, int face) {
    static const char *const kWords[6] = {"right", "left", "up", "down", "front", "back"};
    std::string name = pattern;
    for (const auto &[place, word] :
         {std::pair<std::string, std::string>{"{face}", kWords[face]},
          std::pair<std::string, std::string>{"{f}", std::string(1, kFaceLetters[face])}}) {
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
            const size_t from = t * face.channels + (face.channels == 1 ? 0 : c);
            const size_t to = t * channels + c;
            switch (type) {
            case Texels::Type::kUint8:
                wide.codes8[to] = face.codes8[from];
                break;
            case Texels::Type::kUint16:
                wide.codes16[to] = face.type == Texels::Type::kUint8
                                       ? static_cast<std::uint16_t>(face.codes8[from] * 257)
                                       : face.codes16[from];
                break;
            case Texels::Type::kFloat:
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
    const std::vector<float> kept = *decode;
    for (Texels &face : faces) {
        face = InKind(std::move(face), type, channels, kept);
    }
    Texels &first = faces.front();
    const int n = first.width;
    Texels joined = Blank(first, 6 * n, n);
    for (int face = 0; face < 6; ++face) {
        const TexelCopier copier(faces[face], joined);
        for (int y = 0; y < n; ++y) {
            copier.copy(0, y, face * n, y, n);
        }
    }
    return joined;
}

std::string CubeLayoutsText() {
    std::vector<std::string> names;
    for (const CubeLayout &layout : kLayouts) {
        names.push_back(std::string(layout.name) + " (" + std::to_string(layout.across) + ":" +
                        std::to_string(layout.down) + (layout.cross ? ", a cross" : "") + ")");
    }
    return common::JoinedList(names);
}

FormedTexels FormPanorama(Texels picture, const PanoramaForm &form, const std::string &name) {
    switch (form.projection) {
    case EnvProjection::kEquirect:
        break;
    case EnvProjection::kCube:
        return FormCube(std::move(picture), form, name);
    case EnvProjection::kFisheye:
        return FormFisheye(std::move(picture), form);
    }
    FormedTexels formed;
    formed.texels = std::move(picture);
    return formed;
}
