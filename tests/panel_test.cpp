/*
 * Tests the camera's settings panel as a recording host toolkit sees it. The tests cover
 * activation under wrong versions, missing services and a refused panel, the control, data and
 * hint tables the panel declares, and the get and set callbacks that tie each control to a camera
 * channel. PanelTest builds on CameraTest's host, session, camera and item. Record fills an
 * interface record with sentinel values so a test can tell whether activation wrote to it, and
 * OpenPanel activates and fetches the panel the toolkit recorded. The last test checks the hint
 * decoder's own refusals.
 */
#include "camera/camera_params.h"
#include "camera_fixture.h"
#include "minihost/panel_toolkit.h"
#include "panel/panel_ids.h"
#include "panel/panel_tables.h"

#include <cstring>

namespace {

// Fixture for activating the camera's interface and reading back the panel it builds, with helpers
// shared by every panel test below.
class PanelTest : public CameraTest {
  protected:
    // An interface record as the host fills it before the activation.
    host::InterfaceRecord Record(void *instance) {
        // Fields not set below start zeroed, so the record compared byte for byte after a failed
        // activation differs only if activation wrote to it.
        host::InterfaceRecord record{};
        record.instance = instance;
        // The handle and both callbacks point at hostPanelSentinel, a non-null value that
        // activation either replaces or leaves alone.
        record.panel = reinterpret_cast<host::PanelHandle>(&hostPanelSentinel);
        record.optionsCallback = &hostPanelSentinel;
        record.commandCallback = &hostPanelSentinel;
        return record;
    }

    // Defaults to the version the camera accepts; WrongVersionDoesNothing passes other versions
    // explicitly.
    int ActivateInterface(host::InterfaceRecord *record,
                          int version = host::kCameraInterfaceVersion) {
        return session.activateInterface(record, version);
    }

    // Opens the camera's settings and returns the panel the toolkit recorded.
    const minihost::RecordedPanel &OpenPanel() {
        // Failures here are reported with EXPECT rather than ASSERT, because the helper returns a
        // reference rather than void.
        host::InterfaceRecord record = Record(camera);
        EXPECT_EQ(ActivateInterface(&record), host::kActivateOk);
        const minihost::RecordedPanel *panel = toolkit.panel(record.panel);
        EXPECT_NE(panel, nullptr);
        return *panel;
    }

    // The notify calls on the instance update service that a successful set is expected to make,
    // one per change.
    std::vector<minihost::Call> Notifications() {
        return host.log.of(host::kInstanceUpdateServiceName, "notify");
    }

    // Bound once at construction; every test reads panels through this same toolkit.
    minihost::PanelToolkit &toolkit = session.toolkit();
    // Only its address matters: it marks fields the host filled before activation.
    int hostPanelSentinel = 0;
};

// Each of versions 1, 3 and 5 must be refused before any service is looked up, leaving the log
// empty and the record unchanged.
TEST_F(PanelTest, WrongVersionDoesNothing) {
    const int versions[] = {1, 3, 5};
    for (int version : versions) {
        // Cleared each round so one version's calls cannot satisfy the next version's empty-log
        // check.
        host.log.clear();
        host::InterfaceRecord record = Record(camera);
        const host::InterfaceRecord before = record;
        EXPECT_EQ(ActivateInterface(&record, version), host::kActivateBadVersion);
        EXPECT_TRUE(host.log.calls().empty()) << version;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << version;
    }
}

// Without the panel service, activation fails with kActivateBadGlobal, the record stays as the
// host filled it, and no panel is created.
TEST_F(PanelTest, MissingToolkitFailsAndWritesNothing) {
    host.faults.missingServices = {host::kPanelServiceName};
    host::InterfaceRecord record = Record(camera);
    const host::InterfaceRecord before = record;
    EXPECT_EQ(ActivateInterface(&record), host::kActivateBadGlobal);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_TRUE(toolkit.panels().empty());
}

// When the host refuses the panel, activation still reports success but writes nothing back; the
// log must show exactly one call on the panel service.
TEST_F(PanelTest, RefusedPanelStillSucceedsAndWritesNothing) {
    host.faults.refusePanel = true;
    host::InterfaceRecord record = Record(camera);
    const host::InterfaceRecord before = record;
    // Cleared after the record is built so only the activation's calls are counted.
    host.log.clear();
    EXPECT_EQ(ActivateInterface(&record), host::kActivateOk);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_EQ(host.log.of(host::kPanelServiceName).size(), 1u) << host.log.text();
}

// A null instance yields success with no panel created and the record left untouched.
TEST_F(PanelTest, NoCameraGivesNoPanel) {
    host::InterfaceRecord record = Record(nullptr);
    const host::InterfaceRecord before = record;
    EXPECT_EQ(ActivateInterface(&record), host::kActivateOk);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_TRUE(toolkit.panels().empty());
}

TEST_F(PanelTest, ActivationLooksUpThenBuildsThePanelInOrder) {
    host.log.clear();
    host::InterfaceRecord record = Record(camera);
    ASSERT_EQ(ActivateInterface(&record), host::kActivateOk);
    ASSERT_EQ(toolkit.panels().size(), 1u);
    const minihost::RecordedPanel &panel = *toolkit.panels()[0];
    // On success, activation stores the toolkit's handle for the recorded panel, keeps the
    // instance, and sets both callbacks to null.
    EXPECT_EQ(record.panel, toolkit.handle(&panel));
    EXPECT_EQ(record.instance, camera);
    EXPECT_EQ(record.optionsCallback, nullptr);
    EXPECT_EQ(record.commandCallback, nullptr);

    // Lookups are tagged with their first two arguments so the order check also names each
    // service; other calls are compared by member name only.
    std::vector<std::string> calls;
    for (const minihost::Call &call : host.log.calls()) {
        calls.push_back(call.member + (call.member == "lookup"
                                           ? " " + call.args.at(0) + " " + call.args.at(1)
                                           : ""));
    }
    // The instance update service is looked up before the panel service, and the panel is then
    // created, described, hinted, given its view instance, and given its data, in that order.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         std::string("lookup ") + host::kInstanceUpdateServiceName + " 0",
                         std::string("lookup ") + host::kPanelServiceName + " 0", "create",
                         "describe", "hint", "viewInstance", "setData"}));
    // Type 1 with the camera as both the view instance and the only element data, and no errors
    // recorded by the toolkit.
    EXPECT_EQ(panel.type, 1);
    EXPECT_EQ(panel.viewInstance, camera);
    EXPECT_EQ(panel.elementData.at(0), camera);
    EXPECT_EQ(panel.elementData.size(), 1u);
    EXPECT_TRUE(panel.errors.empty());
}

