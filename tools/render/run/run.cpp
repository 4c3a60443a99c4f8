#include "run/run.h"

#include "base/messages.h"
#include "common/output_file.h"
#include "common/text.h"
#include "input/frame_source.h"
#include "input/movie_read.h"
#include "map/camera_map.h"
#include "map/render_frame.h"
#include "minihost/scene_file.h"
#include "minihost/session.h"
#include "module/names.h"
#include "output/frame_sink.h"
#include "run/camera_settings.h"
#include "run/pipeline.h"
#include "run/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The module's camera, in a stand-in host that lacks the services the options leave out, loaded
// from the scene if one is given, set as the options say; what cannot do what was meant said.
minihost::Camera &StandUpCamera(const RenderOptions &options, const minihost::Scene *scene,
                                const RenderPlan *plan, minihost::Session &session) {
    session.activateHandlerOrThrow();
    minihost::Camera &camera = session.newCamera();
    if (scene) {
        camera.load(*scene, options.scene);
    }
    ApplySettings(options, camera);
    WarnAboutSettings(options, plan, session, camera);
    return camera;
}

minihost::HostFaults FaultsOf(const RenderOptions &options) {
    minihost::HostFaults faults;
    faults.missingServices.insert(options.hostWithout.begin(), options.hostWithout.end());
    return faults;
}

// What the summary says, counted where the work happens.
struct RunCounts {
    double rays = 0.0;       // CameraEvaluate calls
    double raySeconds = 0.0; // the renders' time, of the frames that asked for rays
    int threads = 0;         // render threads: the fewest the system gave a frame
    long clampedToHalf = 0;  // values beyond the largest half, written as it
    std::string view;        // what the camera made at the first frame rendered (ViewText)
};

// The run's frames through their steps: each frame read, rendered and written, with the
// camera's map kept across frames where the camera cannot change. Each stage is handed its part
// of the plan.
class FrameRun {
  public:
    FrameRun(const RenderPlan &plan, minihost::Camera &camera, FrameSink &sink, std::FILE *lines)
        : plan_(plan), camera_(camera),
          converter_(plan.outputs.format, plan.outputs.bits, plan.outputs.colour,
                     plan.render.pixelChannels()),
          source_(plan.inputs), progress_(plan.frames.size(), plan.range.has_value(),
                                          plan.outputs.movie.has_value(), lines),
          sink_(sink) {
        counts_.threads = plan.render.threads;
        // Where each pixel looks is asked of the camera once for the whole run when nothing
        // about the camera can change between frames: its film is fixed, so that leaves its
        // channels' and its rotation's keys. A camera whose heading alone is keyed turns about
        // the zenith, which an equirect panorama sees as its rows shifted: its rays stay as
        // the first frame made them, and each frame's sky is turned instead.
        const minihost::HostItem &item = camera.item();
        const bool headingAlone = item.rotationKeys[1].empty() && item.rotationKeys[2].empty();
        const bool equirect = plan.inputs.form.projection == EnvProjection::kEquirect &&
                              (plan.inputs.movie || !plan.inputs.frames.front().files.empty());
        if (plan.frames.size() > 1 && !AnyChannelKeyed(camera)) {
            if (!minihost::RotationKeyed(item)) {
                map_ = std::make_unique<CameraMap>(plan.render.height);
            } else if (headingAlone && equirect) {
                map_ = std::make_unique<CameraMap>(plan.render.height);
                turning_ = true;
            }
        }
    }

    FrameSteps steps() {
        return {[this](size_t i) {
                    const std::optional<RowsToRead> rows = rowsToRead();
                    return source_.read(i, rows ? &*rows : nullptr);
                },
                [this](size_t i, const Environment &environment) { return render(i, environment); },
                [this](FrameToWrite &frame) { write(frame); }};
    }

