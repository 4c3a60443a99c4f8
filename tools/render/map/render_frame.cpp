#include "map/render_frame.h"

#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr int kBandRows = 8;

// What a frame's render threads share. The inputs are only read while the threads run; each row
// of values and of the map is written by the one thread that took its band.
struct Shared {
    const CameraView &view;
    const RenderSettings &settings;
    const Environment &environment;
    const ValueConverter &converter;
    CameraMap *map; // may be null: no row is kept
    RecordLayout layout;
    StoredValues *values;
    std::atomic<int> nextRow{0};  // the first row of the next band to take; past the end: done
    std::atomic<int> rowsDone{0}; // rows whose values are written, for the progress bar
    std::atomic<long> rays{0};    // CameraEvaluate calls, added at the end
    std::atomic<long> clamped{0}; // values clamped to the largest half, added at the end
};

void RenderRows(Shared *shared) {
    const RenderSettings &settings = shared->settings;
    const int channels = settings.pixelChannels();
    const float sampleWeight = 1.0f / static_cast<float>(settings.samples * settings.samples);
    MapScratch scratch;
    const bool alpha = settings.mask == Mask::kAlpha;
    std::vector<float> rgb(alpha ? static_cast<size_t>(settings.width) * 3 : 0);
    std::vector<float> pixels(static_cast<size_t>(settings.width) * channels);
    long clamped = 0, rays = 0;
    // Threads take bands of rows: the rows of a band read much the same texels, which stay in
    // the thread's cache from one row to the next.
    for (int band; (band = shared->nextRow.fetch_add(kBandRows)) < settings.height;) {
        for (int y = band; y < std::min(settings.height, band + kBandRows); ++y) {
            const MapRow *row = shared->map ? shared->map->kept(y) : nullptr;
            if (!row) {
                rays +=
                    MakeMapRow(shared->view, settings, shared->layout, y, &scratch, &scratch.row);
                if (shared->map && shared->map->keeping()) {
                    shared->map->keep(y, scratch.row);
                }
                row = &scratch.row;
            }
            // Without alpha a pixel is its RGB, gathered where the converter reads it; a sample
            // the mask left out counts as black.
            float *colours = alpha ? rgb.data() : pixels.data();
            shared->environment.gather(row->records.data(), settings.width, colours);
            // Outside the circle a sample is black and transparent: the colour stays premultiplied
            // by the coverage.
            for (int x = 0; alpha && x < settings.width; ++x) {
                float *out = &pixels[static_cast<size_t>(x) * channels];
                out[0] = rgb[3 * x];
                out[1] = rgb[3 * x + 1];
                out[2] = rgb[3 * x + 2];
                out[3] = static_cast<float>(row->covered[x]) * sampleWeight;
            }
            clamped +=
                shared->converter.convertRow(pixels.data(), settings.width, shared->values->row(y));
            shared->rowsDone.fetch_add(1);
        }
    }
    shared->clamped += clamped;
    shared->rays += rays;
}

} // namespace

RenderedFrame RenderFrame(const CameraView &view, const RenderSettings &settings,
                          const Environment &environment, const ValueConverter &converter,
                          CameraMap *map, const Progress &progress) {
    RenderedFrame result;
    try {
        result.values = converter.make(settings.width, settings.height);
    } catch (const std::bad_alloc &) {
        const StoredValues shape = converter.make(0, 0);
        throw RenderError("out of memory for the " + std::to_string(settings.width) + "x" +
                          std::to_string(settings.height) + " image (" +
                          std::to_string(static_cast<size_t>(settings.width) * shape.channels *
                                         shape.valueBytes() * settings.height / (1024 * 1024)) +
                          " MiB)");
    }
    if (map) {
        map->prepare(environment.layout());
    }
    Shared shared{view,          settings, environment, converter, map, environment.layout(),
                  &result.values};

    // The reporter wakes as soon as the rows are done, so a frame never waits for its sleep.
    std::mutex reporting;
    std::condition_variable done;
    bool finished = false;
    // Without a thread for the progress bar the render goes on without one.
    std::thread reporter;
    if (progress) {
        reporter = TryThread([&] {
            std::unique_lock<std::mutex> lock(reporting);
            while (!done.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) {
                progress(static_cast<double>(shared.rowsDone.load()) / settings.height);
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    result.threads = RunOnThreads(settings.threads, [&] { RenderRows(&shared); });
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard<std::mutex> lock(reporting);
        finished = true;
    }
    done.notify_all();
    if (reporter.joinable()) {
        reporter.join();
    }
    result.rays = static_cast<double>(shared.rays.load());
    result.clampedToHalf = shared.clamped.load();
    return result;
}
