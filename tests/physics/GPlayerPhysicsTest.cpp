#include <gtest/gtest.h>

#include "physics/CNxPhysicContext.h"
#include "physics/GPhysicsBodyOwner.h"
#include "physics/GPlayerPhysics.h"

namespace {

class Owner final : public GPhysicsBodyOwner {
public:
    const Matrix& physicsWorldMatrix() const override { return world; }
    bool physicsFixed() const override { return fixed; }
    Matrix world;
    bool fixed = false;
};

class Record : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(physics.init(), S_OK); }

    NxPhysicsSDK& sdk() const { return static_cast<CNxPhysicContext*>(physics.context())->scene()->getPhysicsSDK(); }

    GPlayerPhysics physics;
};

TEST_F(Record, TheEngineStartsWithTheRecordsParameters)
{
    EXPECT_FLOAT_EQ(sdk().getParameter(NX_SKIN_WIDTH), 0.01f);
    EXPECT_FLOAT_EQ(sdk().getParameter(NX_BOUNCE_THRESHOLD), -2.0f);
    EXPECT_FLOAT_EQ(sdk().getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED), 0.0225f);
    EXPECT_FLOAT_EQ(sdk().getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED), 0.0196f);
    EXPECT_FLOAT_EQ(sdk().getParameter(NX_VISUALIZATION_SCALE), 0.0f);
    EXPECT_FLOAT_EQ(physics.sceneDesc.erp, 0.85f);
    EXPECT_FLOAT_EQ(physics.context()->values.erp, 0.649f) << "the context keeps its own ERP and CFM";
    EXPECT_FLOAT_EQ(physics.context()->values.angularDamping, 0.05f);
}

TEST_F(Record, AxisPlanesPassThroughTheNodesOriginAlongItsAxis)
{
    struct Case {
        Point3<float> position;
        float angleAboutZ;
        GPlayerPhysics::Axis axis;
        bool negate;
        Point3<float> normal;
        float distance;
    };
    const float quarter = 1.5707963f;
    const Case cases[] = {
        {{0, 2, 0}, 0.0f, GPlayerPhysics::Axis::Y, false, {0, 1, 0}, 2.0f},
        {{0, 2, 0}, 0.0f, GPlayerPhysics::Axis::Y, true, {0, -1, 0}, -2.0f},
        {{0, 0, 0}, quarter, GPlayerPhysics::Axis::X, false, {0, 1, 0}, 0.0f},
        {{3, 0, 5}, 0.0f, GPlayerPhysics::Axis::Z, false, {0, 0, 1}, 5.0f},
    };
    for (const Case& c : cases) {
        Owner node;
        node.world.setAxisAngle(Point3<float>{0, 0, 1}, c.angleAboutZ);
        node.world.m[3][0] = c.position.x;
        node.world.m[3][1] = c.position.y;
        node.world.m[3][2] = c.position.z;
        CPhysicEntity* plane = physics.createAxisPlane(node, c.axis, c.negate);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(plane->node, &node);
        NxVec3 normal;
        float d = 0.0f;
        static_cast<NxActor*>(plane->engineHandle)->getShapes()[0]->isPlane()->getPlane(normal, d);
        EXPECT_NEAR(normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(normal.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(normal.z, c.normal.z, 1e-6f);
        EXPECT_NEAR(d, c.distance, 1e-6f);
        physics.removeBody(node);
    }
    EXPECT_TRUE(physics.context()->staticEntities().empty());
}

TEST_F(Record, RemoveBodyFindsEveryBodyOfTheNodeWhateverItsFixedSaysNow)
{
    Owner node;
    Owner other;
    physics.createBox(node, 1.0f, 1.0f, 1.0f, 1.0f);
    physics.createStaticSphere(other, 1.0f);
    physics.createStaticBox(node, 1.0f, 1.0f, 1.0f);
    physics.createSphere(node, 1.0f, 1.0f);
    // Built dynamic, then "fixed" changed: the body is still found.
    node.fixed = true;
    EXPECT_EQ(physics.removeBody(node), 0);
    EXPECT_TRUE(physics.context()->dynamicEntities().empty());
    ASSERT_EQ(physics.context()->staticEntities().size(), 1u);
    EXPECT_EQ(physics.context()->staticEntities()[0]->node, &other);
}

TEST_F(Record, PastItsBodyBoundTheSceneBuildsNoMore)
{
    physics.maxBodies = 2;
    Owner node;
    EXPECT_NE(physics.createStaticBox(node, 1.0f, 1.0f, 1.0f), nullptr);
    EXPECT_NE(physics.createAxisPlane(node, GPlayerPhysics::Axis::Y, false), nullptr);
    EXPECT_EQ(physics.createSphere(node, 1.0f, 1.0f), nullptr);
    EXPECT_EQ(physics.createAxisPlane(node, GPlayerPhysics::Axis::Y, false), nullptr);
    physics.removeBody(node);
    EXPECT_NE(physics.createSphere(node, 1.0f, 1.0f), nullptr) << "room again";
}

TEST_F(Record, PosesComeFromTheNodesWorldMatrix)
{
    Owner node;
    node.world.setTranslation(Point3<float>{1.0f, 2.0f, 3.0f});
    CPhysicEntity* box = physics.createBox(node, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(box->getPosition().z, 3.0f);
    physics.applyGravity();
    physics.sceneDesc.iterations = 16;
    physics.applyTiming();
    float step = 0.0f;
    uint32_t iterations = 0;
    int method = -1;
    static_cast<CNxPhysicContext*>(physics.context())->scene()->getTiming(step, iterations, method);
    EXPECT_EQ(iterations, 16u);
    EXPECT_FLOAT_EQ(step, 1.0f / 60.0f);
    EXPECT_EQ(method, 0);
}

TEST(GPlayerPhysics, WithoutTheLibraryInitFailsAndNamesTheLibrary)
{
    GPlayerPhysics physics;
    physics.libraryName = "NoSuchPhysicsEngine.dll";
    EXPECT_EQ(physics.init(), E_FAIL);
    EXPECT_EQ(physics.status, E_FAIL);
    EXPECT_EQ(physics.context(), nullptr);
    Owner node;
    EXPECT_EQ(physics.createBox(node, 1.0f, 1.0f, 1.0f, 1.0f), nullptr);
    EXPECT_NE(physics.failureText().find(L"NoSuchPhysicsEngine.dll"), std::wstring::npos);
    GPlayerPhysics mapped;
    EXPECT_NE(mapped.failureText().find(L"libtelvora-physics.so"), std::wstring::npos);
}

}  // namespace
