#include "geometry/opcode/Model.h"
#include "geometry/opcode/RayCollider.h"
#include "geometry/opcode/TreeCollider.h"
#include "geometry/opcode/TriangleTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using P3 = Point3<float>;

// The unit cube [0, 1]^3 with counter-clockwise outward triangles.
struct CubeMesh {
    std::vector<P3> positions{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::vector<uint32_t> triangles{0, 2, 1, 0, 3, 2,  4, 5, 6, 4, 6, 7,  0, 1, 5, 0, 5, 4,
                                    3, 7, 6, 3, 6, 2,  0, 4, 7, 0, 7, 3,  1, 2, 6, 1, 6, 5};
    Opcode::Model model;

    CubeMesh() { EXPECT_TRUE(model.build(triangles.data(), 12, positions.data(), 8)); }
};

P3 hitPoint(const Opcode::Model& m, const Opcode::CollisionFace& f)
{
    P3 p0, p1, p2;
    m.vertices(f.faceId, p0, p1, p2);
    return p0 * (1.0f - f.u - f.v) + p1 * f.u + p2 * f.v;
}

std::vector<float> distances(const Opcode::RayCollider& rc)
{
    std::vector<float> d;
    for (const auto& f : rc.faces())
        d.push_back(f.distance);
    std::sort(d.begin(), d.end());
    return d;
}

}  // namespace

TEST(OpcodeRay, CubeHitsAtExactDistanceWithMatchingBarycentrics)
{
    CubeMesh cube;
    Opcode::RayCollider rc;
    ASSERT_TRUE(rc.collide(P3{0.3f, 0.6f, -2.0f}, P3{0, 0, 1}, cube.model));
    EXPECT_EQ(distances(rc), (std::vector<float>{2.0f, 3.0f}));
    for (const auto& f : rc.faces()) {
        const P3 p = hitPoint(cube.model, f);
        EXPECT_NEAR(p.x, 0.3f, 1e-6f);
        EXPECT_NEAR(p.y, 0.6f, 1e-6f);
        EXPECT_NEAR(p.z, f.distance - 2.0f, 1e-6f);
    }
}

TEST(OpcodeRay, SwitchesSelectHits)
{
    CubeMesh cube;
    Matrix world;
    world.initTranslation({0, 0, 5});
    Matrix scaled;
    scaled.scale({2, 2, 2});
    struct Case {
        const char* name;
        bool cull, closest;
        float maxDistance;
        const Matrix* world;
        std::vector<float> expected;  // sorted distances
    };
    const Case cases[] = {
        {"all", false, false, 1e7f, nullptr, {2.0f, 3.0f}},
        {"culled", true, false, 1e7f, nullptr, {2.0f}},
        {"closest", false, true, 1e7f, nullptr, {2.0f}},
        {"max distance", false, false, 2.5f, nullptr, {2.0f}},
        {"max distance short", false, false, 1.5f, nullptr, {}},
        {"placed", false, false, 1e7f, &world, {7.0f, 8.0f}},
        {"placed culled", true, false, 1e7f, &world, {7.0f}},
        {"scaled keeps world distances", false, false, 1e7f, &scaled, {2.0f, 4.0f}},
        {"scaled max distance", false, false, 3.0f, &scaled, {2.0f}},
    };
    Opcode::RayCollider rc;
    for (const auto& c : cases) {
        rc.setCulling(c.cull);
        rc.setClosestHit(c.closest);
        rc.setMaxDistance(c.maxDistance);
        ASSERT_TRUE(rc.collide(P3{0.3f, 0.6f, -2.0f}, P3{0, 0, 1}, cube.model, c.world)) << c.name;
        EXPECT_EQ(distances(rc), c.expected) << c.name;
    }
    rc.setCulling(false);
    rc.setClosestHit(false);
    rc.setMaxDistance(1e7f);
    rc.setFirstContact(true);
    ASSERT_TRUE(rc.collide(P3{0.3f, 0.6f, -2.0f}, P3{0, 0, 1}, cube.model));
    EXPECT_EQ(rc.faces().size(), 1u);
}

