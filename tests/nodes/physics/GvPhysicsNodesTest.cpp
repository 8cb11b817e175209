/*
 * Loads small VRML worlds into an off-screen browser, renders them, and checks what the physics
 * nodes built in the engine. Rendering is what builds the bodies, so a test loads a world, calls
 * frames(), and then looks at the node's body, the scene or the drawn pixels. Field changes go in
 * by event: some reach the engine at once, while others wait for the next render or simulation
 * step, and the tests pin down which. The fixture's helpers lead from a DEF name to the node, to
 * its body and on to the engine actor. The field table test needs no browser and creates the nodes
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/physics/GvPhysicsInfo.h"
#include "nodes/physics/GvPhysicsMaterial.h"
#include "nodes/physics/GvPhysicsShape.h"
#include "nodes/physics/GvPhysicsTransform.h"
#include "physics/CNxPhysicContext.h"
#include "physics/GPlayerPhysics.h"
#include "support/WorldPlayer.h"
#include "vrml/GvMemoryBudget.h"

namespace {

// A browser on an off-screen device with the engine library beside the test binary.
class PhysicsWorld : public testsupport::WorldPlayer {
protected:
    // The reporter goes in before the device, so it is already in place while the device is
    // attached. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        player->setReporter(&reporter);
        ASSERT_TRUE(attachDevice(40, 30));
    }

    GPlayerPhysics& record()
    {
        GPlayerPhysics* physics = player->getPhysicManager();
        EXPECT_NE(physics, nullptr);
        return *physics;
    }
    CNxPhysicContext& context() { return *static_cast<CNxPhysicContext*>(record().context()); }
    // The entity keeps its actor as an untyped handle, so the cast relies on the handle holding an
    // NxActor. The entity must not be null.
    static NxActor& actorOf(const CPhysicEntity* entity) { return *static_cast<NxActor*>(entity->engineHandle); }
    // Null can mean two things. A missing node also fails the EXPECT, so a test that expects null
    // cannot pass because of a mistyped DEF name; a node that merely has no body returns null
    // without a failure.
    CPhysicEntity* bodyOf(const wchar_t* name)
    {
        auto* node = named<GvPhysicsTransform>(name);
        EXPECT_NE(node, nullptr);
        return node != nullptr ? node->body() : nullptr;
    }
};

TEST(PhysicsNodeTables, CodesAndDefaultsAreEachNodesOwn)
{
    struct Case {
        GvNodeHandle node;
        int32_t tag;
        int16_t counts[4];  // DEF, IN, OUT, dynamic
    };
    // The order matters: the checks after the loop cast cases[0], cases[1] and cases[2] to their
    // concrete node types by position.
    const Case cases[] = {
        {GvNodeHandle(new GvPhysicsShape), 330, {5, 5, 5, 1}},
        {GvNodeHandle(new GvPhysicsInfo), 331, {13, 11, 11, 0}},
        {GvNodeHandle(new GvPhysicsTransform), -1, {0, 0, 0, 0}},
        {GvNodeHandle(new GvPhysicsMaterial), -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const GvFieldTable& table = *c.node->getFieldTable();
        // Names the node type in a failure, as the loop runs the same checks for all four nodes.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.node->typeName())));
        EXPECT_EQ(table.nodeTag, c.tag);
        EXPECT_EQ(table.defCount, c.counts[0]);
        EXPECT_EQ(table.inCount, c.counts[1]);
        EXPECT_EQ(table.outCount, c.counts[2]);
        EXPECT_EQ(table.dynCount, c.counts[3]);
    }
    const auto& shape = static_cast<const GvPhysicsShape&>(*cases[0].node);
    const GvFieldTable& shapeTable = *shape.getFieldTable();
    const GvFieldEntry* mass = shapeTable.getEntry(shapeTable.indexOf(L"mass"));
    ASSERT_NE(mass, nullptr);
    // The same field has a different code in each numbering: mass is the table's single dynamic
    // field, hence 0, but has code 2 among the five DEF codes.
    EXPECT_EQ(mass->dynCode, 0);
    EXPECT_EQ(mass->defCode, 2);
    const auto& info = static_cast<const GvPhysicsInfo&>(*cases[1].node);
    EXPECT_FLOAT_EQ(info.skinWidth.getValue(), 0.1f);
    EXPECT_FLOAT_EQ(info.cfm.getValue(), 0.00005f);
    const auto& transform = static_cast<const GvPhysicsTransform&>(*cases[2].node);
    EXPECT_FLOAT_EQ(transform.mass.getValue(), 1.0f);
    EXPECT_TRUE(transform.forceAtLocal.getValue());
    EXPECT_EQ(transform.mode.getValue(), GString(L"auto"));
    const GvFieldTable& transformTable = *transform.getFieldTable();
    // indexOf gives -1 for an unknown name, so this must hold before the index is passed to
    // getEntry.
    ASSERT_NE(transformTable.indexOf(L"moveToPos"), -1);
    EXPECT_EQ(transformTable.getEntry(transformTable.indexOf(L"moveToPos"))->kind, GvFieldEntry::kEventIn);
}

TEST_F(PhysicsWorld, AxisPlanesFaceAlongTheNodesWorldAxisAndNeedAChild)
{
    ASSERT_TRUE(load("Transform { translation 0 3 0 children [\n"
                     "  DEF P PhysicsTransform { mode \"plane_nY\" children Shape { geometry Box { } } }\n"
                     "  DEF Empty PhysicsTransform { mode \"plane_Y\" } ] }\n"));
    ASSERT_TRUE(frames(1));
    CPhysicEntity* plane = bodyOf(L"P");
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->kind, CPhysicEntity::kPlane);
    NxVec3 normal;
    float d = 0.0f;
    // The plane is the set of points p with normal · p = d. The node's origin is at y = 3 through
    // its parent, and plane_nY faces down, so d = -1 * 3 = -3.
    actorOf(plane).getShapes()[0]->isPlane()->getPlane(normal, d);
    EXPECT_FLOAT_EQ(normal.y, -1.0f);
    EXPECT_FLOAT_EQ(d, -3.0f);
    // A second render would show up here if the node's translation were copied to the plane as it
    // is for boxes.
    ASSERT_TRUE(frames(1));
    EXPECT_FLOAT_EQ(plane->getPosition().y, 0.0f) << "the plane is in world coordinates: renders do not move it";
    EXPECT_EQ(bodyOf(L"Empty"), nullptr);
    // The attempt counts as done even though it gave no body: built() tells that the node was
    // handled, not that a body exists.
    EXPECT_TRUE(named<GvPhysicsTransform>(L"Empty")->built());
    EXPECT_EQ(context().staticEntities().size(), 1u);
}

TEST_F(PhysicsWorld, BodiesComeFromTheLastShapeChildAndFollowTheNodeAtEveryRender)
{
    ASSERT_TRUE(load("DEF P PhysicsTransform { translation 0 0 -5 mass 2 children [\n"
                     "  Shape { geometry Box { size 1 1 1 } }\n"
                     "  Shape { geometry Box { size 2 4 6 } } ] }\n"
                     "DEF C PhysicsTransform { fixed TRUE children Shape {\n"
                     "  geometry Cone { bottomRadius 2 height 3 } } }\n"
                     "DEF S PhysicsTransform { children Shape { geometry Text { } } }\n"));
    ASSERT_TRUE(frames(1));
    CPhysicEntity* box = bodyOf(L"P");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(context().dynamicEntities().size(), 2u) << "one box for P, a unit sphere for S";
    // Box dimensions are half extents: the last child's size 2 4 6 gives 1 2 3. Had the first
    // child been taken, z would be 0.5.
    const NxVec3 half = actorOf(box).getShapes()[0]->getDimensions();
    EXPECT_FLOAT_EQ(half.z, 3.0f);
    EXPECT_FLOAT_EQ(box->getMass(), 2.0f);
    EXPECT_FLOAT_EQ(box->getPosition().z, -5.0f);
    const NxVec3 cone = actorOf(bodyOf(L"C")).getShapes()[0]->getDimensions();
    // bottomRadius 2 is used as the full width, so the half extent is 1; height 3 gives 1.5 in y.
    EXPECT_FLOAT_EQ(cone.x, 1.0f) << "a cone's box takes the radius as its width";
    EXPECT_FLOAT_EQ(cone.y, 1.5f);
    EXPECT_EQ(actorOf(bodyOf(L"S")).getShapes()[0]->getType(), NX_SHAPE_SPHERE);

    // Unlike moveToPos, a new translation is carried to the body by the next render, so a frame
    // has to come before the check.
    ASSERT_TRUE(player->sendEventByName(L"P", L"set_translation", L"1 0 -5"));
    ASSERT_TRUE(frames(1));
    EXPECT_FLOAT_EQ(box->getPosition().x, 1.0f);
    EXPECT_EQ(bodyOf(L"P"), box) << "built once";
}

TEST_F(PhysicsWorld, NestedTransformsGatherACompoundInTheBodysFrame)
{
    ASSERT_TRUE(load("DEF P PhysicsTransform { mass 5 children Transform { translation 1 0 0 children [\n"
                     "  Transform { translation 0 1 0 children Shape { geometry Sphere { radius 0.5 } } }\n"
                     "  Shape { geometry Box { } } ] } }\n"));
    ASSERT_TRUE(frames(1));
    CPhysicEntity* compound = bodyOf(L"P");
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->kind, CPhysicEntity::kCompound);
    ASSERT_EQ(actorOf(compound).getNbShapes(), 2u);
    // Shapes are stored in the order the children are visited, sphere first. Each pose adds up the
    // transforms below the body: 1 0 0 plus 0 1 0 puts the sphere at 1 1 0, while the box gets
    // just the outer 1 0 0.
    const NxMat34 sphere = actorOf(compound).getShapes()[0]->getLocalPose();
    const NxMat34 box = actorOf(compound).getShapes()[1]->getLocalPose();
    EXPECT_EQ(actorOf(compound).getShapes()[0]->getType(), NX_SHAPE_SPHERE);
    EXPECT_FLOAT_EQ(sphere.t.x, 1.0f);
    EXPECT_FLOAT_EQ(sphere.t.y, 1.0f);
    EXPECT_FLOAT_EQ(box.t.x, 1.0f);
    EXPECT_FLOAT_EQ(box.t.y, 0.0f);
    // The mass belongs to the whole compound; it is not given to each of the two shapes.
    EXPECT_FLOAT_EQ(compound->getMass(), 5.0f);
}

// An IndexedFaceSet in trimesh mode becomes a static triangle mesh. Faces are split into triangles
// that share the face's first index, and a body is built just when the node is fixed and at least
// one triangle remains.
TEST_F(PhysicsWorld, TriangleMeshesFanEachFaceAndLeaveOutTrianglesOutsideThePoints)
{
    struct Case {
        const char* coordIndex;
        bool fixed;
        std::vector<uint32_t> triangles;  // empty: no body
    };
    // There are seven points, so valid indices are 0 to 6. Face 0 1 2 3 fans into 0 1 2 and 0 2 3.
    // In the fourth case the huge index drops its triangle, and the unclosed face 6 5 is too short
    // to give one. The last case has a short face and one outside the points, which leaves nothing
    // to build.
    const Case cases[] = {
        {"0 1 2 -1 2 3 0 -1", true, {0, 1, 2, 2, 3, 0}},
        {"0 1 2 -1 2 3 0 -1", false, {}},
        {"0 1 2 3 -1 4 5 6 -1", true, {0, 1, 2, 0, 2, 3, 4, 5, 6}},
        {"0 1 2 -1 0 1 2147483647 -1 6 5", true, {0, 1, 2}},
        {"0 1 -1 9 8 7", true, {}},
    };
    for (const Case& c : cases) {
        const std::string world = std::string("DEF P PhysicsTransform { mode \"trimesh\" fixed ") +
                                  (c.fixed ? "TRUE" : "FALSE") +
                                  " children Shape { geometry IndexedFaceSet { coord Coordinate { point "
                                  "[0 0 0, 1 0 0, 1 1 0, 0 1 0, 2 0 0, 2 1 0, 3 1 0] } coordIndex [" +
                                  c.coordIndex + "] } } }\n";
        // Loading replaces the previous world, so P names a fresh node in each pass.
        ASSERT_TRUE(load(world));
        ASSERT_TRUE(frames(1));
        CPhysicEntity* mesh = bodyOf(L"P");
        if (c.triangles.empty()) {
            EXPECT_EQ(mesh, nullptr) << c.coordIndex;
            continue;
        }
        ASSERT_NE(mesh, nullptr) << c.coordIndex;
        EXPECT_EQ(mesh->kind, CPhysicEntity::kTriangleMesh);
        const NxTriangleMesh* cooked = actorOf(mesh).getShapes()[0]->getTriangleMesh();
        ASSERT_NE(cooked, nullptr);
        // The engine returns a flat list with three indices per triangle. Comparing the whole list
        // checks the order and winding as well as the count.
        const std::vector<uint32_t> got(cooked->getTriangles(), cooked->getTriangles() + cooked->getNbTriangles() * 3);
        EXPECT_EQ(got, c.triangles) << c.coordIndex;
    }
}

TEST_F(PhysicsWorld, ForcesTorquesAndMovesReachTheBodyAtOnce)
{
    // Without gravity, any velocity seen below comes from the events alone.
    ASSERT_TRUE(load("PhysicsInfo { gravity 0 0 0 }\n"
                     "DEF P PhysicsTransform { children Shape { geometry Box { } } }\n"));
    ASSERT_TRUE(frames(1));
    CPhysicEntity* box = bodyOf(L"P");
    ASSERT_NE(box, nullptr);
    // forceDir in world coordinates at forceAt 0 0 0 in body coordinates: no turn.
    ASSERT_TRUE(player->sendEventByName(L"P", L"set_forceDir", L"0 10 0"));
    // The first smoothed step (0.01 s) is short of the scene's step: the force waits for the next.
    record().manager()->step();
    record().manager()->step();
    EXPECT_GT(box->getLinearVelocity().y, 0.0f);
    EXPECT_FLOAT_EQ(box->getAngularVelocity().z, 0.0f);
    ASSERT_TRUE(player->sendEventByName(L"P", L"set_forceAt", L"1 0 0"));
    EXPECT_FLOAT_EQ(box->getAngularVelocity().z, 0.0f) << "forceAt alone applies nothing";
    // The force now acts one unit along x from the body's origin: 1 0 0 cross 0 20 0 is a torque
    // of 0 0 20, hence the positive spin about z. The spin about y comes from set_torque.
    ASSERT_TRUE(player->sendEventByName(L"P", L"set_forceDir", L"0 20 0"));
    ASSERT_TRUE(player->sendEventByName(L"P", L"set_torque", L"0 5 0"));
    // Steps the context directly by a full 1/60 s, so the forces are used in this one call without
    // the manager's smoothing.
    context().simulate(1.0f / 60.0f);
    EXPECT_GT(box->getAngularVelocity().z, 0.0f);
    EXPECT_GT(box->getAngularVelocity().y, 0.0f);
    ASSERT_TRUE(player->sendEventByName(L"P", L"moveToPos", L"0 7 0"));
    // The position is absolute: the box had already risen under the earlier forces, so an added
    // offset would end above 7. No render or step is needed.
    EXPECT_FLOAT_EQ(box->getPosition().y, 7.0f);
}

TEST_F(PhysicsWorld, PhysicsInfoReachesTheEngineAtItsFirstVisitAndItsChangesAtOnce)
{
    // The context and its scene exist before any world is loaded, so the engine's starting values
    // can be read first.
    NxPhysicsSDK& sdk = context().scene()->getPhysicsSDK();
    EXPECT_FLOAT_EQ(sdk.getParameter(NX_SKIN_WIDTH), 0.01f) << "without a PhysicsInfo, the record's own";
    ASSERT_TRUE(load("DEF I PhysicsInfo { skinWidth 0.05 }\n"));
    ASSERT_TRUE(frames(1));
    EXPECT_TRUE(named<GvPhysicsInfo>(L"I")->applied());
    EXPECT_FLOAT_EQ(sdk.getParameter(NX_SKIN_WIDTH), 0.05f);
    EXPECT_FLOAT_EQ(sdk.getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED), 0.01f) << "the node's 0.1, squared";

    ASSERT_TRUE(player->sendEventByName(L"I", L"set_iterations", L"16"));
    // These start at values the scene does not use, so the checks can pass only if getTiming fills
    // them in.
    float step = 0.0f;
    uint32_t iterations = 0;
    int method = -1;
    context().scene()->getTiming(step, iterations, method);
    EXPECT_EQ(iterations, 16u);
    // Changing the iterations must leave the rest of the timing as it was.
    EXPECT_FLOAT_EQ(step, 1.0f / 60.0f);
    ASSERT_TRUE(player->sendEventByName(L"I", L"set_gravity", L"0 0 0"));
    EXPECT_FLOAT_EQ(context().scene()->getGravity().y, 0.0f);
    ASSERT_TRUE(player->sendEventByName(L"I", L"set_linearDamping", L"0.5"));
    EXPECT_FLOAT_EQ(record().sceneDesc.linearDamping, 0.5f);
    EXPECT_FLOAT_EQ(context().values.linearDamping, 0.0f) << "only the stored value changes";
}

TEST_F(PhysicsWorld, PhysicsMaterialReachesTheFirstShapeAtTheSecondRenderAndDrawsAsAMaterial)
{
    ASSERT_TRUE(load("DEF P PhysicsTransform { translation 0 0 -3 children Shape {\n"
                     "  appearance Appearance { material DEF M PhysicsMaterial { diffuseColor 1 0 0\n"
                     "    fDynFriction 0.2 fStaticFriction 0.4 fRestitution 0.9 } }\n"
                     "  geometry Box { size 2 2 2 } } }\n"));
    ASSERT_TRUE(frames(1));
    CPhysicEntity* box = bodyOf(L"P");
    ASSERT_NE(box, nullptr);
    // Index 0 is the scene's default material. During the first render the material node is
    // visited before its parent has a body to apply it to.
    EXPECT_EQ(actorOf(box).getShapes()[0]->getMaterial(), 0) << "the body came after its children's first render";
    ASSERT_TRUE(frames(1));
    const uint16_t index = actorOf(box).getShapes()[0]->getMaterial();
    ASSERT_NE(index, 0);
    const NxMaterial* material = context().scene()->getMaterialFromIndex(index);
    EXPECT_FLOAT_EQ(material->getDynamicFriction(), 0.2f);
    EXPECT_FLOAT_EQ(material->getStaticFriction(), 0.4f);
    EXPECT_FLOAT_EQ(material->getRestitution(), 0.9f);
    // A third render must not create another material, which would show as a different index.
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(actorOf(box).getShapes()[0]->getMaterial(), index) << "applied once";
    // The pixel holds red in bits 16 to 23 and green in bits 8 to 15. Loose bounds are used
    // because shading affects the exact values.
    const uint32_t colour = centre();
    EXPECT_GT((colour >> 16) & 0xFF, 100u);
    EXPECT_LT((colour >> 8) & 0xFF, 60u);
}

TEST_F(PhysicsWorld, ANodeTakesItsBodyWithItWhenTheWorldGoes)
{
    ASSERT_TRUE(load("DEF P PhysicsTransform { children Shape { geometry Sphere { } } }\n"
                     "DEF F PhysicsTransform { fixed TRUE children Shape { geometry Box { } } }\n"));
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(context().scene()->getNbActors(), 2u);
    // "fixed" changed after the build: the body is still found.
    ASSERT_TRUE(player->sendEventByName(L"P", L"set_fixed", L"TRUE"));
    // Replacing the world releases its nodes. Both the context's lists and the engine's actor
    // count are checked, since an entity could leave its list while its actor stayed in the scene.
    ASSERT_TRUE(load("Group { }\n"));
    EXPECT_TRUE(context().dynamicEntities().empty());
    EXPECT_TRUE(context().staticEntities().empty());
    EXPECT_EQ(context().scene()->getNbActors(), 0u);
}

TEST_F(PhysicsWorld, AMeshPastTheWorldsBudgetIsLeftOutOnceAndItsShapeStillDraws)
{
    std::string indices;
    // One face is written as nine characters, times 1,000,000 faces.
    indices.reserve(9000000);
    for (int i = 0; i < 1000000; ++i)
        indices += "0 1 2 -1 ";
    // PhysicsShape separates the two uses: collision_geometry feeds the body and geometry is
    // drawn, so losing the mesh need not affect the picture.
    ASSERT_TRUE(load("DEF P PhysicsTransform { mode \"trimesh\" fixed TRUE translation 0 0 -3 children PhysicsShape {\n"
                     "  appearance Appearance { material Material { diffuseColor 1 0 0 } }\n"
                     "  geometry Box { size 2 2 2 }\n"
                     "  collision_geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }\n"
                     "    coordIndex [" + indices + "] } } }\n"));
    // Set after the load, so that parsing the large world is not held to this limit and the body's
    // build is.
    player->textureMemoryBudget()->setLimit(int64_t{32} << 20);
    // Two renders, so that a second attempt at the build would add a second report.
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(bodyOf(L"P"), nullptr);
    int32_t reports = 0;
    for (const std::wstring& text : reporter.texts(testsupport::Level::Error))
        reports += text.find(L"PhysicsTransform") != std::wstring::npos ? 1 : 0;
    EXPECT_EQ(reports, 1);
    const uint32_t colour = centre();
    EXPECT_GT((colour >> 16) & 0xFF, 100u) << "the Shape draws";
}

TEST_F(PhysicsWorld, ACompoundCopiesHullsOnlyWhileTheyFitTheWorldsBudget)
{
    std::string points;
    // The remainders by 7, 11 and 13 repeat together only after 1001 steps, so all 1000 points
    // differ. VRML reads commas as white space, so the trailing one does no harm.
    for (int i = 0; i < 1000; ++i)
        points += std::to_string(i % 7) + " " + std::to_string(i % 11) + " " + std::to_string(i % 13) + ", ";
    std::string uses;
    for (int i = 0; i < 100; ++i)
        uses += "USE S\n";
    ASSERT_TRUE(load("DEF P PhysicsTransform { children Transform { children [\n"
                     "  DEF S Shape { geometry IndexedFaceSet { coord Coordinate { point [" + points + "] } } }\n" +
                     uses + "] } }\n"));
    // Room for about 40 copies of the hull's 1000 points.
    const auto budget = player->textureMemoryBudget();
    // The limit is relative to what the loaded world has already charged, which leaves a known
    // amount for the build whatever the load used.
    budget->setLimit(budget->charged() + (int64_t{1} << 20));
    ASSERT_TRUE(frames(1));
    CPhysicEntity* compound = bodyOf(L"P");
    ASSERT_NE(compound, nullptr);
    EXPECT_GT(actorOf(compound).getNbShapes(), 10u);
    // S and its 100 USEs would make 101 shapes. Fewer means that some were left out, while the
    // compound is still built from those that fit.
    EXPECT_LT(actorOf(compound).getNbShapes(), 101u);
    int32_t reports = 0;
    for (const std::wstring& text : reporter.texts(testsupport::Level::Error))
        reports += text.find(L"PhysicsTransform") != std::wstring::npos ? 1 : 0;
    // Many copies fail to fit, but the node reports this once.
    EXPECT_EQ(reports, 1);
}

TEST_F(PhysicsWorld, EachBrowserKeepsItsOwnSceneWithManyBodiesInOne)
{
    std::string many;
    // As many as a browser holds by default.
    for (size_t i = 0; i < GPlayerPhysics::kDefaultMaxBodies; ++i)
        many += "PhysicsTransform { translation " + std::to_string(i % 10) +
                " 0 -20 children Shape { geometry Box { } } }\n";
    ASSERT_TRUE(load(many));
    ASSERT_TRUE(frames(1));

    // The second browser is set up by hand because the fixture's load and frames work on its own
    // player.
    GPlayerHandle second = GPlayer::create();
    testsupport::RecordingReporter secondReporter;
    second->setReporter(&secondReporter);
    auto device = std::make_unique<GOpenglDeviceWGL>(nullptr);
    ASSERT_TRUE(testsupport::setUpOffscreenDevice(*device, 40, 30));
    second->adoptDevice(std::move(device));
    second->setWindowSize(40, 30);
    ASSERT_TRUE(loadInto(*second, secondReporter,
                         "PhysicsTransform { children Shape { geometry Box { } } }\n"
                         "PhysicsTransform { fixed TRUE children Shape { geometry Sphere { } } }\n"));
    ASSERT_TRUE(second->frameRenderer().renderFrame(RECT{0, 0, 40, 30}, GPlayer::kFrameNoPresent));
    GPlayerPhysics* other = second->getPhysicManager();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->context(), record().context());
    EXPECT_EQ(other->context()->dynamicEntities().size(), 1u);
    EXPECT_EQ(other->context()->staticEntities().size(), 1u);
    // The first browser's counts are read after the second has built its bodies: a shared scene
    // would change them.
    EXPECT_EQ(context().dynamicEntities().size(), GPlayerPhysics::kDefaultMaxBodies);
    EXPECT_EQ(context().scene()->getNbActors(), GPlayerPhysics::kDefaultMaxBodies);
    // Holding exactly the maximum number of bodies is not an error.
    EXPECT_TRUE(reporter.errors().empty()) << reporter.all();
    // Locals are destroyed in reverse order, so secondReporter goes before the player's handle.
    // Shutting down here ends the browser while its reporter still exists.
    second->shutdown();
}

}  // namespace
