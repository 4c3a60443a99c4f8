/*
 * Cuts one eye's picture out of a stereo panorama, and gives the command line's stereo words and
 * an eye's name. EyeSize holds the halving rule that EyeOf uses to size the half and find where
 * the right eye's half starts.
 */
#include "sphere/stereo.h"

#include "base/image_error.h"
#include "sphere/texel_copy.h"

const ChoiceWords<Stereo> &StereoWords() {
    static const ChoiceWords<Stereo> words = {
        {"none", Stereo::kNone, "one picture for both eyes"},
        {"tb", Stereo::kTopBottom, "the left eye's picture on top of the right's"},
        {"sbs", Stereo::kSideBySide, "the left eye's picture left of the right's"},
    };
    return words;
}

const char *EyeName(Eye eye) {
    return eye == Eye::kLeft ? "left" : "right";
}

// Integer division: an odd side loses a texel, which is why EyeOf refuses odd sides first.
void EyeSize(Stereo stereo, int *width, int *height) {
    if (stereo == Stereo::kTopBottom) {
        *height /= 2;
    } else if (stereo == Stereo::kSideBySide) {
        *width /= 2;
    }
}

Texels EyeOf(Texels picture, Stereo stereo, Eye eye, const std::string &name) {
    if (stereo == Stereo::kNone) {
        return picture;
    }
    const bool topBottom = stereo == Stereo::kTopBottom;
    // Only the halved side must be even. For example, 4096 x 3001 passes as side-by-side but fails
    // as top-bottom.
    if ((topBottom ? picture.height : picture.width) % 2 != 0) {
        throw ImageError(name + ": a " + (topBottom ? "top-bottom" : "side-by-side") +
                         " stereo panorama has its two eyes' pictures " +
                         (topBottom ? "one above the other, so an even height"
                                    : "side by side, so an even width") +
                         "; this one is " + std::to_string(picture.width) + " by " +
                         std::to_string(picture.height));
    }
    int width = picture.width, height = picture.height;
    EyeSize(stereo, &width, &height);
    Texels half = Blank(picture, width, height);
    const TexelCopier copier(picture, half);
    // The right eye's half starts one half along the halved axis. For example, a 4096 x 4096
    // top-bottom picture gives a 4096 x 2048 half whose right eye is read from row 2048.
    const int fromX = !topBottom && eye == Eye::kRight ? width : 0;
    const int fromY = topBottom && eye == Eye::kRight ? height : 0;
    // Row by row, because a side-by-side half's rows are shorter than the picture's and do not lie
    // end to end in it.
    for (int y = 0; y < height; ++y) {
        copier.copy(fromX, fromY + y, 0, y, width);
    }
    return half;
}
