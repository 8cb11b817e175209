#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "geometry/GShellI.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "support/WorldPlayer.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvScene.h"

namespace {

// Every node class that makes memory in proportion to its fields, with fields that make about a megabyte
// at most: refused with one located message when the world has little room left, made when it has room.
struct BudgetCase {
    const char* name;
    // The world's first line (line 2 of the file, after the header).
    std::string world;
};

// count items, each the text item(i) and a space.
template <class Item>
std::string joined(int32_t count, Item item)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += item(std::to_string(i)) + " ";
    return text;
}

std::string zeros(int32_t count)
{
    return joined(count, [](const std::string&) { return std::string("0"); });
}

std::string onX(int32_t count)
{
    return joined(count, [](const std::string& i) { return i + " 0 0"; });
}

std::string gridFaces(int32_t side)
{
    std::string points;
    std::string faces;
    for (int32_t z = 0; z < side; ++z) {
        for (int32_t x = 0; x < side; ++x) {
            points += std::to_string(x) + " 0 " + std::to_string(z) + " ";
            if (x + 1 < side && z + 1 < side) {
                const int32_t k = z * side + x;
                faces += std::to_string(k) + " " + std::to_string(k + side) + " " + std::to_string(k + side + 1) +
                         " " + std::to_string(k + 1) + " -1 ";
            }
        }
    }
    return "coord Coordinate { point [ " + points + "] } coordIndex [ " + faces + "]";
}

const BudgetCase kBudgetCases[] = {
    {"IndexedFaceSet", "Shape { geometry DEF N IndexedFaceSet { " + gridFaces(60) + " } }"},
    {"ElevationGrid", "Shape { geometry DEF N ElevationGrid { xDimension 60 zDimension 60 height [ " +
                          zeros(3600) + "] } }"},
    {"Extrusion", "Shape { geometry DEF N Extrusion { spine [ " + joined(60, [](const std::string& i) { return "0 " + i + " 0"; }) +
                      "] crossSection [ " + joined(60, [](const std::string& i) { return i + " 0"; }) + "] } }"},
    {"PointSet", "Shape { geometry DEF N PointSet { coord Coordinate { point [ " + onX(10000) +
                     "] } } }"},
    {"LineSet", "Shape { geometry DEF N LineSet { vertexCount [ 10000 ] coord Coordinate { point [ " +
                    onX(10000) + "] } } }"},
    {"TriangleSet", "Shape { geometry DEF N TriangleSet { coord Coordinate { point [ " +
                        joined(3333, [](const std::string& i) { return i + " 0 0 " + i + " 1 0 " + i + " 0 1"; }) + "] } } }"},
    {"NurbsPatchSurface", "Shape { geometry DEF N NurbsPatchSurface { uDimension 4 vDimension 4 uOrder 4 vOrder 4 "
                          "uTessellation 100 vTessellation 100 controlPoint Coordinate { point [ " +
                          joined(16, [](const std::string& i) { return i + " " + i + " 0"; }) + "] } } }"},
    {"CompositeTexture3D", "Shape { appearance Appearance { texture DEF N CompositeTexture3D { pixelWidth 512 "
                           "pixelHeight 512 } } geometry Box { } }"},
    {"ProceduralTexture", "Shape { appearance Appearance { texture DEF N ProceduralTexture { pixelWidth 1024 "
                          "pixelHeight 1024 } } geometry Box { } }"},
    {"CompositeTexture3D", "GroupRenderToTexture { outputTexture DEF N CompositeTexture3D { pixelWidth 512 "
                           "pixelHeight 512 } children Shape { geometry Box { } } }"},
};

struct Budgeted : testsupport::WorldPlayer {
    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(32, 32));
        player->setReporter(&reporter);
    }
};

struct WorldBudget : Budgeted, ::testing::WithParamInterface<BudgetCase> {
    // Loads the world, drops what the load made of N and leaves headroom bytes beside what the world holds.
    void loadWithRoom(int64_t headroom)
    {
        ASSERT_TRUE(load(GetParam().world, L"budget.wrl"));
        if (auto* geometry = rtCast<GvGeometryNode>(named(L"N")))
            geometry->setShell(nullptr);
        const std::shared_ptr<GvMemoryBudget>& budget = player->getScene()->memoryBudget();
        budget->setLimit(budget->charged() + headroom);
    }
};