TEST(OpcodeModel, RejectsIndexesOutsideThePositions)
{
    const P3 pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t bad[3] = {0, 1, 3};
    Opcode::Model m;
    EXPECT_FALSE(m.build(bad, 1, pos, 3));
    EXPECT_TRUE(m.empty());
    Opcode::RayCollider rc;
    EXPECT_FALSE(rc.collide(P3{0.1f, 0.1f, -1}, P3{0, 0, 1}, m));
}

TEST(OpcodeModel, RefitFollowsTheCallersVertices)
{
    CubeMesh cube;
    Opcode::RayCollider rc;
    const P3 origin{10.3f, 0.6f, -2.0f};
    ASSERT_TRUE(rc.collide(origin, P3{0, 0, 1}, cube.model));
    EXPECT_TRUE(rc.faces().empty());
    for (auto& p : cube.positions)
        p.x += 10.0f;
    cube.model.refit();
    ASSERT_TRUE(rc.collide(origin, P3{0, 0, 1}, cube.model));
    EXPECT_EQ(distances(rc), (std::vector<float>{2.0f, 3.0f}));
}

TEST(OpcodeTree, BoxesOverlappingInACornerTouchOnlyThere)
{
    CubeMesh a, b;
    Matrix wa, wb;
    wa.initTranslation({2, 0, 0});
    wb.initTranslation({2.5f, 0.5f, 0.5f});
    Opcode::TreeCollider tc;
    ASSERT_TRUE(tc.collide(a.model, &wa, b.model, &wb));
    std::set<std::pair<uint32_t, uint32_t>> found;
    for (const auto& p : tc.pairs())
        found.insert({p.id0, p.id1});
    // The far faces of the first box (x, y, z = 1: triangles 2, 3, 6, 7, 10, 11) meet the near faces of the
    // second (x, y, z = 0: triangles 0, 1, 4, 5, 8, 9) and nothing else does.
    const std::set<uint32_t> farA{2, 3, 6, 7, 10, 11}, nearB{0, 1, 4, 5, 8, 9};
    ASSERT_FALSE(found.empty());
    for (const auto& [i, j] : found) {
        EXPECT_TRUE(farA.count(i)) << i;
        EXPECT_TRUE(nearB.count(j)) << j;
    }
    EXPECT_EQ(found.size(), tc.pairs().size());
    for (uint32_t i : farA)
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](auto& p) { return p.first == i; })) << i;

    tc.setFlags(Opcode::TreeCollider::kFirstContact);
    ASSERT_TRUE(tc.collide(a.model, &wa, b.model, &wb));
    ASSERT_EQ(tc.pairs().size(), 1u);
    EXPECT_TRUE(found.count({tc.pairs()[0].id0, tc.pairs()[0].id1}));

    Matrix apart;
    apart.initTranslation({4, 0, 0});
    tc.setFlags(0);
    ASSERT_TRUE(tc.collide(a.model, &wa, b.model, &apart));
    EXPECT_TRUE(tc.pairs().empty());
}