    // Renders frame i at its time into the values its output stores; its output is opened
    // first.
    FrameToWrite render(size_t i, const Environment &environment) {
        const PlannedFrame &planned = plan_.frames[i];
        const std::string &out = plan_.outputs.files[i];
        FrameToWrite frame;
        frame.index = i;
        frame.started = std::chrono::steady_clock::now();
        sink_.open(i);
        camera_.setTime(planned.time);
        RenderSettings settings = plan_.render;
        if (plan_.maskDomes) {
            settings.mask = IsDomeMaster(camera_) ? Mask::kBlack : Mask::kNone;
        }
        if (counts_.view.empty()) {
            counts_.view = ViewText(camera_, settings.mask);
        }
        CameraView view = ViewOf(camera_, settings);
        const Environment *sky = &environment;
        CameraMap *map = map_.get();
        std::unique_ptr<Environment> turned;
        if (turning_) {
            // The first frame's rays serve every frame, its heading the one the sky turns from.
            if (!firstView_) {
                firstView_ = view;
                firstHeading_ = camera_.item().heading;
            }
            const RecordLayout layout = environment.layout();
            turned = environment.turned(camera_.item().heading - firstHeading_,
                                        map_->rowsRead().value_or(RowSpan{0, layout.height - 1}),
                                        settings.threads, &turnedTexels_);
            if (turned) {
                view = *firstView_;
                sky = turned.get();
            } else {
                map = nullptr;
            }
        }
        RenderedFrame rendered =
            RenderFrame(view, settings, *sky, converter_, map,
                        [&](double done) { progress_.rendering(i, out, done); });
        if (rendered.threads < counts_.threads) {
            counts_.threads = rendered.threads;
            Warn("the system gave only " + std::to_string(rendered.threads) + " of the " +
                 std::to_string(settings.threads) + " render threads asked for; rendering with " +
                 std::to_string(rendered.threads));
        }
        if (rendered.rays > 0) {
            counts_.rays += rendered.rays;
            counts_.raySeconds += rendered.seconds;
        }
        counts_.clampedToHalf += rendered.clampedToHalf;
        double wouldTake = 0.0;
        if (map_ && map_->stopped(&wouldTake)) {
            Warn("the camera's map would take about " + common::ShortNumber(wouldTake / 1048576) +
                 " MiB, more than the renderer's limit of " +
                 common::ShortNumber(kMapMemoryLimitBytes / 1048576) +
                 " MiB: every frame asks the camera for its rays again");
        }
        // Once the map holds every row, the panoramas still to be read need only the rows its
        // records read.
        if (map_) {
            if (const std::optional<RowSpan> rows = map_->rowsRead()) {
                const RecordLayout layout = environment.layout();
                std::lock_guard<std::mutex> lock(rowsMutex_);
                rowsToRead_ = RowsToRead{layout.width, layout.height, *rows};
            }
        }
        frame.values = std::move(rendered.values);
        return frame;
    }

    std::optional<RowsToRead> rowsToRead() {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        return rowsToRead_;
    }

    // Writes a rendered frame to its output.
    void write(FrameToWrite &frame) {
        const PlannedFrame &planned = plan_.frames[frame.index];
        const std::string &out = plan_.outputs.files[frame.index];
        sink_.write(frame.index, std::move(frame.values),
                    [&](double done) { progress_.writing(frame.index, out, done); });
        progress_.written(
            frame.index, planned.number.value_or(0), out,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - frame.started)
                .count());
        ++written_;
        sayWhatAnInterruptLeaves();
    }

    // What an interrupt leaves, said as it happens: a movie is not written at all (it is written
    // whole, as every file is); a sequence keeps the frames written, and --skip-existing goes on
    // from them.
    void sayWhatAnInterruptLeaves() const {
        const size_t all = plan_.frames.size();
        const std::string &first = plan_.outputs.files.front();
        std::string note;
        if (plan_.outputs.movie) {
            note = "interrupted: the movie " + first +
                   " is not written (a movie is written whole or not at all); " +
                   std::to_string(written_) + " of its " + std::to_string(all) +
                   " frames were rendered. Run the command again to make it";
        } else if (plan_.range && !common::IsStandardOutput(first)) {
            note = "interrupted: " + std::to_string(written_) + " of " + std::to_string(all) +
                   " frames were written, each whole; the same command with --skip-existing "
                   "renders the other " +
                   std::to_string(all - written_);
        } else if (written_ < all) {
            note = "interrupted: " + first + " is not written";
        }
        common::SetSignalNote(fileno(MessageStream()),
                              note.empty() ? "" : "orvalen-render: " + note);
    }

    void finish() { progress_.finish(); }
    const RunCounts &counts() const { return counts_; }

  private:
    const RenderPlan &plan_;
    minihost::Camera &camera_;
    const ValueConverter converter_;
    FrameSource source_;
    RunProgress progress_;
    FrameSink &sink_;
    std::unique_ptr<CameraMap> map_;      // null: every frame asks the camera
    bool turning_ = false;                // the map is the first frame's, each frame's sky turned
    std::optional<CameraView> firstView_; // turning: the first frame's camera and heading
    double firstHeading_ = 0.0;
    Texels turnedTexels_;  // turning: the rows a fraction of a column turns, resampled
    std::mutex rowsMutex_; // guards rowsToRead_, set by the render step, read by the read step
    std::optional<RowsToRead> rowsToRead_; // unset until a frame's map held every row
    RunCounts counts_;                     // kept by the render step only
    size_t written_ = 0;                   // frames written, by the write step only
};

// "2 rendered again, their files unfinished: 1 cut short, 1 empty": the frames --skip-existing
// renders again.
std::string RedoneText(const RenderPlan &plan) {
    size_t all = 0;
    std::vector<std::string> whys;
    for (const auto &[why, count] : plan.redone) {
        all += count;
        whys.push_back(std::to_string(count) + " " + why);
    }
    std::string text = std::to_string(all) + " rendered again, their files unfinished: ";
    for (size_t i = 0; i < whys.size(); ++i) {
        text += (i == 0 ? "" : ", ") + whys[i];
    }
    return text;
}