TEST_P(WorldBudget, RefusedWithOneLocatedMessageWithoutRoomAndMadeWithRoom)
{
    const std::string name = GetParam().name;
    loadWithRoom(16 << 10);
    ASSERT_TRUE(frames(3));
    const std::shared_ptr<GvMemoryBudget>& budget = player->getScene()->memoryBudget();
    EXPECT_LE(budget->charged(), budget->limit());
    const auto errors = reporter.texts(testsupport::Level::Error);
    ASSERT_EQ(errors.size(), 1u) << name;
    const std::wstring place = std::wstring(name.begin(), name.end()) + L" at line 2: ";
    EXPECT_EQ(errors[0].rfind(place, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(L"passes the world's memory limit of"), std::wstring::npos) << errors[0];

    reporter.clear();
    loadWithRoom(int64_t{256} << 20);
    const int64_t before = player->getScene()->memoryBudget()->charged();
    ASSERT_TRUE(frames(1));
    EXPECT_TRUE(reporter.texts(testsupport::Level::Error).empty()) << name;
    EXPECT_GT(player->getScene()->memoryBudget()->charged(), before) << name;
}

INSTANTIATE_TEST_SUITE_P(NodesThatMakeMemory, WorldBudget, ::testing::ValuesIn(kBudgetCases));

// A dropped shell gives its bytes back, and the shell built again takes as much.
TEST_F(Budgeted, ADroppedShellIsGivenBack)
{
    ASSERT_TRUE(load("DEF G Group { children Shape { geometry DEF N ElevationGrid { xDimension 30 zDimension 30 "
                     "height [ " + zeros(900) + "] } } }"));
    ASSERT_TRUE(frames(1));
    auto* grid = named<GvGeometryNode>(L"N");
    ASSERT_NE(grid, nullptr);
    const std::shared_ptr<GvMemoryBudget>& budget = player->getScene()->memoryBudget();
    const int64_t held = budget->charged();
    grid->setShell(nullptr);
    EXPECT_LT(budget->charged(), held);
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(budget->charged(), held);
}

// An indexed shell's vertex tuples (a corner each where every face has its own normal) are charged with its
// arrays.
TEST_F(Budgeted, AnIndexedShellsTuplesAreCharged)
{
    ASSERT_TRUE(load("Shape { geometry DEF N IndexedFaceSet { normalPerVertex FALSE " + gridFaces(30) + " } }"));
    ASSERT_TRUE(frames(1));
    auto* faces = named<GvGeometryNode>(L"N");
    ASSERT_NE(faces, nullptr);
    auto* shell = rtCast<GShellI>(faces->getShell());
    ASSERT_NE(shell, nullptr);
    ASSERT_GT(shell->tuples.getCount(), 0);
    const int64_t arrays = shell->GShell::storageBytes();
    const int64_t tuples = int64_t{shell->tuples.getCapacity()} * int64_t{sizeof(shell->tuples.data()[0])};
    const std::shared_ptr<GvMemoryBudget>& budget = player->getScene()->memoryBudget();
    const int64_t held = budget->charged();
    faces->setShell(nullptr);
    EXPECT_EQ(held - budget->charged(), arrays + tuples);
}

// A flat faceted grid of a million points shares one vertex per point: it is charged under the 112 bytes a
// point its build is admitted for (position, mapping, vertex, two triangles with their index list), not the
// 512 of a grid whose normals are grouped by creases, and draws.
TEST_F(Budgeted, AFlatFacetedGridIsChargedForOneVertexAPoint)
{
    constexpr int32_t kSide = 1000;
    ASSERT_TRUE(load("Shape { geometry DEF N ElevationGrid { xDimension 1000 zDimension 1000 height [ " +
                     zeros(kSide * kSide) + "] } }"));
    ASSERT_TRUE(frames(1));
    auto* grid = named<GvGeometryNode>(L"N");
    ASSERT_NE(grid, nullptr);
    auto* shell = rtCast<GShellI>(grid->getShell());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->tuples.getCount(), kSide * kSide);
    EXPECT_EQ(shell->parts, nullptr);
    const std::shared_ptr<GvMemoryBudget>& budget = player->getScene()->memoryBudget();
    const int64_t held = budget->charged();
    grid->setShell(nullptr);
    const int64_t perPoint = (held - budget->charged()) / (int64_t{kSide} * kSide);
    EXPECT_GT(perPoint, 0);
    EXPECT_LE(perPoint, 112);
}

}  // namespace
