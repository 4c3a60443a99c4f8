/*
 * Checks the options against a table of rules and stops at the first one they break. Each row of
 * the static table from Rules() is a lambda that returns a refusal message, or an empty string
 * when the options keep the rule. CheckOptionRules walks the rows in table order and throws
 * UsageError with the first refusal it gets, so the order of the rows decides which message is
 * shown when several rules are broken. Rows that need the plan's RuleFacts are skipped when facts
 * are null. The helpers hold the longer checks, and Frames() is shared by the rules about
 * frame-numbered output.
 */
#include "plan/option_rules.h"

#include "base/image_error.h"
#include "cli/option_rows.h"
#include "common/text.h"
#include "minihost/host.h"
#include "output/movie_write.h"
#include "plan/numbered_names.h"
#include "sphere/cube_files.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using O = RenderOptions;
using F = RuleFacts;

// A rule: the refusal the options earn, empty when they keep it. Rules that need facts keep
// every rule without them.
struct Rule {
    // When true, the row is skipped if CheckOptionRules gets no facts; otherwise its lambda would
    // see a default RuleFacts (sky input, no format) and could refuse wrongly.
    bool needsFacts;
    std::function<std::string(const O &, const F &)> refusal;
};

// Two keys of one keyed value (a channel, or an axis of the item) at one time, of which only the
// later would count.
std::string KeysAtOneTime(const O &o) {
    // Pairs of a key's name and its time, compared whole: the same name at two different times is
    // allowed, and times must match exactly as doubles to clash.
    std::vector<std::pair<std::string, double>> keys;
    for (const ChannelSetting &setting : o.channels) {
        // Only channel settings that carry a key time are keys; plain settings take no part.
        if (setting.keyTime) {
            keys.emplace_back(setting.channel, *setting.keyTime);
        }
    }
    for (const RotationKey &key : o.rotationKeys) {
        // The axis index is turned into its name so that rotation keys and channel keys are
        // compared in one list.
        keys.emplace_back(minihost::kRotationAxisNames[key.axis], key.time);
    }
    // Pairwise scan over the keys before each one. With three equal keys, the refusal is raised
    // when the second is reached.
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (keys[i] == keys[j]) {
                return "--key: " + keys[i].first + " has two keys at " +
                       common::ShortNumber(keys[i].second) + " s; give one value for each time";
            }
        }
    }
    return "";
}

// The options a panel cannot use that are given with --panel.
std::string RenderOnlyWithPanel(const O &o) {
    // Without --panel nothing is rendered-only, so the rule is kept.
    if (!o.panel) {
        return "";
    }
    std::string useless;
    // Collects every render-only option row that was given. For example, two such options a and b
    // given yield "a, b" in the message.
    for (const Option &option : Options()) {
        if (option.renderOnly && o.isGiven(option.name)) {
            useless += (useless.empty() ? "" : ", ") + std::string(option.name);
        }
    }
    return useless.empty() ? ""
                           : "--panel prints the settings panel and renders nothing, so " +
                                 useless + " would have no effect";
}

// A numbered name has one place for the frame number, as ffmpeg's has.
std::string TwoNumberPlaces(const char *option, const std::string &name) {
    // Counts only printf-style places; a run of # is not counted here.
    const int places = PrintfPlaces(name);
    // Zero or one place keeps the rule. A name such as a%d_%d.png has 2 places and is refused.
    return places > 1 ? std::string(option) + " " + name + " has " + std::to_string(places) +
                            " places for the frame number; give one (%% is a percent sign)"
                      : "";
}

// A stereo panorama is one picture for both eyes, and its eyes each go to the file --out's
// {eye} place names; only they do.
std::string StereoRefusal(const O &o) {
    // A stereo panorama taken from per-face cube files is refused before the eye-place checks, so
    // it wins over them.
    if (o.form.stereo != Stereo::kNone && HasFacePlace(o.environment)) {
        return "--env-stereo takes both eyes from one picture, and --env " + o.environment +
               " names a cube map's faces in files of their own";
    }
    // A plain substring search over the whole of --out, so the eye place can be in a folder's name
    // too.
    const bool eyePlace = o.out.find(kEyePlace) != std::string::npos;
    // --one-eye style output (oneEye) needs no eye place even in stereo.
    if (o.form.stereo != Stereo::kNone && !eyePlace && !o.oneEye) {
        return "--env-stereo renders each eye into its own file: give --out a place for the eye, "
               "as dome_{eye}.png (dome_left.png and dome_right.png)";
    }
    // The reverse case: an eye place with no stereo to fill it.
    return o.form.stereo == Stereo::kNone && eyePlace
               ? "--out " + o.out + " has a place for the eye, and --env-stereo is not given"
               : "";
}

