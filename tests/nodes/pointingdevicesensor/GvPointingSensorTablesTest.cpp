/*
 * Checks the field tables of five pointing sensors, the way a parsed world fills and routes their
 * fields, and the values of freshly made sensors. The table test flattens each node's table into
 * Entry values and compares whole lists, so a changed name, code or position fails. The world test
 * sends text through a memory stream, a byte reader and the parser into a GvScene, then looks the
 * nodes up by DEF name. The tests that need nodes made by name first create the factories if no
 * default one is set, so they do not depend on running in a given order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineClasses.h"
#include "io/GMemoryStreams.h"
#include "nodes/pointingdevicesensor/GvCylinderSensor.h"
#include "nodes/pointingdevicesensor/GvDiscSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvSphereSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "support/RecordingReporter.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

// One entry: its name and its MPEG-4 DEF, IN and OUT codes (-1 none).
struct Entry {
    std::wstring name;
    int32_t def;
    int32_t in;
    int32_t out;
    // Memberwise equality lets EXPECT_EQ compare whole vectors of entries, including their length
    // and order.
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print a mismatch,
// for example "hitNormal -1/-1/1". Each wide character is cut to a char, which is enough for the
// ASCII field names used here.
void PrintTo(const Entry& e, std::ostream* out)
{
    *out << std::string(e.name.begin(), e.name.end()) << " " << e.def << "/" << e.in << "/" << e.out;
}

// Walks the table by index rather than by name, so the result keeps the registration order that
// the test compares.
std::vector<Entry> entriesOf(const GvNode& node)
{
    std::vector<Entry> entries;
    const GvFieldTable& table = *node.getFieldTable();
    for (int32_t i = 0; i < table.getNumFields(); ++i) {
        const GvFieldEntry& entry = *table.getEntry(i);
        entries.push_back({entry.name.text(), entry.defCode, entry.inCode, entry.outCode});
    }
    return entries;
}

// The binary encoding numbers fields by these codes, so their order is the contract.
TEST(GvPointingSensorTablesTest, EntriesCarryTheirCodesInRegistrationOrder)
{
    struct Case {
        // The handle holds the node for as long as the array of cases lives, so the references
        // taken in the loop stay valid.
        GvNodeHandle node;
        int32_t tag;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {GvNodeHandle(new GvTouchSensor),
         92,
         {{L"enabled", 0, 0, 0},
          {L"hitNormal", -1, -1, 1},
          {L"hitPoint", -1, -1, 2},
          {L"hitTexCoord", -1, -1, 3},
          {L"isActive", -1, -1, 4},
          {L"isOver", -1, -1, 5},
          {L"touchTime", -1, -1, 6},
          {L"description", -1, -1, -1},
          {L"metadata", -1, -1, -1}}},
        {GvNodeHandle(new GvPlaneSensor),
         67,
         {{L"autoOffset", 0, 0, 0},
          {L"enabled", 1, 1, 1},
          {L"maxPosition", 2, 2, 2},
          {L"minPosition", 3, 3, 3},
          {L"offset", 4, 4, 4},
          {L"isActive", -1, -1, 5},
          {L"trackPoint", -1, -1, 6},
          {L"translation", -1, -1, 7},
          {L"description", -1, -1, -1},
          {L"metadata", -1, -1, -1},
          {L"axisRotation", -1, -1, -1},
          {L"isOver", -1, -1, -1}}},
        {GvNodeHandle(new GvCylinderSensor),
         29,
         {{L"autoOffset", 0, 0, 0},
          {L"diskAngle", 1, 1, 1},
          {L"enabled", 2, 2, 2},
          {L"maxAngle", 3, 3, 3},
          {L"minAngle", 4, 4, 4},
          {L"offset", 5, 5, 5},
          {L"isActive", -1, -1, 6},
          {L"rotation", -1, -1, 7},
          {L"trackPoint", -1, -1, 8},
          {L"description", -1, -1, -1},
          {L"metadata", -1, -1, -1},
          {L"isOver", -1, -1, -1}}},
        {GvNodeHandle(new GvSphereSensor),
         84,
         {{L"autoOffset", 0, 0, 0},
          {L"enabled", 1, 1, 1},
          {L"offset", 2, 2, 2},
          {L"isActive", -1, -1, 3},
          {L"rotation", -1, -1, 4},
          {L"trackPoint", -1, -1, 5},
          {L"description", -1, -1, -1},
          {L"metadata", -1, -1, -1}}},
        {GvNodeHandle(new GvDiscSensor),
         31,
         {{L"autoOffset", 0, 0, 0},
          {L"enabled", 1, 1, 1},
          {L"maxAngle", 2, 2, 2},
          {L"minAngle", 3, 3, 3},
          {L"offset", 4, 4, 4},
          {L"isActive", -1, -1, 5},
          {L"rotation", -1, -1, 6},
          {L"trackPoint", -1, -1, 7},
          {L"metadata", -1, -1, -1},
          {L"isOver", -1, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.node->typeName())));
        EXPECT_EQ(c.node->getFieldTable()->nodeTag, c.tag);
        EXPECT_EQ(entriesOf(*c.node), c.entries);
        // Pointing sensors are time-dependent nodes (flag 0x04) and count as dynamic outputs.
        EXPECT_TRUE(c.node->hasFlag(GvNode::kGrouping));
        const GvField* active = c.node->getFieldByName(L"isActive");
        // A fatal check: a sensor without isActive ends the whole test here, since the lines below
        // dereference the pointer.
        ASSERT_NE(active, nullptr);
        EXPECT_TRUE(active->hasFlag(GvField::kReserved));
        EXPECT_FALSE(active->hasFlag(GvField::kStreamable));
    }
}

// A world that sets every sensor's fields and routes their outputs by their usual names reads clean, and
// unset fields keep their defaults.
TEST(GvPointingSensorTablesTest, WorldsReadTheirFieldsAndRouteTheirOutputs)
{
    // The default factory is shared by all tests of the program, so it is created only when no
    // earlier test has done so.
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    // The routes name outputs in both usual forms, bare (touchTime, isOver, isActive) and with the
    // suffix _changed, and name every input with the prefix set_. The stream gets a pointer and a
    // size, so this string stays in scope until the read is over.
    const std::string bytes = R"(#VRML V2.0 utf8
DEF T Transform {
  children [
    DEF TS TouchSensor { description "press" }
    DEF PS PlaneSensor { minPosition 0 0 maxPosition 0 5 autoOffset FALSE }
    DEF CS CylinderSensor { minAngle 0 maxAngle 1 }
    DEF SS SphereSensor { }
  ]
}
DEF TIMER TimeSensor { }
ROUTE TS.touchTime TO TIMER.set_startTime
ROUTE TS.hitPoint_changed TO T.set_translation
ROUTE PS.translation_changed TO T.set_translation
ROUTE PS.trackPoint_changed TO T.set_scale
ROUTE CS.rotation_changed TO T.set_rotation
ROUTE SS.rotation_changed TO T.set_rotation
ROUTE TS.isOver TO TIMER.set_loop
ROUTE PS.isActive TO TIMER.set_enabled
)";
    testsupport::RecordingReporter reporter;
    GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GvByteReader byteReader(&stream);
    GvTextParser parser;
    parser.reporter = &reporter;
    parser.setInputReader(&byteReader);
    GvNodeHandle held(new GvScene);
    auto& world = static_cast<GvScene&>(*held);
    // The lookups below need a complete scene, so a nonzero result ends the test before them. The
    // Error records are checked as well; lower levels are not.
    ASSERT_EQ(world.readScene(parser), 0);
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty());
    GvNameSpace& names = *world.getNameSpace();

    auto* plane = rtCast<GvPlaneSensor>(names.findNodeByText(L"PS"));
    ASSERT_NE(plane, nullptr);
    EXPECT_FALSE(plane->autoOffset.getValue());
    EXPECT_FLOAT_EQ(plane->maxPosition.getValue().y, 5.0f);
    auto* cylinder = rtCast<GvCylinderSensor>(names.findNodeByText(L"CS"));
    ASSERT_NE(cylinder, nullptr);
    EXPECT_FLOAT_EQ(cylinder->maxAngle.getValue(), 1.0f);
    // The world text sets neither diskAngle nor autoOffset on CS, so these two values are defaults
    // that reading the other fields must leave alone.
    EXPECT_FLOAT_EQ(cylinder->diskAngle.getValue(), 0.262f);
    EXPECT_TRUE(cylinder->autoOffset.getValue());
    auto* sphere = rtCast<GvSphereSensor>(names.findNodeByText(L"SS"));
    ASSERT_NE(sphere, nullptr);
    // SS is written with an empty body, so both the offset and the rotation come from the
    // constructor.
    EXPECT_FLOAT_EQ(sphere->offset.getValue().y, 1.0f);
    EXPECT_FLOAT_EQ(sphere->rotation.getValue().z, 1.0f);
    auto* touch = rtCast<GvTouchSensor>(names.findNodeByText(L"TS"));
    ASSERT_NE(touch, nullptr);
    EXPECT_STREQ(touch->description.getValue().text(), L"press");
    // True because of the route from hitPoint_changed; the routes from touchTime and isOver alone
    // would not ask for hit details.
    EXPECT_TRUE(touch->needsHitInfo());
}

// Reads values straight after construction, with no parser involved, then makes the four standard
// kinds by name.
TEST(GvPointingSensorTablesTest, FreshSensorsHoldTheirDefaults)
{
    GvNodeHandle planeHeld(new GvPlaneSensor);
    const auto& plane = static_cast<GvPlaneSensor&>(*planeHeld);
    // In VRML a maximum below the minimum leaves that axis unclamped, which is what -1 does
    // against a minimum of 0.
    EXPECT_FLOAT_EQ(plane.maxPosition.getValue().x, -1.0f);
    EXPECT_FLOAT_EQ(plane.maxPosition.getValue().y, -1.0f);
    EXPECT_FLOAT_EQ(plane.axisRotation.getValue().z, 1.0f);
    EXPECT_TRUE(plane.autoOffset.getValue());
    GvNodeHandle discHeld(new GvDiscSensor);
    const auto& disc = static_cast<GvDiscSensor&>(*discHeld);
    EXPECT_FLOAT_EQ(disc.maxAngle.getValue(), -1.0f);
    EXPECT_FALSE(disc.isActive.getValue());
    // The base classes are abstract; the concrete kinds are made by name.
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    for (const wchar_t* name : {L"TouchSensor", L"PlaneSensor", L"CylinderSensor", L"SphereSensor"}) {
        // The handle takes the new node at once, so it is released at the end of each pass, also
        // when a check fails.
        GvNodeHandle made(defaultNodeFactory.load()->create(GAtom(name)));
        ASSERT_TRUE(made) << testing::PrintToString(std::wstring(name));
        EXPECT_NE(rtCast<GvGeometrySensor>(made.get()), nullptr);
    }
}

}  // namespace
