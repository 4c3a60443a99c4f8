#include "sphere/cube.h"

#include "base/filter.h"
#include "base/image_error.h"
#include "base/render_limits.h"
#include "common/text.h"
#include "sphere/texel_copy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A face's axes in the world: its centre's direction, and the directions its texels' columns and
// rows grow in, as seen from inside the cube (ffmpeg's v360 orientation, measured from its
// output), in kFaceLetters order.
struct FaceAxes {
    int normal[3];
    int right[3];
    int down[3];
};
const FaceAxes kFaceAxes[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  // right
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // left
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // up
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // down
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   // front
    {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}, // back
};

double Dot(const int axis[3], const Direction &d) {
    return axis[0] * d.x + axis[1] * d.y + axis[2] * d.z;
}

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

// The layout a picture's aspect says; null for none.
const CubeLayout *LayoutOf(int width, int height) {
    for (const CubeLayout &known : kLayouts) {
        if (static_cast<long>(width) * known.down == static_cast<long>(height) * known.across) {
            return &known;
        }
    }
    return nullptr;
}

// A face spans a quarter turn.
double CubeQuarterTurn(int width, int height, const PanoramaForm &) {
    const CubeLayout *layout = LayoutOf(width, height);
    return layout ? static_cast<double>(width) / layout->across : 0.0;
}

FormedTexels FormCube(Texels picture, const PanoramaForm &form, const std::string &name) {
    const CubeLayout *layout = LayoutOf(picture.width, picture.height);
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

} // namespace

const Projection &CubeProjection() {
    static const Projection projection = {
        EnvProjection::kCube, "cube",
        "six faces in one picture laid out " + CubeLayoutsText() +
            ", told by its aspect, or six files named with {face} (right, left, up, down, front, "
            "back) or {f} (r, l, u, d, f, b) in their name; filtered seamlessly across the "
            "faces' edges",
        FormCube, CubeQuarterTurn};
    return projection;
}

std::string CubeLayoutsText() {
    std::vector<std::string> names;
    for (const CubeLayout &layout : kLayouts) {
        names.push_back(std::string(layout.name) + " (" + std::to_string(layout.across) + ":" +
                        std::to_string(layout.down) + (layout.cross ? ", a cross" : "") + ")");
    }
    return common::JoinedList(names);
}

int CubeTexel(const Direction &direction, int n, double *column, double *row) {
    const double ax = std::fabs(direction.x), ay = std::fabs(direction.y),
                 az = std::fabs(direction.z);
    const int face = ax >= ay && ax >= az ? (direction.x > 0 ? 0 : 1)
                     : ay >= az           ? (direction.y > 0 ? 2 : 3)
                                          : (direction.z > 0 ? 4 : 5);
    const FaceAxes &axes = kFaceAxes[face];
    const double along = Dot(axes.normal, direction);
    // -1 to 1 across and down the face, to its texels.
    *column = (Dot(axes.right, direction) / along + 1) / 2 * n - 0.5;
    *row = (Dot(axes.down, direction) / along + 1) / 2 * n - 0.5;
    return face;
}

Direction CubeDirection(int face, double column, double row, int n) {
    const FaceAxes &axes = kFaceAxes[face];
    const double across = (column + 0.5) / n * 2 - 1, down = (row + 0.5) / n * 2 - 1;
    return {axes.normal[0] + across * axes.right[0] + down * axes.down[0],
            axes.normal[1] + across * axes.right[1] + down * axes.down[1],
            axes.normal[2] + across * axes.right[2] + down * axes.down[2]};
}

bool CubePosition(const SphereMap &map, const Direction &direction, double *u, double *v) {
    if (direction.x == 0.0 && direction.y == 0.0 && direction.z == 0.0) {
        return false;
    }
    const int n = map.faceSize;
    double column, row;
    const int face = CubeTexel(direction, n, &column, &row);
    // The faces lie side by side, each with its border.
    *u = face * (n + 2 * kFaceBorder) + kFaceBorder + column;
    *v = kFaceBorder + row;
    return true;
}

std::string CubeLayoutNamed(int width, int height) {
    const CubeLayout *layout = LayoutOf(width, height);
    return layout ? layout->name : "";
}
