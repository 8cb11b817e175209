/*
 * Tests how GvRayHitInfo turns a ray hit into field values. The first test hands setFromPickRecord
 * a hand-built GRayHit and checks values, event order and the trimmed path without any traversal.
 * The RayHitWorld tests then run real picks through pickBetween, which takes two points in space,
 * and pickAt, which takes a pointer position. Misses are checked by marking the record first and
 * comparing it afterwards, since a failed pick must leave the earlier contents in place.
 */
#include "nodes/picking/GvRayHitInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/grouping/GvTransform.h"
#include "support/WorldPlayer.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvScene.h"

namespace {

// The names of a node's fields in the order their events arrive.
class EventLog {
public:
    // Hooks one callback connection to each field and keeps names_ and fields_ in step, so an
    // index found in one is valid in the other. The connections store a raw pointer to this log,
    // so it must stay at the same address and outlive any event the node still sends.
    explicit EventLog(GvNode& node)
    {
        const GvFieldTable& table = *node.getFieldTable();
        names_.reserve(table.getNumFields());
        for (int32_t i = 0; i < table.getNumFields(); ++i) {
            names_.push_back(table.getEntry(i)->name.text());
            auto* connection = new GvCCallbackConnection;
            connection->userData = this;
            connection->callback = &record;
            node.getField(i)->addConnection(connection);
            fields_.push_back(node.getField(i));
        }
    }
    std::vector<std::wstring> events;

private:
    // The callback receives just the field pointer, so the name is found by comparing addresses.
    // The events vector therefore shows both the order and any field that fires twice.
    static void record(void* userData, GvField* field, double)
    {
        auto* log = static_cast<EventLog*>(userData);
        for (size_t i = 0; i < log->fields_.size(); ++i) {
            if (log->fields_[i] == field)
                log->events.push_back(log->names_[i]);
        }
    }
    std::vector<std::wstring> names_;
    std::vector<GvField*> fields_;
};

TEST(GvRayHitInfoTest, APickRecordFillsEveryFieldInOrderWithoutTheLeadingScene)
{
    GvNodeHandle scene(new GvScene);
    GvNodeHandle group(new GvTransform);
    GvNodeHandle shape(new GvShape);
    GRayHit hit;
    // The scene at the front is what the fill has to drop: three nodes go in and two are expected
    // in hitPath.
    hit.path = {scene.get(), group.get(), shape.get()};
    hit.point = {1, 2, 3};
    hit.localPoint = {0.5f, 1, 1.5f};
    hit.normal = {0, 0.6f, 0.8f};
    hit.faceNormal = {0, 0, 1};
    hit.colour = {0.25f, 0.5f, 0.75f};
    hit.texCoordSetCount = 2;
    hit.texCoords[0] = {0.1f, 0.2f, 0.0f};
    hit.texCoords[1] = {0.3f, 0.4f, 0.0f};
    // A translation of 2 along x ends up at row 3, column 0 of the matrix, which is where
    // hitMatrix is read below.
    hit.matrix.initTranslation({2, 0, 0});
    hit.hitInfo[0] = 7;
    hit.hitInfo[1] = 1;
    hit.hitInfo[2] = 2;
    hit.hitInfo[3] = 3;
    hit.instanceIndex = 5;

    GvNodeHandle held(new GvRayHitInfo);
    auto& info = static_cast<GvRayHitInfo&>(*held);
    // The log is attached before the fill and after construction, so it holds the events of this
    // one call. The comparison is exact: an extra, missing or reordered event fails it.
    EventLog log(info);
    EXPECT_TRUE(info.setFromPickRecord(hit));
    EXPECT_EQ(log.events, (std::vector<std::wstring>{L"hitNormal", L"hitColor", L"hitTexCoord", L"hitMultiTexCoord",
                                                     L"hitPoint", L"hitPointLocal", L"hitNormalLocal",
                                                     L"hitFaceNormalLocal", L"hitMatrix", L"hitInfo", L"hitPath"}));
    // indexGI is stored without an event.
    EXPECT_EQ(info.indexGI.getValue(), 5);
    ASSERT_EQ(info.hitPath.getCount(), 2);
    EXPECT_EQ(info.hitPath.get1Value(0), group.get());
    EXPECT_EQ(info.hitPath.get1Value(1), shape.get());
    EXPECT_FALSE(info.hitNormal.getValue().differs(hit.normal));
    // The record's hitNormalLocal is expected to repeat hit.normal (0, 0.6, 0.8), while
    // hit.faceNormal (0, 0, 1) belongs to hitFaceNormalLocal.
    EXPECT_FALSE(info.hitNormalLocal.getValue().differs(info.hitNormal.getValue()));
    EXPECT_FALSE(info.hitPointLocal.getValue().differs(hit.localPoint));
    // The single hitTexCoord comes from set 0, whose y is 0.2; hitMultiTexCoord carries both sets,
    // so its entry 1 starts with 0.3.
    EXPECT_FLOAT_EQ(info.hitTexCoord.getValue().y, 0.2f);
    ASSERT_EQ(info.hitMultiTexCoord.getCount(), 2);
    EXPECT_FLOAT_EQ(info.hitMultiTexCoord[1].x, 0.3f);
    ASSERT_EQ(info.hitInfo.getCount(), 4);
    EXPECT_EQ(info.hitInfo[0], 7);
    EXPECT_EQ(info.hitInfo[3], 3);
    EXPECT_FLOAT_EQ(info.hitMatrix.getValue()(3, 0), 2.0f);
    // The hit supplies no geographic values, and these two fields are also absent from the event
    // list above, so they keep zero.
    EXPECT_FALSE(info.hitPointGDC.getValue().differs({0, 0, 0}));
    EXPECT_FALSE(info.hitPointGCC.getValue().differs({0, 0, 0}));

    // A path that does not start at a scene is kept whole.
    hit.path = {group.get(), shape.get()};
    info.setFromPickRecord(hit);
    EXPECT_EQ(info.hitPath.getCount(), 2);
}

struct RayHitWorld : testsupport::PickWorld {
    void SetUp() override
    {
        // The base set-up runs first because it prepares the player that the record is then given
        // as its browser.
        PickWorld::SetUp();
        info().setBrowser(player.get());
    }

