#pragma once

// How a panorama is sampled between texel centres: bilinear, or bicubic (Catmull-Rom) for a
// sharper picture where the panorama is enlarged.
enum class Filter { kBilinear, kBicubic };