// Random triangle soups: the trees must give exactly the answers of testing every triangle.
TEST(OpcodeSoup, TreesAgreeWithBruteForce)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> where(0.0f, 10.0f), offset(-1.0f, 1.0f);
    auto soup = [&](int n, std::vector<P3>& pos, std::vector<uint32_t>& tri) {
        for (int i = 0; i < n; ++i) {
            const P3 c{where(rng), where(rng), where(rng)};
            for (int k = 0; k < 3; ++k) {
                tri.push_back(uint32_t(pos.size()));
                pos.push_back(c + P3{offset(rng), offset(rng), offset(rng)});
            }
        }
    };
    std::vector<P3> posA, posB;
    std::vector<uint32_t> triA, triB;
    soup(400, posA, triA);
    soup(300, posB, triB);
    Opcode::Model a, b;
    ASSERT_TRUE(a.build(triA.data(), 400, posA.data(), uint32_t(posA.size())));
    ASSERT_TRUE(b.build(triB.data(), 300, posB.data(), uint32_t(posB.size())));

    Opcode::RayCollider rc;
    size_t total = 0;
    for (int r = 0; r < 300; ++r) {
        const P3 o{where(rng), where(rng), where(rng)};
        const P3 d = P3{offset(rng), offset(rng), offset(rng)}.normalized();
        const bool cull = (r & 1) != 0;
        rc.setCulling(cull);
        ASSERT_TRUE(rc.collide(o, d, a));
        std::set<uint32_t> got, want;
        for (const auto& f : rc.faces())
            got.insert(f.faceId);
        float nearest = 1e30f;
        for (uint32_t t = 0; t < 400; ++t) {
            P3 p0, p1, p2;
            a.vertices(t, p0, p1, p2);
            float dt, u, v;
            if (Opcode::rayTriangle(o, d, p0, p1, p2, cull, dt, u, v)) {
                want.insert(t);
                nearest = std::min(nearest, dt);
            }
        }
        EXPECT_EQ(got, want) << "ray " << r;
        rc.setClosestHit(true);
        ASSERT_TRUE(rc.collide(o, d, a));
        rc.setClosestHit(false);
        ASSERT_EQ(rc.faces().size(), want.empty() ? 0u : 1u) << "ray " << r;
        if (!want.empty()) {
            EXPECT_EQ(rc.faces()[0].distance, nearest) << "ray " << r;
        }
        total += want.size();
    }
    EXPECT_GT(total, 50u);

    Matrix wa, wb, inv;
    wa.initTranslation({1, -2, 0.5f});
    wb.setEuler(0.3f, 0.7f, -0.2f);
    wb.setTranslation({0.5f, -1.0f, 1.0f});
    Opcode::TreeCollider tc;
    ASSERT_TRUE(tc.collide(a, &wa, b, &wb));
    std::set<std::pair<uint32_t, uint32_t>> got, want;
    for (const auto& p : tc.pairs())
        got.insert({p.id0, p.id1});
    Matrix toA = wb;
    ASSERT_TRUE(inv.setInverse(wa));
    toA.postMultiply(inv);
    for (uint32_t i = 0; i < 400; ++i) {
        P3 ta[3];
        a.vertices(i, ta[0], ta[1], ta[2]);
        for (uint32_t j = 0; j < 300; ++j) {
            P3 tb[3];
            b.vertices(j, tb[0], tb[1], tb[2]);
            for (auto& p : tb)
                toA.transformPoint(p, p);
            if (Opcode::trianglesTouch(ta, tb))
                want.insert({i, j});
        }
    }
    EXPECT_EQ(got, want);
    EXPECT_GT(want.size(), 20u);
    EXPECT_EQ(got.size(), tc.pairs().size());
}

// A stop request ends the build and both colliders early, with no answers: 5000 copies of one triangle put
// every node of the tree on the ray and in touch with the other model.
TEST(OpcodeStop, ASetStopRequestEndsBuildAndQueries)
{
    constexpr uint32_t kTriangles = 5000;
    const P3 pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<uint32_t> stacked;
    for (uint32_t t = 0; t < kTriangles; ++t)
        stacked.insert(stacked.end(), {0, 1, 2});
    std::atomic<bool> stop{true};
    Opcode::Model m;
    EXPECT_FALSE(m.build(stacked.data(), kTriangles, pos, 3, &stop));
    EXPECT_TRUE(m.empty());

    ASSERT_TRUE(m.build(stacked.data(), kTriangles, pos, 3));
    Opcode::RayCollider rc;
    ASSERT_TRUE(rc.collide(P3{0.2f, 0.2f, -1}, P3{0, 0, 1}, m));
    EXPECT_EQ(rc.faces().size(), kTriangles);
    rc.setStopRequest(&stop);
    EXPECT_FALSE(rc.collide(P3{0.2f, 0.2f, -1}, P3{0, 0, 1}, m));
    EXPECT_TRUE(rc.faces().empty());

    // Every pair touches: only the first is looked for without the request.
    Opcode::TreeCollider tc;
    tc.setFlags(Opcode::TreeCollider::kFirstContact);
    ASSERT_TRUE(tc.collide(m, nullptr, m, nullptr));
    EXPECT_TRUE(tc.contactFound());
    tc.setFlags(0);
    tc.setStopRequest(&stop);
    EXPECT_FALSE(tc.collide(m, nullptr, m, nullptr));
    EXPECT_FALSE(tc.contactFound());
}
