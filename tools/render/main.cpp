// orvalen-render: renders what an Orvalen fisheye camera sees, through the stand-in host.
// main reads the arguments, sets up signals and answers with the exit status; the run itself
// is in run.cpp.

#include "base/messages.h"
#include "base/vector_target.h"
#include "cli/default_module.h"
#include "cli/options.h"
#include "common/output_file.h"
#include "minihost/scene_file.h"
#include "plan/option_rules.h"
#include "plan/plan.h"
#include "run/run.h"

#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    common::TakeStandardDescriptors();
    common::RemoveTemporariesOnSignals();
    MessageStream();
    ChooseVectorTarget();
    // A reader that goes away or a file-size limit is a write error to report, not a reason to
    // die without a word.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const RenderOptions options =
            ParseOptions(std::vector<std::string>(argv + 1, argv + argc), DefaultModulePath());
        if (options.help) {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::printf("%s\nvectors %s\nmodule %s\n", VersionText().c_str(),
                        VectorTargetName().c_str(), options.module.c_str());
            return 0;
        }
        CheckOptionRules(options, nullptr);
        // What the scene fixes (the camera's time) is read first, so that the plan is made whole
        // in one pass, before the module is loaded: a wrong command line fails at once.
        std::optional<minihost::Scene> scene;
        if (!options.scene.empty()) {
            scene = minihost::ReadSceneFile(options.scene);
        }
        if (options.panel) {
            return ShowPanel(options, scene ? &*scene : nullptr);
        }
        // Said once, however many runs the command line makes.
        for (const std::string &note : options.notes) {
            Warn(note);
        }
        // A stereo panorama's eyes are each a run; both are planned before either renders.
        const std::vector<RenderOptions> runs = EyeRuns(options);
        std::vector<RenderPlan> plans;
        for (const RenderOptions &run : runs) {
            plans.push_back(MakePlan(run, scene ? scene->time : 0.0));
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            Render(runs[i], plans[i], scene ? &*scene : nullptr);
        }
        return 0;
    } catch (const UsageError &e) {
        std::fprintf(MessageStream(), "orvalen-render: %s\n", e.what());
        return 2;
    } catch (const std::bad_alloc &) {
        std::fprintf(MessageStream(), "orvalen-render: out of memory\n");
    } catch (const std::exception &e) {
        // The host's, the files' and the images' errors name their cause in one line.
        std::fprintf(MessageStream(), "orvalen-render: %s\n", e.what());
    }
    return 1;
}
