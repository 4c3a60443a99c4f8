#include "base/vector_target.h"

#include <hwy/highway.h>
#include <hwy/targets.h>

#include <cstdlib>
#include <cstring>

void ChooseVectorTarget() {
    const char *pinned = std::getenv("ORVALEN_VECTORS");
    if (pinned && std::strcmp(pinned, "baseline") == 0) {
        // Highway never disables the target the code was compiled for.
        hwy::DisableTargets(~static_cast<std::int64_t>(HWY_STATIC_TARGET));
    }
}

std::string VectorTargetName() {
    // Of the targets compiled in, the processor's best that is not disabled: the lowest bit set.
    const std::int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    return hwy::TargetName(targets & -targets);
}