TEST_F(PanelTest, ControlAndDataTablesWordForWord) {
    const minihost::RecordedPanel &panel = OpenPanel();
    // One expected row per control; the same id, label and kind must appear in the control table
    // and in the data table.
    struct Row {
        host::PanelElementId id;
        const char *label;
        const char *kind;
    };
    // Only 0x8001, 0x8003 and 0x8004 are controls; 0x8002 appears in the FOV group's hints but has
    // no table row.
    const Row rows[] = {
        {0x8001, kFovLabel, kAngleEnvClass},
        {0x8003, kHShiftLabel, kPercentEnvClass},
        {0x8004, kVShiftLabel, kPercentEnvClass},
    };
    ASSERT_EQ(panel.controls.size(), 3u);
    ASSERT_EQ(panel.data.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(panel.controls[i].id, rows[i].id);
        EXPECT_EQ(panel.controls[i].label, rows[i].label);
        EXPECT_EQ(panel.controls[i].controlClass, rows[i].kind);
        EXPECT_EQ(panel.data[i].id, rows[i].id);
        EXPECT_EQ(panel.data[i].name, "");
        EXPECT_EQ(panel.data[i].dataType, rows[i].kind);
    }
    // Both tables must end with an all-null row.
    EXPECT_TRUE(panel.controlsEndAllNull);
    EXPECT_TRUE(panel.dataEndAllNull);
}

TEST_F(PanelTest, HintListWordForWord) {
    const minihost::RecordedPanel &panel = OpenPanel();
    ASSERT_EQ(panel.hints.count(0), 1u);
    const minihost::DecodedHints &hints = panel.hints.at(0);
    const std::vector<host::HintWord> &w = hints.words;
    // Words 12 and 15 are pointers known only at run time, so they are read back from the list and
    // slotted into the expected list; every other word is compared as written.
    ASSERT_EQ(w.size(), 38u);
    const host::HintWord title = w[12];
    const host::HintWord noOp = w[15];
    const std::vector<host::HintWord> expected = {
        0x3d01fe81, 0x8005,     0x8001, 0x8002, 0,          0x3d01fe81, 0x8006, 0x8003,     0x8004,
        0,          0x3d000b03, 0,      title,  0,          0x3d000f01, noOp,   0x3d001302, noOp,
        0,          0x3d014002, 0x8001, 0,      0x3d014202, 0x8001,     1,      0x3d014002, 0x8003,
        -1000,      0x3d014102, 0x8003, 1000,   0x3d014002, 0x8004,     -1000,  0x3d014102, 0x8004,
        1000,       0,
    };
    EXPECT_EQ(w, expected);
    // The title word points at the product name string itself.
    EXPECT_STREQ(reinterpret_cast<const char *>(title), kProductName);
    EXPECT_NE(noOp, 0);

    // The decoded view checks the same list by meaning: the title label, the two groups and their
    // members, the shift limits and the FOV step.
    EXPECT_EQ(hints.labels.at(0), kProductName);
    ASSERT_EQ(hints.groups.size(), 2u);
    EXPECT_EQ(hints.groups[0].id, ID_FOV_GROUP);
    EXPECT_EQ(hints.groups[0].members, (std::vector<host::PanelElementId>{0x8001, 0x8002}));
    EXPECT_EQ(hints.groups[1].id, ID_SHIFT_GROUP);
    EXPECT_EQ(hints.groups[1].members, (std::vector<host::PanelElementId>{0x8003, 0x8004}));
    EXPECT_EQ(hints.minimum.at(ID_HSHIFT), -1000);
    EXPECT_EQ(hints.maximum.at(ID_VSHIFT), 1000);
    EXPECT_EQ(hints.step.at(ID_FOV), 1);
    // The no-op callback is safe to call, as the toolkit may.
    reinterpret_cast<host::PanelCallbackFunc>(noOp)();
}

