// Side-by-side cost of the module's ray against the least the same fisheye can cost, and how
// the ray scales from one render thread to two. Ratios only, from rounds that alternate the
// two: absolute times on a shared machine say little.

#include "camera/channel_names.h"
#include "counting_malloc.h"
#include "minihost/camera_access.h"
#include "minihost/session.h"
#include "module/names.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A point on the film in the units of filmWidth and filmHeight, the film's centre at the origin
// and y growing upward, as BuildSetup lays them out.
struct FilmPosition {
    double x, y;
};

// A camera turned away from every world axis, with both shifts set: no term of the ray
// vanishes for either side.
struct Setup {
    // Owns the loaded module and its host; camera points into it, so both stay valid only while
    // the session lives.
    std::unique_ptr<minihost::Session> session;
    minihost::Camera *camera = nullptr;
    host::CameraAccess access{};
    std::vector<FilmPosition> positions;
    // Written to the camera's channels and read again by LimitRay, so both sides compute the same
    // lens with the same shifts.
    double fovRadians = 3.0;
    double hShift = 0.07;
    double vShift = -0.04;
};

// Benchmark functions receive only their State, so they reach the setup through this pointer; main
// sets it to its local Setup before any benchmark is registered.
Setup *g_setup = nullptr;

// 64 × 64 = 4096 film positions, every one evaluated in each benchmark iteration.
constexpr int kGridSide = 64;
// With seven rounds, Median picks the fourth-smallest value.
constexpr int kRounds = 7;

// A HostError thrown here is reported by main, which then exits with status 1.
void BuildSetup(Setup &s) {
    s.session = std::make_unique<minihost::Session>(ORVALEN_MODULE_PATH, kServerName);
    s.session->activateHandlerOrThrow();
    s.camera = &s.session->newCamera();
    s.camera->setValue(kFovChannel, s.fovRadians);
    s.camera->setValue(kHShiftChannel, s.hShift);
    s.camera->setValue(kVShiftChannel, s.vShift);
    s.camera->setTime(0.0);
    minihost::HostItem &item = s.camera->item();
    item.heading = 0.7;
    item.pitch = -0.4;
    item.bank = 0.25;
    item.position[0] = 1.0;
    s.access = minihost::AccessFor(item, 1.5, 1.0);
    for (int j = 0; j < kGridSide; ++j) {
        for (int i = 0; i < kGridSide; ++i) {
            // Cell centres, row by row from the top: i = 0 gives (0.5/64 − 0.5) = −0.4921875 of
            // the film width, i = 63 gives +0.4921875, and j = 0 gives the top row at +0.4921875
            // of the height.
            s.positions.push_back({((i + 0.5) / kGridSide - 0.5) * s.access.filmWidth,
                                   (0.5 - (j + 0.5) / kGridSide) * s.access.filmHeight});
        }
    }
}

// Handler and instance are looked up once, outside the timed loop, so each iteration times only
// the 4096 evaluate calls.
void ModuleRay(benchmark::State &state) {
    const Setup &s = *g_setup;
    const host::CameraHandlerRecord &handler = s.camera->handler();
    void *instance = s.camera->instance();
    // Copied locally as LimitRay does, so neither side reads the shared setup's access inside its
    // loop.
    const host::CameraAccess access = s.access;
    host::CameraRay ray;
    for (auto _ : state) {
        for (const FilmPosition &p : s.positions) {
            handler.evaluate(instance, p.x, p.y, &ray, &access);
            // Keeps each ray observable so the call cannot be dropped.
            benchmark::DoNotOptimize(ray);
        }
    }
    // Items are rays, so the items_per_second counter RatioReporter records is rays per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.positions.size()));
}

// The least an equidistant fisheye costs for an orthonormal frame: one square root and one
// sine-cosine pair, the polar angle's cosine and sine read off the shifted position.
void LimitRay(benchmark::State &state) {
    const Setup &s = *g_setup;
    const host::CameraAccess access = s.access;
    const double *up = access.upAxis;
    const double *view = access.viewAxis;
    double direction[3];
    for (auto _ : state) {
        for (const FilmPosition &p : s.positions) {
            // The shifts are fractions of the film's width and height: 0.07 moves x by 7% of the
            // width.
            const double x = p.x + s.hShift * access.filmWidth;
            const double y = p.y + s.vShift * access.filmHeight;
            const double radius = std::sqrt(x * x + y * y);
            // Equidistant: the angle off the view axis grows linearly with the radius, reaching
            // fovRadians at a radius of one film height; half the height gives 1.5 radians.
            const double offAxis = radius / access.filmHeight * s.fovRadians;
            // The polar angle's cosine and sine come straight from the position, with no
            // trigonometric call.
            const double cosPolar = x / radius;
            const double sinPolar = y / radius;
            // up × view, which is unit length when the frame is orthonormal, so nothing is
            // normalised.
            const double right[3] = {up[1] * view[2] - up[2] * view[1],
                                     up[2] * view[0] - up[0] * view[2],
                                     up[0] * view[1] - up[1] * view[0]};
            const double c = std::cos(offAxis);
            const double sn = std::sin(offAxis);
            for (int k = 0; k < 3; ++k) {
                // cos along the view axis plus sin along the unit direction in the film plane.
                direction[k] = c * view[k] + sn * (cosPolar * right[k] + sinPolar * up[k]);
            }
            benchmark::DoNotOptimize(direction);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.positions.size()));
}

