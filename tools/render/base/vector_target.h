#pragma once

// The vector code's target. Kernels written with Highway are compiled for several instruction
// sets (SSE4, AVX2, AVX-512 on x86; NEON on ARM) and the best the processor runs is picked when
// a kernel is first called. ORVALEN_VECTORS=baseline in the environment pins them to the
// baseline the renderer was compiled for, as a machine without those sets runs them: the
// pictures are the same, within one code.

#include <string>

// Pins the kernels to the baseline when the environment asks for it. Called once, before any
// kernel runs.
void ChooseVectorTarget();

// The target the kernels run on, as Highway names it ("AVX2", "SSE4", "EMU128"...).
std::string VectorTargetName();
