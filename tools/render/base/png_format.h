#pragma once

// What the renderer's own PNG reader and writer share of the file format.

#include <cstddef>

// The eight bytes every PNG file begins with.
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kPngSignatureBytes = sizeof kPngSignature;