// Whether the run renders frames: --frames given, or a movie written, which holds every frame
// of what is read by time.
bool Frames(const O &o, const F &f) {
    // A movie output counts as frames only when no --time is given and the input is read by time.
    // For example, one still panorama into an .mp4 gives false here, and a later rule refuses it.
    return o.frames || (f.movieOut() && !o.time && ReadsByTime(f.input));
}

const std::vector<Rule> &Rules() {
    // Built once on first use. The rows are grouped by subject, and their order sets which refusal
    // is reported first.
    static const std::vector<Rule> rules = {
        // The command line alone.
        {false, [](const O &o, const F &) { return TwoNumberPlaces("--out", o.out); }},
        {false, [](const O &o, const F &) { return TwoNumberPlaces("--env", o.environment); }},
        {false,
         [](const O &o, const F &) -> std::string {
             // Refused whenever both are given, whatever their values.
             return o.isGiven("--pitch") && o.isGiven("--dome-tilt")
                        ? "--pitch and --dome-tilt both set where the camera looks: give one of "
                          "them"
                        : "";
         }},
        {false, [](const O &o, const F &) { return KeysAtOneTime(o); }},
        {false, [](const O &o, const F &) { return RenderOnlyWithPanel(o); }},
        {false,
         [](const O &o, const F &) -> std::string {
             // --panel renders nothing, so a clash of --time and --frames does not matter there.
             return !o.panel && o.frames && o.time
                        ? "--time and --frames both set the time: give one of them"
                        : "";
         }},
        // The output's format.
        {true,
         [](const O &o, const F &f) -> std::string {
             // No format (a folder output) or no --bits given leaves nothing to check.
             if (!f.format || !o.bits) {
                 return "";
             }
             // The format lists the bit depths it accepts. For example, a --bits of 16 against a
             // list holding only 8 is refused.
             const std::vector<int> &allowed = f.format->bits;
             return std::find(allowed.begin(), allowed.end(), *o.bits) == allowed.end()
                        ? "--bits: " + std::to_string(*o.bits) + " is not " +
                              BitsChoices(*f.format) + " for ." + f.format->extension
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             if (!f.format || o.compression.empty()) {
                 return "";
             }
             // Parsed only to validate; the result is dropped here and parsed again when the plan
             // is made. The ImageError's message is passed on with the option's name.
             try {
                 ParseCompression(*f.format, o.compression);
             } catch (const ImageError &e) {
                 return std::string("--compression: ") + e.what();
             }
             return "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // Refuses the first of the two movie-only options that is given while the output is
             // not a movie.
             for (const char *movieOnly : {"--codec", "--no-audio"}) {
                 if (o.isGiven(movieOnly) && !f.movieOut()) {
                     return std::string(movieOnly) + " is for a movie written, and --out " + o.out +
                            " is no movie (.mp4, .mov or .mkv)";
                 }
             }
             return "";
         }},
        // Frames and time.
        {true,
         [](const O &o, const F &f) -> std::string {
             // Comes before the next row, so a movie output with --time but no --frames gets this
             // message even when the input is one picture.
             return f.movieOut() && !o.frames && o.time
                        ? "--time renders one still, and --out " + o.out +
                              " is a movie of frames: give --frames instead"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // A single picture has no length to fill a movie, so an explicit --frames range is
             // required.
             return f.movieOut() && !o.frames && !ReadsByTime(f.input)
                        ? "--out " + o.out +
                              " is a movie of frames, and --env is one picture: give --frames, "
                              "such as --frames 0-299 for 10 s at 30 frames a second"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // With numbered input, --fps still matters for a still: the time times the rate picks
             // which numbered file is read.
             return o.isGiven("--fps") && !Frames(o, f) && f.input != InputKind::kNumbered
                        ? "--fps sets the time of --frames, which is not given, or which "
                          "numbered panorama a still reads, and --env names none"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // A movie is one file for every frame, so a numbered name is refused for it.
             return f.movieOut() && IsNumberedName(o.out)
                        ? "--out " + o.out +
                              ": a movie holds every frame, so its name needs no place for the "
                              "frame number"
                        : "";
         }},
        // Frames written to standard output follow each other there.
        {true,
         [](const O &o, const F &f) -> std::string {
             // Standard output is exempt because frames written there follow each other in one
             // stream.
             return Frames(o, f) && !f.movieOut() && !f.standardOutput && !IsNumberedName(o.out)
                        ? "--out: with --frames the name needs a place for the frame number, as "
                          "in dome.####.png or dome.%04d.png, or it is a movie, as dome.mp4"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // Refused only when the input is read by time.
             return !Frames(o, f) && !f.standardOutput && IsNumberedName(o.out) &&
                            ReadsByTime(f.input)
                        ? "--out " + o.out +
                              " has a place for the frame number, but without --frames one still "
                              "is rendered: give --frames all, or a range such as --frames 0-99"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // "all" or an open end (no last frame) needs a length, which only a movie or numbered
             // panoramas supply.
             return o.frames && (o.frames->all || !o.frames->last) && !ReadsByTime(f.input)
                        ? "--frames " + RangeText(*o.frames) +
                              " runs to the last frame of a movie or of numbered panoramas, and "
                              "--env names neither: give FIRST-LAST"
                        : "";
         }},
        // The panorama's form.
        {true,
         [](const O &o, const F &f) -> std::string {
             // A sky input means --env was not given, so options that describe its form have
             // nothing to act on.
             for (const char *formOption : {"--env-projection", "--env-faces", "--env-fov",
                                            "--env-axis", "--env-extent", "--env-stereo"}) {
                 if (o.isGiven(formOption) && f.input == InputKind::kSky) {
                     return std::string(formOption) +
                            " describes the panorama --env names, and --env is not given";
                 }
             }
             return "";
         }},
        {true,
         [](const O &o, const F &) -> std::string {
             // A face place in --env means one file per face, which only the cube projection
             // reads.
             return HasFacePlace(o.environment) && o.form.projection != EnvProjection::kCube
                        ? "--env " + o.environment +
                              " has a place for a cube map's face: give --env-projection cube"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // A movie input with a face place is refused, since per-face files must be pictures.
             return HasFacePlace(o.environment) && f.input == InputKind::kMovie
                        ? "--env " + o.environment +
                              ": a cube map's faces in files of their own are pictures, not "
                              "movies"
                        : "";
         }},
        {true,
         [](const O &o, const F &) -> std::string {
             // --env-faces orders the faces inside one picture, so it clashes with one file per
             // face.
             return o.isGiven("--env-faces") && HasFacePlace(o.environment)
                        ? "--env-faces orders the faces of one picture, and --env " +
                              o.environment + " names each face's file"
                        : "";
         }},
        {true,
         [](const O &o, const F &) -> std::string {
             // Also refused without a face place when the projection is not cube.
             return o.isGiven("--env-faces") && o.form.projection != EnvProjection::kCube
                        ? "--env-faces orders a cube map's faces: give --env-projection cube"
                        : "";
         }},
        {true,
         [](const O &o, const F &) -> std::string {
             // Each of the two fisheye options is checked in turn, and the first one given is
             // named.
             for (const char *fisheyeOption : {"--env-fov", "--env-axis"}) {
                 if (o.isGiven(fisheyeOption) && o.form.projection != EnvProjection::kFisheye) {
                     return std::string(fisheyeOption) +
                            " describes a fisheye panorama: give --env-projection fisheye";
                 }
             }
             return "";
         }},
        {true,
         [](const O &o, const F &) -> std::string {
             // Only the equirect projection has latitudes to limit.
             return o.isGiven("--env-extent") && o.form.projection != EnvProjection::kEquirect
                        ? "--env-extent gives an equirect panorama's latitudes, and "
                          "--env-projection is not equirect"
                        : "";
         }},
        {false, [](const O &o, const F &) { return StereoRefusal(o); }},
        // A movie's streams and its sound.
        {true,
         [](const O &o, const F &f) -> std::string {
             // Streams can be picked only from a movie input.
             return o.isGiven("--map") && f.input != InputKind::kMovie
                        ? "--map picks a panorama movie's streams, and --env names no movie"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // When both conditions hold, the message gives the --no-audio reason first.
             return o.soundStream && (!f.movieOut() || o.noAudio)
                        ? "--map a:" + std::to_string(*o.soundStream) +
                              " picks the sound copied into a movie written, and " +
                              (o.noAudio ? std::string("--no-audio leaves the sound out")
                                         : "--out " + o.out + " is no movie")
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // Refused only when a codec is chosen and it takes no CRF; with no codec set, the
             // rule is kept.
             return f.movieOut() && !o.compression.empty() && o.codec && !o.codec->takesCrf
                        ? "--compression " + o.compression +
                              " sets the quality of H.264 and H.265, and " + o.codec->title +
                              " has none to set"
                        : "";
         }},
        {true,
         [](const O &o, const F &f) -> std::string {
             // Skipping needs files to test for existence, and standard output has none.
             return o.skipExisting && f.standardOutput
                        ? "--skip-existing leaves out frames whose file exists, and standard "
                          "output is no file"
                        : "";
         }},
    };
    // The same table is returned on every call.
    return rules;
}

} // namespace

// With null facts only the command-line rows run; with facts every row runs, including those
// already checked.
void CheckOptionRules(const RenderOptions &options, const RuleFacts *facts) {
    // A default RuleFacts, so every lambda gets a reference even when no facts are given. Rows
    // that use it have needsFacts false and ignore it.
    const RuleFacts none;
    for (const Rule &rule : Rules()) {
        if (rule.needsFacts && !facts) {
            continue;
        }
        const std::string refusal = rule.refusal(options, facts ? *facts : none);
        if (!refusal.empty()) {
            // Only the first refusal is reported; later rows are not evaluated.
            throw UsageError(refusal);
        }
    }
}