// get returns the parameter handle behind each control id, and null for any other id.
TEST_F(PanelTest, GetGivesTheParameterBehindEachControl) {
    const minihost::RecordedPanel &panel = OpenPanel();
    struct Case {
        host::PanelElementId id;
        host::ParamHandle expected;
    };
    // These ids are not controls: 0x8002 is a group member without a row, 0x8005 and 0x8006 are
    // group ids, and 0 and all-ones are unused.
    std::vector<Case> cases = {
        {0x8002, nullptr}, {0x8005, nullptr},      {0x8006, nullptr},
        {0, nullptr},      {0xffffffffu, nullptr},
    };
    int controls = 0;
    // Expected handles are taken from kPanelRows, so each control maps to its row's channel on the
    // camera's item.
    for (const PanelRow &row : kPanelRows) {
        if (row.control) {
            cases.push_back({row.id, host.handle(host.channel(item, row.param->channelName))});
            ++controls;
        }
    }
    EXPECT_EQ(controls, 3);
    for (const Case &c : cases) {
        EXPECT_EQ(panel.get(camera, c.id), c.expected) << std::hex << c.id;
    }
}

// For each parameter that has a panel row, setting 0.25 must change only that parameter's stored
// value and notify once with the handler class and the camera's pointer text.
TEST_F(PanelTest, SetStoresTheValueAndNotifiesOnce) {
    const minihost::RecordedPanel &panel = OpenPanel();
    int controls = 0;
    for (int i = 0; i < kCameraParamCount; ++i) {
        const PanelRow *row = nullptr;
        // Keeps the last row whose parameter matches; parameters with no row leave it null and are
        // skipped.
        for (const PanelRow &candidate : kPanelRows) {
            row = candidate.param == &kCameraParams[i] ? &candidate : row;
        }
        if (!row) {
            continue;
        }
        const host::PanelElementId id = row->id;
        host.log.clear();
        // Snapshot taken before the set so any change to another parameter fails the comparison.
        std::vector<float> expected = StoredValues(camera);
        expected[i] = 0.25f;
        EXPECT_EQ(toolkit.set(panel, id, 0.25), 1);
        EXPECT_EQ(StoredValues(camera), expected) << std::hex << id;
        const auto notes = Notifications();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].args, (std::vector<std::string>{host::kCameraHandlerClass,
                                                           minihost::Host::pointerText(camera)}));
        ++controls;
    }
    // Exactly three parameters are reachable from the panel, matching the three controls.
    EXPECT_EQ(controls, 3);
}

// Sets with non-control ids or non-finite values return 0, store nothing and send no notification.
TEST_F(PanelTest, SetRefusesUnknownElementsAndBadValues) {
    const minihost::RecordedPanel &panel = OpenPanel();
    const std::vector<float> before = StoredValues(camera);
    host.log.clear();
    struct Case {
        host::PanelElementId id;
        double value;
    };
    const Case cases[] = {
        {0x8002, 0.25}, {0x8005, 0.25},     {0, 0.25},
        {0x8001, NAN},  {0x8003, INFINITY}, {0x8004, -INFINITY},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toolkit.set(panel, c.id, c.value), 0) << std::hex << c.id << " " << c.value;
    }
    // Calls the panel's own set with a null value pointer, bypassing the toolkit, which must also
    // refuse.
    EXPECT_EQ(panel.set(camera, ID_FOV, nullptr), 0);
    EXPECT_EQ(StoredValues(camera), before);
    EXPECT_TRUE(Notifications().empty());
}

