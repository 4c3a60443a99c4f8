/*
 * Checks the scene text format from both sides. A sample text is parsed and its fields are read
 * back, and scenes built in code are formatted and parsed again to show that key shapes, rotation
 * keys and random bit patterns come back unchanged. Malformed texts must throw HostError with a
 * message that starts with the given name and line. A failed WriteSceneFile must leave the earlier
 * file readable and add no other file.
 */
#include "common/output_file.h"
#include "files_in.h"
#include "minihost/host.h"
#include "minihost/scene_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Each param line gives its key count before its key lines, and the floats line gives its count
// before its values. The three data lines become data items 0, 1 and 2 in file order.
const char kGood[] = "orvalen-scene 1\n"
                     "time 0.5\n"
                     "# a comment\n"
                     "camera Main Camera\n"
                     "position 1 2 3\n"
                     "rotation 0 -1.5707963267948966 0\n"
                     "server CameraHandler Orvalen0.1.0\n"
                     "param FOV 0x10 1.5707963267948966 2\n"
                     "key 0 1\n"
                     "key 24 3\n"
                     "param HShift 0x20 0.10000000000000001 0\n"
                     "floats 2 1.57079637 0.100000001\n"
                     "end\n";

TEST(SceneFile, ReadsWhatItSays) {
    const minihost::Scene scene = minihost::ParseScene(kGood, "good.scene");
    EXPECT_EQ(scene.time, 0.5);
    ASSERT_EQ(scene.cameras.size(), 1u);
    const minihost::SceneCamera &cam = scene.cameras[0];
    EXPECT_EQ(cam.itemName, "Main Camera");
    EXPECT_EQ(cam.position[2], 3.0);
    // -1.5707963267948966 is the double nearest -π/2, so this comparison can be exact.
    EXPECT_EQ(cam.rotation[1], -M_PI / 2);
    EXPECT_EQ(cam.className, "CameraHandler");
    ASSERT_EQ(cam.data.size(), 3u);
    EXPECT_EQ(cam.data[0].channelName, "FOV");
    EXPECT_EQ(cam.data[0].typeCode, 0x10);
    ASSERT_EQ(cam.data[0].keys.size(), 2u);
    EXPECT_EQ(cam.data[0].keys[1].time, 24.0);
    EXPECT_EQ(cam.data[1].value, 0.1);
    // The floats line is read in single precision, so its two values equal π/2 and 0.1 rounded to
    // float.
    EXPECT_EQ(cam.data[2].floats, (std::vector<float>{static_cast<float>(M_PI / 2), 0.1f}));
    EXPECT_EQ(cam.data[0].line, 8);
}

// A scene of one camera with nothing but its names.
minihost::Scene OneCameraScene() {
    minihost::Scene scene;
    scene.cameras.emplace_back();
    scene.cameras[0].itemName = "Camera";
    scene.cameras[0].className = "CameraHandler";
    scene.cameras[0].serverName = "Orvalen0.1.0";
    return scene;
}

// The item's rotation keys come back as they were written, axis by axis, shapes and all.
TEST(SceneFile, RotationKeysRoundTrip) {
    minihost::Scene scene = OneCameraScene();
    minihost::SceneCamera &cam = scene.cameras[0];
    // Axis 0 mixes a key with no shape given and a smooth one, axis 1 stays empty, and axis 2
    // holds one key at a negative time. All three must come back key for key.
    cam.rotationKeys[0] = {{0, 0.1}, {2.5, 6.283185307179586, minihost::KeyShape::kSmooth}};
    cam.rotationKeys[2] = {{-1, -0.3, minihost::KeyShape::kSmooth}};
    const minihost::Scene back = minihost::ParseScene(minihost::FormatScene(scene), "keys.scene");
    ASSERT_EQ(back.cameras.size(), 1u);
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        const std::vector<minihost::Key> &want = cam.rotationKeys[axis];
        const std::vector<minihost::Key> &got = back.cameras[0].rotationKeys[axis];
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k].time, want[k].time);
            EXPECT_EQ(got[k].value, want[k].value);
            EXPECT_EQ(got[k].shape, want[k].shape);
        }
    }
}

