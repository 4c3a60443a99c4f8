#pragma once

// Which module file the renderer loads when --module does not say.

#include <string>

// The module installed beside the renderer (lib/orvalen/Orvalen.p under the prefix whose bin
// holds it), where there is one; else the one the renderer's own build made.
std::string DefaultModulePath();