// Without the instance update service, a set still takes effect in the preview matrix, and nothing
// is notified.
TEST_F(PanelTest, WithoutInstanceUpdateThePanelStillWorks) {
    host.faults.missingServices = {host::kInstanceUpdateServiceName};
    const minihost::RecordedPanel &panel = OpenPanel();
    EXPECT_EQ(toolkit.set(panel, ID_HSHIFT, 0.25), 1);
    // m[8] is the horizontal shift times the film width.
    EXPECT_EQ(Preview().m[8], 0.25 * access.filmWidth);
    EXPECT_TRUE(Notifications().empty());
}

// A value set through the panel overrides the channel until newTime rereads the envelope.
TEST_F(PanelTest, PanelValueDrivesTheNextRayUntilTheNextTimeUpdate) {
    const minihost::RecordedPanel &panel = OpenPanel();
    // The envelope is set to 0 first so that the reread after newTime lands on a known shift of 0.
    host.channel(item, kHShiftChannel)->envelope.setValue(0.0);
    ASSERT_EQ(toolkit.set(panel, ID_HSHIFT, 0.5), 1);
    // Half the film width of shift: the left edge's middle looks straight ahead.
    Vec d = Direction(Evaluate(-1.0, 0.0));
    EXPECT_LT(Distance(d, {0, 0, 1}), 1e-15) << d;
    // A shift of 0.5 gives 1.0 here, which is the fixture's film width times 0.5.
    EXPECT_EQ(Preview().m[8], 1.0);
    // Rereading at time 0 replaces the panel value with the envelope's 0, so the left-edge ray
    // turns away from straight ahead again.
    handler.record.newTime(camera, 0, 0.0);
    EXPECT_EQ(Preview().m[8], 0.0);
    d = Direction(Evaluate(-1.0, 0.0));
    EXPECT_GT(Distance(d, {0, 0, 1}), 0.5) << d;
}

// The toolkit's text rendering lists the product name, then each group by id with its controls,
// values, limits and class. FOV shows 90 degrees, a minimum and a step but no maximum; the shifts
// show plus and minus 1000 %.
TEST_F(PanelTest, ThePanelAsAPersonSeesIt) {
    const minihost::RecordedPanel &panel = OpenPanel();
    const std::string text = toolkit.describe(panel);
    EXPECT_EQ(text, std::string(kProductName) +
                        "\n"
                        "  group 0x8005\n"
                        "    Vertical FOV:       90 degrees  (minimum 0 degrees, step 1 degrees)  "
                        "[angle-env]\n"
                        "  group 0x8006\n"
                        "    Horizontal Shift:   0 %  (minimum -1000 %, maximum 1000 %)  "
                        "[percent-env]\n"
                        "    Vertical Shift:     0 %  (minimum -1000 %, maximum 1000 %)  "
                        "[percent-env]\n")
        << text;
}

// Each control shows its own channel: distinct values in every channel tell them apart.
TEST_F(PanelTest, EachControlShowsItsOwnChannel) {
    // Each channel, tilt ones included, gets a distinct value before the panel opens, so a control
    // reading the wrong channel shows a wrong number. pi/3 radians should show as 60 degrees,
    // 0.125 as 12.5 % and -0.25 as -25 %.
    minihost::Camera &c = CameraOf(camera);
    c.setValue(kFovChannel, M_PI / 3);
    c.setValue(kHShiftChannel, 0.125);
    c.setValue(kVShiftChannel, -0.25);
    c.setValue(kTiltDirectionChannel, 1.0);
    c.setValue(kTiltAngleChannel, 2.0);
    const std::string text = toolkit.describe(OpenPanel());
    EXPECT_NE(text.find("Vertical FOV:       60 degrees"), std::string::npos) << text;
    EXPECT_NE(text.find("Horizontal Shift:   12.5 %"), std::string::npos) << text;
    EXPECT_NE(text.find("Vertical Shift:     -25 %"), std::string::npos) << text;
}

// The decoder must throw HostError for an unknown tag (naming the tag and its word index), for a
// list whose end it does not find within the given bound, and for a null list.
TEST(HintDecoder, RefusesWhatItCannotRead) {
    const host::HintWord unknownTag[] = {0x3d01fe81, 0x8005, 0x8001, 0, 0x12345678, 0};
    const host::HintWord unended[] = {0x3d014002, 0x8001, 0, 0x3d014002, 0x8001, 0};
    struct Case {
        const host::HintWord *words;
        size_t bound;
        const char *message;
    };
    const Case cases[] = {
        {unknownTag, 64, "unknown hint tag 0x12345678 at word 4"},
        {unended, 6, "the hint list has no end within 6 words"},
        {nullptr, 64, "the hint list is null"},
    };
    for (const Case &c : cases) {
        try {
            minihost::DecodeHints(c.words, c.bound);
            ADD_FAILURE() << "decoded";
        } catch (const minihost::HostError &e) {
            // The expected message must begin the error text, not merely occur somewhere in it.
            EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
        }
    }
}

} // namespace
