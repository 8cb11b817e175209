#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "physics/CNxPhysicContext.h"
#include "physics/CNxPhysicEntity.h"
#include "physics/CNxPhysicManager.h"
#include "physics/MemoryBuffers.h"
#include "physics/UserAllocator.h"

namespace {

// The engine library the build puts beside the test binary, with one scene.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(manager.status, S_OK) << "libtelvora-physics.so beside the test binary";
        context = static_cast<CNxPhysicContext*>(manager.createContext(CPhysicContextDesc{}));
        ASSERT_NE(context, nullptr);
    }

    static NxActor& actorOf(const CPhysicEntity* entity) { return *static_cast<NxActor*>(entity->engineHandle); }

    CNxPhysicManager manager;
    CNxPhysicContext* context = nullptr;
    Matrix identity;
};

TEST_F(Engine, BodiesGoToTheirListsWithTheirKindsAndSizesAsHalfExtents)
{
    Matrix pose;
    pose.setTranslation(Point3<float>{1.0f, 2.0f, 3.0f});
    CPhysicEntity* box = context->createStaticBox(2.0f, 4.0f, 6.0f, pose);
    CPhysicEntity* ball = context->createSphere(2.0f, 0.5f, identity);
    CPhysicEntity* plane = context->createPlane(0.0f, 1.0f, 0.0f, 2.0f);
    ASSERT_NE(box->engineHandle, nullptr);
    const NxVec3 half = actorOf(box).getShapes()[0]->getDimensions();
    EXPECT_EQ(half.x, 1.0f);
    EXPECT_EQ(half.y, 2.0f);
    EXPECT_EQ(half.z, 3.0f);
    EXPECT_EQ(box->getPosition().y, 2.0f) << "the pose is set after creation";
    EXPECT_EQ(box->kind, CPhysicEntity::kBox);
    EXPECT_EQ(ball->kind, CPhysicEntity::kSphere);
    EXPECT_EQ(plane->kind, CPhysicEntity::kPlane);
    EXPECT_EQ(context->staticEntities().size(), 2u);
    EXPECT_EQ(context->dynamicEntities().size(), 1u);
    EXPECT_FLOAT_EQ(ball->getMass(), 2.0f);
    NxVec3 normal;
    float d = 0.0f;
    actorOf(plane).getShapes()[0]->isPlane()->getPlane(normal, d);
    EXPECT_EQ(normal.y, 1.0f);
    EXPECT_EQ(d, 2.0f);
}

TEST_F(Engine, CompoundsTakeTheirMassOrTheShapesAndStaticOnesLeaveConvexShapesOut)
{
    CPhysicContext::ShapeList shapes;
    auto box = std::make_unique<CBoxShapeDesc>();
    box->size = {2.0f, 2.0f, 2.0f};
    box->mass = 3.0f;
    box->localMatrix.setTranslation(Point3<float>{1.0f, 0.0f, 0.0f});
    shapes.push_back(std::move(box));
    auto convex = std::make_unique<CConvexShapeDesc>();
    convex->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    shapes.push_back(std::move(convex));

    CPhysicEntity* heavy = context->createCompound(shapes, 5.0f, identity);
    EXPECT_FLOAT_EQ(heavy->getMass(), 5.0f) << "a given mass is kept: no update from the shapes";
    EXPECT_EQ(actorOf(heavy).getNbShapes(), 2u);
    CPhysicEntity* light = context->createCompound(shapes, 0.0f, identity);
    EXPECT_FLOAT_EQ(light->getMass(), 3.0f) << "mass 0: from the shapes";
    CPhysicEntity* fixed = context->createStaticCompound(shapes, identity);
    ASSERT_EQ(actorOf(fixed).getNbShapes(), 1u);
    EXPECT_EQ(actorOf(fixed).getShapes()[0]->getType(), NX_SHAPE_BOX);
    const NxMat34 local = actorOf(fixed).getShapes()[0]->getLocalPose();
    EXPECT_EQ(local.t.x, 1.0f);
    EXPECT_EQ(fixed->kind, CPhysicEntity::kCompound);

    // Only convex shapes: an actor without shapes, and an entity whatever the scene answers.
    CPhysicContext::ShapeList onlyConvex;
    onlyConvex.push_back(std::make_unique<CConvexShapeDesc>());
    const size_t before = context->staticEntities().size();
    context->createStaticCompound(onlyConvex, identity);
    EXPECT_EQ(context->staticEntities().size(), before + 1);
    EXPECT_EQ(context->createCompound(onlyConvex, 1.0f, identity), nullptr) << "an empty hull cannot be cooked";
}