    GvRayHitInfo& info() { return static_cast<GvRayHitInfo&>(*record); }
    // Marks every field the fills write, so that an untouched record shows.
    void markRecord()
    {
        info().hitPoint.setValue(9, 9, 9);
        info().hitNormal.setValue(8, 8, 8);
        // The old path is cleared before the sensor is appended, so expectMarked can ask for
        // exactly one entry. A later fill would replace it with the path to a hit Shape, and the
        // sensor is not on that path.
        info().hitPath.removeAll();
        info().hitPath.append(sensor);
        info().indexGI.setValue(42);
    }
    void expectMarked()
    {
        EXPECT_FALSE(info().hitPoint.getValue().differs({9, 9, 9}));
        EXPECT_FALSE(info().hitNormal.getValue().differs({8, 8, 8}));
        ASSERT_EQ(info().hitPath.getCount(), 1);
        EXPECT_EQ(info().hitPath.get1Value(0), sensor);
        EXPECT_EQ(info().indexGI.getValue(), 42);
    }

    GvNodeHandle record{new GvRayHitInfo};
};

TEST_F(RayHitWorld, PickBetweenLeavesTheSceneOutOfThePathAndPickAtKeepsIt)
{
    // The ray runs down the z axis from 10 to -10 and meets the Box's front face first, hence z =
    // 1 and a normal of (0, 0, 1). The off-centre x and y still lie well inside the face.
    ASSERT_TRUE(info().pickBetween(*player, {0.3f, 0.1f, 10.0f}, {0.3f, 0.1f, -10.0f}, nullptr));
    ASSERT_GE(info().hitPath.getCount(), 2);
    EXPECT_EQ(info().hitPath.get1Value(0), group);
    EXPECT_NEAR(info().hitPoint.getValue().z, 1.0f, 1e-4f);
    EXPECT_FALSE(info().hitNormalLocal.getValue().differs(info().hitNormal.getValue()));
    EXPECT_NEAR(info().hitNormal.getValue().z, 1.0f, 1e-4f);
    EXPECT_FALSE(info().hitPointGDC.getValue().differs({0, 0, 0}));
    EXPECT_FALSE(info().hitPointGCC.getValue().differs({0, 0, 0}));

    // The plain pick has to come first: both passes share one sensor, and the second is expected
    // to set isOver, which would spoil the check that a plain pick leaves it alone.
    for (const bool sensorHandling : {false, true}) {
        SCOPED_TRACE(sensorHandling ? "with sensor handling" : "plain");
        GvNodeHandle held(new GvRayHitInfo);
        auto& at = static_cast<GvRayHitInfo&>(*held);
        ASSERT_TRUE(at.pickAt(*player, {0.0f, 0.0f, 0.0f}, sensorHandling));
        ASSERT_GE(at.hitPath.getCount(), 3);
        EXPECT_EQ(at.hitPath.get1Value(0), world);
        EXPECT_EQ(at.hitPath.get1Value(1), group);
        EXPECT_NEAR(at.hitPoint.getValue().z, 1.0f, 1e-4f);
        EXPECT_FALSE(at.hitNormalLocal.getValue().differs(at.hitNormal.getValue()));
        // Only the browser's own pick drives the sensors.
        EXPECT_EQ(sensor->isOver.getValue() != 0, sensorHandling);
    }
}

TEST_F(RayHitWorld, AMissAnswersFalseAndLeavesTheRecordAsItWas)
{
    markRecord();
    // At x = y = 5 the ray passes beside the Box, which ends at 1.
    EXPECT_FALSE(info().pickBetween(*player, {5.0f, 5.0f, 10.0f}, {5.0f, 5.0f, -10.0f}, nullptr));
    expectMarked();
    EXPECT_FALSE(info().pickAt(*player, {0.95f, 0.95f, 0.0f}, false));
    expectMarked();
    EXPECT_FALSE(info().pickAt(*player, {0.95f, 0.95f, 0.0f}, true));
    expectMarked();
    // Below a root that holds nothing under the ray.
    GvNodeHandle empty(new GvTransform);
    // The same ray hits the Box when no root is given, so this miss shows that the search stays
    // below the given root.
    EXPECT_FALSE(info().pickBetween(*player, {0.3f, 0.1f, 10.0f}, {0.3f, 0.1f, -10.0f}, empty.get()));
    expectMarked();
}

// Two equal points make no ray: nothing is hit, not even the geometry the point lies in or on.
TEST_F(RayHitWorld, TwoIdenticalPointsFindNothing)
{
    markRecord();
    // With the Box spanning -1 to 1, the three points lie on its front face (z = 1), inside it (z
    // = 0) and in front of it (z = 10).
    for (const Point3<float>& point : {Point3<float>{0.3f, 0.1f, 1.0f}, Point3<float>{0.3f, 0.1f, 0.0f},
                                       Point3<float>{0.3f, 0.1f, 10.0f}}) {
        EXPECT_FALSE(info().pickBetween(*player, point, point, nullptr)) << point.z;
        EXPECT_FALSE(info().pickBetween(*player, point, point, shape)) << point.z;
    }
    expectMarked();
}

}  // namespace