TEST(SceneFile, NumbersRoundTripBitForBit) {
    // The fixed seed makes the 500 drawn patterns the same on every run.
    std::mt19937_64 random(99);
    std::uniform_int_distribution<std::uint64_t> bits;
    minihost::Scene scene = OneCameraScene();
    minihost::SceneCamera &cam = scene.cameras[0];
    minihost::SceneDataItem param;
    minihost::SceneDataItem floats;
    floats.kind = minihost::SceneDataItem::kFloats;
    int made = 0;
    while (made < 500) {
        // Each draw gives a double from all 64 bits and a float from the 32 bits starting at bit
        // 13. A pair holding a NaN or an infinity is dropped and drawn again, since the parser
        // refuses texts such as nan and 1e999.
        std::uint64_t pattern = bits(random);
        double d;
        std::memcpy(&d, &pattern, sizeof d);
        float f;
        std::uint32_t half = static_cast<std::uint32_t>(pattern >> 13);
        std::memcpy(&f, &half, sizeof f);
        if (!std::isfinite(d) || !std::isfinite(f)) {
            continue;
        }
        // Key times 0, 1, 2 and on keep increasing, as the parser requires of the keys of a
        // parameter.
        param.keys.push_back({static_cast<double>(made), d});
        floats.floats.push_back(f);
        ++made;
    }
    param.channelName = "FOV";
    param.typeCode = 0x10;
    // -0.0 equals 0.0 under ==, so the sign is checked on its own after the round trip.
    param.value = -0.0;
    cam.data = {param, floats};
    cam.position[0] = 1e-310; // subnormal
    const minihost::Scene back = minihost::ParseScene(minihost::FormatScene(scene), "random.scene");
    const auto &got = back.cameras.at(0).data;
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].keys.size(), 500u);
    ASSERT_EQ(got[1].floats.size(), 500u);
    for (size_t i = 0; i < 500; ++i) {
        // memcmp compares the stored bytes, which separates values that == would call equal and
        // shows that each number came back bit for bit.
        EXPECT_EQ(std::memcmp(&got[0].keys[i].value, &param.keys[i].value, sizeof(double)), 0)
            << "double " << i << " " << param.keys[i].value;
        EXPECT_EQ(std::memcmp(&got[1].floats[i], &floats.floats[i], sizeof(float)), 0)
            << "float " << i << " " << floats.floats[i];
    }
    EXPECT_TRUE(std::signbit(got[0].value));
    EXPECT_EQ(back.cameras[0].position[0], 1e-310);
}