TEST_F(Engine, CookedMeshesComeBackAsTheEnginesShapes)
{
    const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const uint32_t triangles[] = {0, 1, 2, 2, 3, 0, 0, 1, 7};
    CPhysicEntity* mesh = context->createStaticTriangleMesh(points, 4, triangles, 3, identity);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->kind, CPhysicEntity::kTriangleMesh);
    const NxTriangleMesh* cooked = actorOf(mesh).getShapes()[0]->getTriangleMesh();
    ASSERT_NE(cooked, nullptr);
    ASSERT_EQ(cooked->getNbTriangles(), 2u) << "the triangle naming point 7 is left out";
    EXPECT_EQ(cooked->getTriangles()[3], 2u);
    CPhysicEntity* hull = context->createConvex(points, 4, 1.0f, identity);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(actorOf(hull).getShapes()[0]->getType(), NX_SHAPE_CONVEX);
    EXPECT_EQ(context->createConvex(points, 0, 1.0f, identity), nullptr);
}

TEST_F(Engine, EachApplyMaterialMovesTheFirstShapeToANewSceneMaterial)
{
    CPhysicEntity* box = context->createBox(1.0f, 1.0f, 1.0f, 1.0f, identity);
    NxScene& scene = *context->scene();
    const NxMaterial* standard = scene.getMaterialFromIndex(0);
    EXPECT_FLOAT_EQ(standard->getRestitution(), 0.3f);
    EXPECT_FLOAT_EQ(standard->getDynamicFriction(), 0.5f);
    context->applyMaterial(box, 0.2f, 0.4f, 0.9f);
    const uint16_t first = actorOf(box).getShapes()[0]->getMaterial();
    context->applyMaterial(box, 0.1f, 0.1f, 0.1f);
    const uint16_t second = actorOf(box).getShapes()[0]->getMaterial();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_FLOAT_EQ(scene.getMaterialFromIndex(first)->getStaticFriction(), 0.4f);
    EXPECT_FLOAT_EQ(scene.getMaterialFromIndex(second)->getRestitution(), 0.1f);
}

TEST_F(Engine, RemovingAnEntityReleasesItsActorAndAStrangerIsLeftAlone)
{
    CPhysicEntity* box = context->createBox(1.0f, 1.0f, 1.0f, 1.0f, identity);
    context->createStaticSphere(1.0f, identity);
    EXPECT_EQ(context->scene()->getNbActors(), 2u);
    CNxPhysicEntity stranger(nullptr);
    context->removeEntity(&stranger);
    context->removeEntity(box);
    EXPECT_EQ(context->scene()->getNbActors(), 1u);
    EXPECT_TRUE(context->dynamicEntities().empty());
    EXPECT_EQ(context->staticEntities().size(), 1u);
}

// Many bodies released at once leave the world together; the bodies that stay keep their contacts.
TEST_F(Engine, BodiesReleasedTogetherLeaveTheStayingOnesResting)
{
    Matrix ground;
    ground.setTranslation(Point3<float>{0.0f, -0.5f, 0.0f});
    context->createStaticBox(10.0f, 1.0f, 10.0f, ground);
    Matrix above;
    above.setTranslation(Point3<float>{0.0f, 0.5f, 0.0f});
    CPhysicEntity* ball = context->createSphere(1.0f, 0.5f, above);
    std::vector<CPhysicEntity*> crowd;
    Matrix far;
    far.setTranslation(Point3<float>{50.0f, 0.0f, 0.0f});
    for (int i = 0; i < 40; ++i)
        crowd.push_back(context->createStaticBox(1.0f, 1.0f, 1.0f, far));
    for (int i = 0; i < 30; ++i)
        context->simulate(1.0f / 60.0f);
    const float resting = ball->getPosition().y;
    EXPECT_NEAR(resting, 0.5f, 0.05f);
    for (CPhysicEntity* entity : crowd)
        context->removeEntity(entity);
    EXPECT_EQ(context->scene()->getNbActors(), 2u);
    // Contacts that go with the pairs and come back steps later let the ball sink into its ground first.
    float lowest = resting;
    for (int i = 0; i < 30; ++i) {
        context->simulate(1.0f / 60.0f);
        lowest = std::min(lowest, ball->getPosition().y);
    }
    EXPECT_NEAR(lowest, resting, 0.002f) << "the ball lost its ground";
}