// For example "module_ray/round:3"; main rebuilds the same names to look up each run's rate.
std::string RoundName(const char *what, int round) {
    return std::string(what) + "/round:" + std::to_string(round);
}

// Keeps the console output and remembers each run's rays per second.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Runs without an items_per_second counter are skipped; a later run of the same name
    // overwrites the earlier rate.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) {
                raysPerSecond[run.benchmark_name()] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> raysPerSecond;
};

// Takes the values by copy so sorting leaves the caller's vector as it was; an even count gets the
// upper middle value, an empty one NaN.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? NAN : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    // Consumes the library's own flags before the setup is built.
    benchmark::Initialize(&argc, argv);
    Setup setup;
    try {
        BuildSetup(setup);
    } catch (const minihost::HostError &e) {
        std::fprintf(stderr, "ray_bench: %s\n", e.what());
        return 1;
    }
    g_setup = &setup;

    // Module and limit alternate, round after round, so that a change in the machine's load
    // touches both sides of a ratio alike.
    for (int round = 1; round <= kRounds; ++round) {
        benchmark::RegisterBenchmark(RoundName("module_ray", round).c_str(), ModuleRay);
        benchmark::RegisterBenchmark(RoundName("limit_ray", round).c_str(), LimitRay);
    }
    for (int round = 1; round <= kRounds; ++round) {
        // Two runs per round, reported as ".../real_time/threads:1" and ":2", the names looked up
        // after the runs; wall time is used so the two rates compare total rays per second.
        benchmark::RegisterBenchmark(RoundName("module_ray_threads", round).c_str(), ModuleRay)
            ->Threads(1)
            ->Threads(2)
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto &rates = reporter.raysPerSecond;
    std::vector<double> costRatios;
    std::vector<double> threadRatios;
    std::vector<double> moduleNs;
    std::vector<double> limitNs;
    for (int round = 1; round <= kRounds; ++round) {
        const std::string module = RoundName("module_ray", round);
        const std::string limit = RoundName("limit_ray", round);
        // Checked before operator[], so a run left out by a filter is skipped instead of adding a
        // zero rate.
        if (rates.count(module) && rates.count(limit)) {
            // Nanoseconds per ray: 2e7 rays per second gives 50 ns.
            moduleNs.push_back(1e9 / rates[module]);
            limitNs.push_back(1e9 / rates[limit]);
            // Limit rate over module rate equals module time over limit time: 40e6 against 20e6
            // gives 2.0, the module ray costing twice the limit.
            costRatios.push_back(rates[limit] / rates[module]);
        }
        const std::string threads = RoundName("module_ray_threads", round) + "/real_time/threads:";
        if (rates.count(threads + "1") && rates.count(threads + "2")) {
            // 2.0 would mean two threads give twice the rays per second of one.
            threadRatios.push_back(rates[threads + "2"] / rates[threads + "1"]);
        }
    }
    if (!costRatios.empty()) {
        std::printf("module ray:   %.1f ns per ray (median of %zu rounds)\n", Median(moduleNs),
                    moduleNs.size());
        std::printf("limit:        %.1f ns per ray\n", Median(limitNs));
        std::printf("module / limit: %.2f (median of the rounds' ratios)\n", Median(costRatios));
    }
    if (!threadRatios.empty()) {
        std::printf("two threads / one thread, rays per second: %.2f\n", Median(threadRatios));
    }

    // A camera's creation allocates its record: proof that the counter sees the module.
    const host::InstanceFuncs &inst = setup.session->handler().inst;
    minihost::Host &host = setup.session->host();
    // Counts the allocations made while a probe instance is created directly through the instance
    // functions and destroyed again.
    const std::size_t beforeCreate = AllocationCount();
    const char *error = nullptr;
    void *probe = inst.create(nullptr, host.itemId(host.addItem("Probe")), &error);
    const std::size_t createAllocations = AllocationCount() - beforeCreate;
    inst.destroy(probe);
    // Zero here would make the zero expected below prove nothing.
    if (createAllocations == 0) {
        std::fprintf(stderr, "ray_bench: the allocation counter does not see the module\n");
        return 1;
    }

    host::CameraRay ray;
    const std::size_t before = AllocationCount();
    // 100000 calls cycle through the 4096 positions, about 24 passes.
    constexpr int kCalls = 100000;
    for (int i = 0; i < kCalls; ++i) {
        const FilmPosition &p = setup.positions[i % setup.positions.size()];
        setup.camera->handler().evaluate(setup.camera->instance(), p.x, p.y, &ray, &setup.access);
        benchmark::DoNotOptimize(ray);
    }
    const std::size_t allocations = AllocationCount() - before;
    std::printf("allocations in %d ray calls: %zu\n", kCalls, allocations);
    // The exit status is 0 only when none of the ray calls allocated.
    return allocations == 0 ? 0 : 1;
}