TEST(SceneFile, KeysKeepTheirShapeAndOldFilesStayLinear) {
    const std::string head = "orvalen-scene 1\ncamera C\nserver CameraHandler X\n";
    // The third key has no shape word and reads as linear.
    const minihost::Scene scene = minihost::ParseScene(
        head + "param FOV 0x10 1 3\nkey 0 1 smooth\nkey 1 2 linear\nkey 2 3\nend\n", "s.scene");
    const std::vector<minihost::Key> &keys = scene.cameras[0].data[0].keys;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].shape, minihost::KeyShape::kSmooth);
    EXPECT_EQ(keys[1].shape, minihost::KeyShape::kLinear);
    EXPECT_EQ(keys[2].shape, minihost::KeyShape::kLinear);
    // Only smooth keys say so: a scene of linear keys is written as before keys had shapes.
    const std::string written = minihost::FormatScene(scene);
    EXPECT_NE(written.find("key 0 1 smooth\nkey 1 2\nkey 2 3\n"), std::string::npos) << written;
    // A scene written before keys had shapes reads and writes back as it was.
    std::ifstream file(std::string(ORVALEN_TEST_DATA_DIR) + "/scenes/keyed.scene");
    const std::string old((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_NE(old.find("key 0 0\n"), std::string::npos);
    EXPECT_EQ(minihost::FormatScene(minihost::ParseScene(old, "keyed.scene")), old);
}

TEST(SceneFile, MalformedFilesNameTheFileAndLine) {
    const std::string head = "orvalen-scene 1\ncamera C\nserver CameraHandler X\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "bad.scene:0: the file ends where the header should follow"},
        {"scene 1\n", "bad.scene:1: not a scene file"},
        {"orvalen-scene 2\n", "bad.scene:1: scene format version 2"},
        {"orvalen-scene 1\ntime soon\n", "bad.scene:2: 'soon' is not a number"},
        {"orvalen-scene 1\ntime nan\n", "bad.scene:2: 'nan' is not a number"},
        {"orvalen-scene 1\ntime 0x10\n", "bad.scene:2: '0x10' is not a number"},
        {"orvalen-scene 1\ntime +.5e\n", "bad.scene:2: '+.5e' is not a number"},
        {"orvalen-scene 0x1\n", "bad.scene:1: '0x1' is not a whole number"},
        {"orvalen-scene 1\ntime 1e999\n", "bad.scene:2: '1e999' is not a finite number"},
        {"orvalen-scene 1\ntime 1 2\n", "bad.scene:2: 'time' takes 1 value, found 2"},
        {"orvalen-scene 1\nlights on\n", "bad.scene:2: unknown statement 'lights'"},
        {head, "bad.scene:3: the file ends where 'end' of camera C should follow"},
        {head + "param FOV 0x10 1 2\nkey 0 1\n", "bad.scene:5: the file ends where key 2"},
        {head + "param FOV 0x10 1 2\nkey 0 1\nend\n",
         "bad.scene:6: parameter FOV has 2 keys, found only 1"},
        {head + "param FOV 0x10 1 2\nkey 1 1\nkey 1 2\nend\n",
         "bad.scene:6: key times of parameter FOV must increase"},
        {head + "param FOV 0x10 1 1\nkey 1 1 eased\nend\n",
         "bad.scene:5: a key's shape is linear or smooth, not 'eased'"},
        {head + "param FOV 0x10 1 1\nkey 1 1 smooth 2\nend\n",
         "bad.scene:5: 'key' takes a time, a value and optionally a shape, found 4 values"},
        {head + "param FOV 0x10 1 1\nkey 1\nend\n",
         "bad.scene:5: 'key' takes a time, a value and optionally a shape, found 1 value"},
        {head + "param FOV 16 1 0\nend\n", "bad.scene:4: type code '16' is not written in hex"},
        {head + "param FOV 0x10 1 -1\nend\n", "bad.scene:4: parameter FOV cannot have -1 keys"},
        {head + "param FOV 0x10 1 99999999999\nend\n",
         "bad.scene:4: '99999999999' is not a whole number"},
        {head + "param FOV 0x10 1\nend\n", "bad.scene:4: 'param' takes 4 values, found 3"},
        {head + "param FOV 16 1 0\nend\n",
         "bad.scene:4: type code '16' is not written in hex (0x...)"},
        {head + "param FOV 0x1g 1 0\nend\n", "bad.scene:4: type code '0x1g' is not written in hex"},
        {head + "floats 5 1 2 3\nend\n", "bad.scene:4: 'floats' takes 6 values, found 4"},
        {head + "floats 1 1e40\nend\n", "bad.scene:4: '1e40' is not a finite single-precision"},
        {head + "floats 1 x\nend\n", "bad.scene:4: 'x' is not a number"},
        {head + "floats 100000000\nend\n", "bad.scene:4: a float block of 100000000 values"},
        {head + "zoom 2\nend\n", "bad.scene:4: unknown statement 'zoom' in camera C"},
        {head + "motion Heading 2\nkey 0 1\nend\n",
         "bad.scene:6: Heading of camera C has 2 keys, found only 1"},
        {head + "motion Bank 2\nkey 1 1\nkey 0 2\nend\n",
         "bad.scene:6: key times of Bank of camera C must increase"},
        {head + "motion Pitch 1\nkey 0 1\nmotion Pitch 1\nkey 1 1\nend\n",
         "bad.scene:6: Pitch of camera C is keyed twice"},
        {head + "motion Roll 1\nkey 0 1\nend\n",
         "bad.scene:4: 'motion' keys Heading, Pitch or Bank, not 'Roll'"},
        {"orvalen-scene 1\ncamera C\nend\n", "bad.scene:2: camera C names no server"},
        {std::string("orvalen-scene 1\ntime 1\0x\n", 24), "bad.scene:2: the line holds a NUL"},
    };
    // Every case must throw HostError. A parse that returns is reported with its text, and a
    // message passes only when the wanted text starts at position 0.
    for (const Case &c : cases) {
        try {
            minihost::ParseScene(c.text, "bad.scene");
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const minihost::HostError &e) {
            EXPECT_EQ(std::string(e.what()).find(c.message), 0u)
                << "got: " << e.what() << "\nwanted: " << c.message;
        }
    }
}

TEST(SceneFile, MissingFileIsAnError) {
    // The path's directory does not exist, so reading must fail with HostError.
    EXPECT_THROW(minihost::ReadSceneFile("/nonexistent/x.scene"), minihost::HostError);
}

TEST(SceneFile, FailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
    const std::string dir = testing::TempDir() + "orvalen_write_test";
    std::filesystem::create_directory(dir);
    const std::string path = dir + "/scene";
    minihost::Scene first = minihost::ParseScene(kGood, "good");
    // A first write must succeed and read back before the failing writes are tried.
    minihost::WriteSceneFile(path, first);
    const minihost::Scene back = minihost::ReadSceneFile(path);
    EXPECT_EQ(back.time, 0.5);

    // A directory in the way makes the rename fail after the new text is fully written.
    const std::string blocked = dir + "/blocked";
    std::filesystem::create_directory(blocked);
    EXPECT_THROW(minihost::WriteSceneFile(blocked, first), common::FileError);
    // A path under a directory that does not exist must also throw FileError.
    EXPECT_THROW(minihost::WriteSceneFile(dir + "/missing/scene", first), common::FileError);
    // Only these two names remain, so neither failed write left a stray file beside them, and the
    // earlier scene still reads its time of 0.5.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"blocked", "scene"}));
    EXPECT_EQ(minihost::ReadSceneFile(path).time, 0.5);
    // The file and the empty blocked directory go first, since std::filesystem::remove deletes
    // only an empty directory.
    std::remove(path.c_str());
    std::filesystem::remove(blocked);
    std::filesystem::remove(dir);
}

} // namespace