TEST_F(Engine, AStepMovesADynamicBodyUnderGravityAndAForce)
{
    CPhysicEntity* box = context->createBox(1.0f, 1.0f, 1.0f, 1.0f, identity);
    context->setGravity(0.0f, 0.0f, 0.0f);
    box->addForceAtLocalPos(Point3<float>{0.0f, 10.0f, 0.0f}, Point3<float>{0.0f, 0.0f, 0.0f}, 0);
    context->simulate(1.0f / 60.0f);
    EXPECT_GT(box->getLinearVelocity().y, 0.0f);
    EXPECT_FLOAT_EQ(box->getAngularVelocity().z, 0.0f) << "a force at the body's origin turns nothing";
    box->addForceAtLocalPos(Point3<float>{0.0f, 10.0f, 0.0f}, Point3<float>{1.0f, 0.0f, 0.0f}, 0);
    context->simulate(1.0f / 60.0f);
    EXPECT_GT(box->getAngularVelocity().z, 0.0f);
    EXPECT_FLOAT_EQ(context->lastStep(), 1.0f / 60.0f);
}

TEST(CNxPhysicEntity, WithoutAnActorEveryOperationIsHarmless)
{
    CNxPhysicEntity entity(nullptr);
    entity.setPose(Matrix());
    entity.addForce(1.0f, 2.0f, 3.0f, 0);
    EXPECT_EQ(entity.getPose().kind, 0) << "the identity";
    float quaternion[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    entity.getOrientationQuat(quaternion);
    EXPECT_EQ(quaternion[0], 9.0f) << "left as it was";
    float x = 1.0f, y = 1.0f, z = 1.0f;
    entity.getPosition(x, y, z);
    EXPECT_EQ(x + y + z, 0.0f);
    EXPECT_EQ(entity.getMass(), 0.0f);
    entity.putToSleep();
    EXPECT_EQ(entity.awake, 0);
}

TEST(CNxPhysicEntity, APoseGoesToTheEngineTransposedAndComesBackAsItWas)
{
    Matrix pose;
    pose.setAxisAngle(Point3<float>{0.0f, 0.0f, 1.0f}, 1.5707963);
    pose.m[3][0] = 4.0f;
    const NxMat34 engine = nxPose(pose);
    EXPECT_EQ(engine.M.m[1][0], pose.m[0][1]);
    EXPECT_EQ(engine.t.x, 4.0f);
    const Matrix back = systemPose(engine);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(back.m[r][c], pose.m[r][c]) << r << ' ' << c;
    EXPECT_EQ(back.m[3][3], 1.0f);
}

TEST(CNxPhysicManager, TheEngineLivesInItsSessionsCountingAllocatorAndGivesEveryBlockBack)
{
    testing::internal::CaptureStdout();
    {
        CNxPhysicManager manager;
        CNxPhysicManager other;
        ASSERT_EQ(manager.status, S_OK);
        ASSERT_EQ(other.status, S_OK);
        const UserAllocator& counted = *manager.allocator();
        const int32_t sdkOnly = counted.allocatedBytes;
        EXPECT_GT(sdkOnly, 0) << "the SDK object itself";
        auto* context = static_cast<CNxPhysicContext*>(manager.createContext(CPhysicContextDesc{}));
        ASSERT_NE(context, nullptr);
        const int32_t withScene = counted.allocatedBytes;
        EXPECT_GT(withScene, sdkOnly) << "the scene and its world";

        const int32_t otherBytes = other.allocator()->allocatedBytes;
        const Matrix identity;
        const Point3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const uint32_t triangles[] = {0, 1, 2, 2, 3, 0};
        CPhysicEntity* box = context->createBox(1.0f, 1.0f, 1.0f, 1.0f, identity);
        ASSERT_NE(context->createStaticTriangleMesh(points, 4, triangles, 2, identity), nullptr);
        ASSERT_NE(context->createConvex(points, 4, 1.0f, identity), nullptr);
        context->applyMaterial(box, 0.2f, 0.4f, 0.9f);
        context->simulate(0.1f);
        EXPECT_GT(counted.allocatedBytes, withScene) << "bodies, shapes, cooked meshes and materials";
        EXPECT_EQ(other.allocator()->allocatedBytes, otherBytes) << "another session's figures stay as they were";

        const int32_t withBodies = counted.allocatedBytes;
        context->removeEntity(box);
        context->simulate(0.1f);
        EXPECT_LT(counted.allocatedBytes, withBodies) << "a released body gives its blocks back";
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Memory leak"), std::string::npos) << out;
    EXPECT_EQ(out.find("Remaining allocs"), std::string::npos) << out;
    EXPECT_EQ(out.find("Nb alloc: 0\n"), std::string::npos) << out;
}

TEST(CNxPhysicManager, WithoutItsLibraryTheManagerHasNoEngineAllocatorOrContext)
{
    CNxPhysicManager manager("NoSuchPhysicsEngine.dll");
    EXPECT_EQ(manager.status, E_FAIL);
    EXPECT_EQ(manager.allocator(), nullptr);
    EXPECT_EQ(manager.sdk(), nullptr);
    EXPECT_EQ(manager.createContext(CPhysicContextDesc{}), nullptr);
    manager.step();
}

TEST(MemoryBuffers, AWriteBufferGrowsByWhatItNeedsPlus4096AndAReadStopsAtItsEnd)
{
    UserAllocator allocator;
    MemoryWriteBuffer buffer(&allocator);
    const std::string small(10, 'a');
    const std::string large(5000, 'b');
    buffer.storeBuffer(small.data(), 10);
    EXPECT_EQ(buffer.maxSize, 4106u);
    buffer.storeBuffer(large.data(), 5000);
    EXPECT_EQ(buffer.maxSize, 9106u);
    EXPECT_EQ(buffer.currentSize, 5010u);
    buffer.storeDword(0x01020304);

    const MemoryReadBuffer read(buffer.data + 5008, 6);
    EXPECT_EQ(read.readWord(), 0x6262);
    EXPECT_EQ(read.readDword(), 0x01020304u);
    EXPECT_EQ(read.readDword(), 0u) << "nothing past the written bytes";
}

TEST(UserAllocator, CountsAndMarksBlocksAndReportsWhatWentWrong)
{
    testing::internal::CaptureStdout();
    {
        UserAllocator allocator;
        void* a = allocator.malloc(100);
        void* b = allocator.mallocDebug(3000, "file", 1, "Class", 0);
        b = allocator.realloc(b, 5000);
        EXPECT_EQ(allocator.allocatedBytes, 5100);
        allocator.free(a);
        allocator.free(b);
        EXPECT_EQ(allocator.liveAllocations, 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nb alloc: 2\nNb realloc: 1\nHigh water mark: 4 Kb\n");

    testing::internal::CaptureStdout();
    {
        UserAllocator allocator;
        EXPECT_EQ(allocator.malloc(0), nullptr);
        EXPECT_EQ(allocator.mallocDebug(8, "file", 1), nullptr);
        void* block = allocator.malloc(16);
        static_cast<uint32_t*>(block)[-2] = 0;
        allocator.free(block);
        void* kept = allocator.malloc(8);
        (void)kept;
        allocator.free(kept);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: trying to allocate 0 bytes\n"), std::string::npos);
    EXPECT_NE(out.find("Obsolete code called!\n"), std::string::npos);
    EXPECT_NE(out.find("Error: free unknown memory!!\n"), std::string::npos);
    EXPECT_EQ(out.find("Memory leak"), std::string::npos);
}

}  // namespace