// The run's last line: what was rendered, at what size, and how fast.
void PrintSummary(std::FILE *stream, const RenderOptions &options, const RenderPlan &plan,
                  const RunCounts &counts, double allSeconds, const std::string &soundText) {
    if (counts.clampedToHalf > 0) {
        Warn(std::to_string(counts.clampedToHalf) +
             " values were beyond the largest half float and were written as 65504 (or -65504); "
             "--bits 32 keeps them");
    }
    const size_t frames = plan.frames.size();
    if (frames == 0) {
        // --skip-existing found every file there.
        const std::string found =
            !plan.range || plan.outputs.movie
                ? std::string(plan.outputs.movie ? "the movie exists" : "the file exists")
                : "frames " + RangeText(*plan.range) + ": " +
                      (plan.skipped == 1
                           ? std::string("its one frame's file exists")
                           : "all " + std::to_string(plan.skipped) + " frames' files exist");
        std::fprintf(stream, "%s: %s, nothing rendered\n", options.out.c_str(), found.c_str());
        return;
    }
    std::vector<std::string> resumed;
    if (plan.skipped > 0) {
        resumed.push_back(std::to_string(plan.skipped) + " skipped: their files exist");
    }
    if (!plan.redone.empty()) {
        resumed.push_back(RedoneText(plan));
    }
    std::string skipped;
    for (const std::string &part : resumed) {
        skipped += (skipped.empty() ? " (" : "; ") + part;
    }
    skipped += skipped.empty() ? "" : ")";
    const std::string what =
        plan.range ? "frames " + RangeText(*plan.range) + ", " + std::to_string(frames) +
                         (frames == 1 ? " frame" : " frames") + skipped + " of "
                   : std::string();
    std::fprintf(stream,
                 "%s: %s%dx%d %s, %dx%d samples per pixel, %.0f rays in %.2f s (%.1f million "
                 "rays/s, %d %s)",
                 options.out.c_str(), what.c_str(), plan.render.width, plan.render.height,
                 counts.view.c_str(), plan.render.samples, plan.render.samples, counts.rays,
                 counts.raySeconds, counts.rays / std::max(counts.raySeconds, 1e-9) / 1e6,
                 counts.threads, counts.threads == 1 ? "thread" : "threads");
    if (plan.range) {
        // The rate the frames are timed at (and a movie plays at), then how fast they rendered.
        const FrameRate played = plan.outputs.movie ? plan.outputs.movie->rate : plan.fps;
        std::fprintf(stream, "; %s frames a second, all rendered in %.2f s (%.1f frames/s)",
                     FrameRateText(played).c_str(), allSeconds,
                     static_cast<double>(frames) / std::max(allSeconds, 1e-9));
    }
    // A movie's streams are named, as several of a kind may be there to choose from.
    if (plan.inputs.movie) {
        std::fprintf(stream, "; %s's %s", plan.environment.c_str(),
                     plan.inputs.movie->reader().streamText().c_str());
        if (!soundText.empty()) {
            std::fprintf(stream, " and %s", soundText.c_str());
        }
    }
    std::fprintf(stream, "\n");
}

} // namespace

int ShowPanel(const RenderOptions &options, const minihost::Scene *scene) {
    minihost::Session session(options.module, kServerName, FaultsOf(options));
    minihost::Camera &camera = StandUpCamera(options, scene, nullptr, session);
    std::fputs(camera.panelText().c_str(), stdout);
    return 0;
}

int Render(const RenderOptions &options, const RenderPlan &plan, const minihost::Scene *scene) {
    minihost::Session session(options.module, kServerName, FaultsOf(options));
    minihost::Camera &camera = StandUpCamera(options, scene, &plan, session);
    // The files the run writes are opened before the render, so that a place that cannot be
    // written fails before a long render, and replaced after it, so that nothing is written
    // unless everything worked.
    std::unique_ptr<common::OutputFile> sceneFile;
    if (!options.saveScene.empty()) {
        sceneFile = std::make_unique<common::OutputFile>(options.saveScene);
    }
    std::unique_ptr<FrameSink> sink;
    if (!plan.frames.empty()) {
        sink = OpenFrameSink(plan.outputs);
        for (const std::string &note : sink->notes()) {
            Warn(note);
        }
    }
    // With the image on standard output, what the run says goes where the messages go.
    std::FILE *lines = common::IsStandardOutput(options.out) ? MessageStream() : stdout;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<FrameRun> run;
    if (sink) {
        run = std::make_unique<FrameRun>(plan, camera, *sink, lines);
        run->sayWhatAnInterruptLeaves();
        RunFrames(plan.frames.size(), run->steps());
        sink->finish();
        common::SetSignalNote(-1, "");
    }
    const double allSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The scene is saved once every frame is done.
    if (sceneFile) {
        sceneFile->write(minihost::FormatScene(camera.save()));
        sceneFile->commit();
    }
    if (run) {
        run->finish();
    }
    PrintSummary(lines, options, plan, run ? run->counts() : RunCounts{}, allSeconds,
                 sink ? sink->soundText() : "");
    return 0;
}
