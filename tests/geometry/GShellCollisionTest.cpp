#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/GMesh.h"
#include "geometry/GShell.h"
#include "geometry/GShellCollision.h"
#include "geometry/opcode/RayCollider.h"
#include "ShellTestSupport.h"
#include "traversal/GVertexBuffer.h"

using shelltest::Held;
using shelltest::HeldShell;
using shelltest::makeShell;

namespace {

// A buffer laid out as a Direct3D 9 one: interleaved position, optional normal and A8R8G8B8 colour.
class TestDX9Buffer : public GVertexBuffer {
public:
    TestDX9Buffer(uint32_t format, int32_t vertexCount, bool twoSided)
        : format_(format), vertexCount_(vertexCount), twoSided_(twoSided)
    {
        heapOwned = true;
        stride_ = 12 + ((format & kFormatNormal) != 0 ? 12 : 0) + ((format & kFormatDiffuse) != 0 ? 4 : 0) + 8;
        vertexBytes_.assign(size_t(vertexCount) * size_t(stride_), 0);
    }

    void setVertex(int32_t i, Point3<float> p, Point3<float> n = {}, uint32_t argb = 0)
    {
        unsigned char* at = vertexBytes_.data() + size_t(i) * size_t(stride_);
        std::memcpy(at, &p, 12);
        size_t offset = 12;
        if ((format_ & kFormatNormal) != 0) {
            std::memcpy(at + offset, &n, 12);
            offset += 12;
        }
        if ((format_ & kFormatDiffuse) != 0)
            std::memcpy(at + offset, &argb, 4);
    }
    // Stored 16- or 32-bit by the vertex count, as the device does.
    void setIndexes(const std::vector<uint32_t>& indexes)
    {
        indexCount_ = static_cast<int32_t>(indexes.size());
        indexBytes_.clear();
        for (uint32_t i : indexes) {
            unsigned char b[4];
            const size_t size = vertexCount_ > 65535 ? 4 : 2;
            if (size == 4)
                std::memcpy(b, &i, 4);
            else {
                const uint16_t s = static_cast<uint16_t>(i);
                std::memcpy(b, &s, 2);
            }
            indexBytes_.insert(indexBytes_.end(), b, b + size);
        }
    }

    bool isValid() const override { return true; }
    bool isDX9Buffer() const override { return true; }
    int32_t lockVertexBuffer(uint32_t flags, const void** data) override
    {
        return lock(flags, vertexBytes_, data);
    }
    void unlockVertexBuffer() override { --locks; }
    int32_t lockIndexBuffer(uint32_t flags, const void** data) override { return lock(flags, indexBytes_, data); }
    void unlockIndexBuffer() override { --locks; }
    int32_t bufferVertexCount() const override { return vertexCount_; }
    int32_t bufferIndexCount() const override { return indexCount_; }
    int32_t stride() const override { return stride_; }
    uint32_t vertexFormat() const override { return format_; }
    bool isTwoSided() const override { return twoSided_; }

    int32_t lockError = 0;
    int32_t locks = 0;

private:
    int32_t lock(uint32_t flags, std::vector<unsigned char>& bytes, const void** data)
    {
        EXPECT_EQ(flags, kLockReadOnly);
        if (lockError < 0)
            return lockError;
        ++locks;
        *data = bytes.data();
        return 0;
    }

    uint32_t format_;
    int32_t vertexCount_;
    bool twoSided_;
    int32_t stride_ = 0;
    int32_t indexCount_ = 0;
    std::vector<unsigned char> vertexBytes_;
    std::vector<unsigned char> indexBytes_;
};

TestDX9Buffer* attachBuffer(GShell& shell, uint32_t format, int32_t vertexCount, bool twoSided)
{
    auto* buffer = new TestDX9Buffer(format, vertexCount, twoSided);
    refAssign(shell.deviceBuffer, buffer);
    return buffer;
}

// A strip of triangle pairs along x, as a two-sided buffer holds it: vertices and triangles twice.
void fillTwoSidedStrip(TestDX9Buffer& buffer, int32_t vertexCount, int32_t triangleCount)
{
    const int32_t half = vertexCount / 2;
    for (int32_t i = 0; i < half; ++i) {
        const Point3<float> p{static_cast<float>(i / 2), static_cast<float>(i % 2), 0.0f};
        buffer.setVertex(i, p);
        buffer.setVertex(i + half, p);
    }
    std::vector<uint32_t> indexes;
    for (int32_t t = 0; t < triangleCount; ++t)
        indexes.insert(indexes.end(), {uint32_t(t), uint32_t(t + 1), uint32_t(t + 2)});
    for (int32_t t = 0; t < triangleCount; ++t)
        indexes.insert(indexes.end(), {uint32_t(t + half), uint32_t(t + 2 + half), uint32_t(t + 1 + half)});
    buffer.setIndexes(indexes);
}

HeldShell unitCube()
{
    return makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                     {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, 4, 2, 3, 7, 6, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5});
}

}  // namespace

TEST(GShellCollisionTest, TwoSidedBufferGivesFirstHalfOfTriangles)
{
    // 16-bit and 32-bit indexes (above 65535 vertices).
    for (int32_t vertexCount : {2 * 102, 2 * 35000}) {
        SCOPED_TRACE(vertexCount);
        HeldShell shell;
        TestDX9Buffer* buffer = attachBuffer(*shell, 0, vertexCount, true);
        fillTwoSidedStrip(*buffer, vertexCount, 100);
        EXPECT_EQ(shell->buildCollisionModel(), 1);
        ASSERT_TRUE(shell->collisionModel);
        EXPECT_EQ(shell->collisionModel->model.triangleCount(), 100u);
        EXPECT_EQ(shell->collisionMesh->vertexCount, uint32_t(vertexCount / 2));
        EXPECT_EQ(shell->collisionTriangles[0], 100);
        EXPECT_EQ(shell->collisionTriangles[1 + 3 * 99 + 2], 101);
        EXPECT_EQ(buffer->locks, 0);
        EXPECT_EQ(shell->pending & GShell::kPendingCollision, 0u);

        Opcode::RayCollider ray;
        ray.setClosestHit(true);
        ASSERT_TRUE(ray.collide(Point3<float>{10.25f, 0.5f, 5.0f}, Point3<float>{0, 0, -1},
                                shell->collisionModel->model));
        ASSERT_EQ(ray.faces().size(), 1u);
        EXPECT_FLOAT_EQ(ray.faces()[0].distance, 5.0f);
    }
}

TEST(GShellCollisionTest, FailedLockLeavesModelAndTellsError)
{
    HeldShell shell;
    TestDX9Buffer* buffer = attachBuffer(*shell, 0, 8, true);
    fillTwoSidedStrip(*buffer, 8, 2);
    ASSERT_EQ(shell->buildCollisionModelFromBuffer(), 1);
    buffer->lockError = -7;
    EXPECT_EQ(shell->buildCollisionModelFromBuffer(), -7);
    EXPECT_EQ(shell->collisionModel->model.triangleCount(), 2u);
    EXPECT_EQ(shell->collisionTriangles[0], 2);

    BBox box;
    box.setToPoint({5, 5, 5});
    EXPECT_EQ(shell->computeBufferBBox(box), -7);
    EXPECT_EQ(box.minimum.x, 5.0f);
    GBufferHit hit;
    hit.normal = {9, 9, 9};
    EXPECT_EQ(shell->interpolateBufferHit(hit, 0), -7);
    EXPECT_EQ(hit.normal.x, 9.0f);
}

TEST(GShellCollisionTest, NoFacesAndNoBufferGivesNoModel)
{
    HeldShell shell;
    EXPECT_EQ(shell->buildCollisionModel(), 0);
    EXPECT_FALSE(shell->collisionModel);
    // An out-of-range buffer index is refused, not read.
    TestDX9Buffer* buffer = attachBuffer(*shell, 0, 3, false);
    buffer->setIndexes({0, 1, 7});
    EXPECT_EQ(shell->buildCollisionModelFromBuffer(), 0);
    EXPECT_TRUE(shell->collisionModel->model.empty());
}

TEST(GShellCollisionTest, CubeModelAnswersRayHitsWithBarycentrics)
{
    HeldShell shell = unitCube();
    ASSERT_EQ(shell->buildCollisionModel(), 1);
    const Opcode::Model& model = shell->collisionModel->model;
    EXPECT_EQ(model.triangleCount(), 12u);
    EXPECT_EQ(shell->collisionMesh->positions, shell->vertices.data());

    struct Case {
        Point3<float> origin, direction, point;
        float distance;
    };
    const Case cases[] = {
        {{0.25f, 0.75f, 3.0f}, {0, 0, -1}, {0.25f, 0.75f, 1.0f}, 2.0f},
        {{-2.0f, 0.5f, 0.3f}, {1, 0, 0}, {0.0f, 0.5f, 0.3f}, 2.0f},
        {{0.6f, -0.5f, 0.4f}, {0, 1, 0}, {0.6f, 0.0f, 0.4f}, 0.5f},
    };
    Opcode::RayCollider ray;
    ray.setClosestHit(true);
    for (const Case& c : cases) {
        ASSERT_TRUE(ray.collide(c.origin, c.direction, model));
        ASSERT_EQ(ray.faces().size(), 1u);
        const Opcode::CollisionFace& face = ray.faces()[0];
        EXPECT_NEAR(face.distance, c.distance, 1e-6f);
        Point3<float> p0, p1, p2;
        model.vertices(face.faceId, p0, p1, p2);
        const float w = 1.0f - face.u - face.v;
        EXPECT_NEAR(w * p0.x + face.u * p1.x + face.v * p2.x, c.point.x, 1e-6f);
        EXPECT_NEAR(w * p0.y + face.u * p1.y + face.v * p2.y, c.point.y, 1e-6f);
        EXPECT_NEAR(w * p0.z + face.u * p1.z + face.v * p2.z, c.point.z, 1e-6f);
    }
    ray.setClosestHit(false);  // top and bottom, off the quads' diagonals
    ASSERT_TRUE(ray.collide(Point3<float>{0.3f, 0.6f, 3.0f}, Point3<float>{0, 0, -1}, model));
    EXPECT_EQ(ray.faces().size(), 2u);
}

TEST(GShellCollisionTest, MeshModelCoversItsGridCells)
{
    std::vector<Point3<float>> points;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c)
            points.push_back({float(c), 0.0f, float(r)});
    Held<GMesh> mesh(4, 3, points.data());
    ASSERT_EQ(mesh->buildCollisionModel(), 1);
    EXPECT_FALSE(mesh->faces.isEmpty());
    EXPECT_EQ(mesh->collisionModel->model.triangleCount(), 2u * 6u);
    Opcode::RayCollider ray;
    for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            ASSERT_TRUE(ray.collide(Point3<float>{c + 0.3f, 4.0f, r + 0.6f}, Point3<float>{0, -1, 0},
                                    mesh->collisionModel->model));
            EXPECT_EQ(ray.faces().size(), 1u) << r << " " << c;
        }
    }
}

TEST(GShellCollisionTest, BufferBBoxOverAllVertices)
{
    HeldShell shell;
    BBox box;
    box.setToPoint({5, 5, 5});
    EXPECT_EQ(shell->computeBufferBBox(box), 0);  // no buffer: untouched
    EXPECT_EQ(box.maximum.x, 5.0f);

    refAssign(shell->deviceBuffer, GVertexBuffer::create());  // never valid: untouched
    EXPECT_EQ(shell->computeBufferBBox(box), 0);
    EXPECT_EQ(box.maximum.x, 5.0f);

    TestDX9Buffer* buffer = attachBuffer(*shell, GVertexBuffer::kFormatNormal, 3, false);
    buffer->setVertex(0, {-1, 2, 3}, {7, 7, 7});
    buffer->setVertex(1, {4, -5, 6}, {7, 7, 7});
    buffer->setVertex(2, {0, 0, -9}, {7, 7, 7});
    EXPECT_EQ(shell->computeBufferBBox(box), 0);
    EXPECT_EQ(box.minimum.x, -1.0f);
    EXPECT_EQ(box.minimum.y, -5.0f);
    EXPECT_EQ(box.minimum.z, -9.0f);
    EXPECT_EQ(box.maximum.x, 4.0f);
    EXPECT_EQ(box.maximum.y, 2.0f);
    EXPECT_EQ(box.maximum.z, 6.0f);
    EXPECT_EQ(buffer->locks, 0);
}

TEST(GShellCollisionTest, BufferHitInterpolatesNormalAndColour)
{
    HeldShell shell;
    shell->setTexCoordSetCount(2);
    TestDX9Buffer* buffer =
        attachBuffer(*shell, GVertexBuffer::kFormatNormal | GVertexBuffer::kFormatDiffuse, 4, false);
    buffer->setVertex(0, {0, 0, 0}, {0.1f, 0.2f, 0.3f}, 0xFF336699u);
    buffer->setVertex(1, {1, 0, 0}, {1, 0, 0}, 0xFFFF0000u);
    buffer->setVertex(2, {0, 1, 0}, {0, 1, 0}, 0xFF0000FFu);
    buffer->setVertex(3, {1, 1, 0}, {0, 0, 1}, 0xFF00FF00u);
    buffer->setIndexes({0, 1, 2, 1, 3, 2});

    GBufferHit hit;  // u = v = 0: the first vertex exactly
    ASSERT_EQ(shell->interpolateBufferHit(hit, 0), 0);
    EXPECT_EQ(hit.normal.x, 0.1f);
    EXPECT_EQ(hit.normal.z, 0.3f);
    EXPECT_EQ(hit.colour.x, 0x33 / 255.0f);
    EXPECT_EQ(hit.colour.y, 0x66 / 255.0f);
    EXPECT_EQ(hit.colour.z, 0x99 / 255.0f);
    EXPECT_EQ(hit.texCoordSetCount, 2u);

    hit.u = 0.5f;
    hit.v = 0.25f;  // second triangle: corners 1, 3, 2
    ASSERT_EQ(shell->interpolateBufferHit(hit, 1), 0);
    EXPECT_FLOAT_EQ(hit.normal.x, 0.25f);
    EXPECT_FLOAT_EQ(hit.normal.y, 0.25f);
    EXPECT_FLOAT_EQ(hit.normal.z, 0.5f);  // not renormalised
    EXPECT_FLOAT_EQ(hit.colour.x, 0.25f);
    EXPECT_FLOAT_EQ(hit.colour.y, 0.5f);
    EXPECT_FLOAT_EQ(hit.colour.z, 0.25f);
    EXPECT_EQ(shell->interpolateBufferHit(hit, 2), -1);  // past the indexes
    EXPECT_EQ(buffer->locks, 0);

    // Without a colour in the format the hit has none.
    TestDX9Buffer* plain = attachBuffer(*shell, 0, 3, false);
    plain->setIndexes({0, 1, 2});
    ASSERT_EQ(shell->interpolateBufferHit(hit, 0), 0);
    EXPECT_EQ(hit.colour.x, -1.0f);
    EXPECT_FLOAT_EQ(hit.normal.z, 0.5f);
}

TEST(GShellCollisionTest, TwoSidedIndexListOfUploadedShellCountsOnce)
{
    // The back end left a two-sided index list behind; its second half indexes the copied vertices.
    HeldShell shell = unitCube();
    ASSERT_NE(shell->buildIndexList(kPrimitiveTriangleList, true), nullptr);
    ASSERT_EQ(shell->indexCount, 72);
    attachBuffer(*shell, 0, 16, true);
    shell->pending |= GShell::kPendingCollision;
    ASSERT_EQ(shell->buildCollisionModel(), 1);
    EXPECT_EQ(shell->collisionModel->model.triangleCount(), 12u);
    EXPECT_EQ(shell->pending & GShell::kPendingCollision, 0u);

    // A line list is replaced by the one-sided triangle list.
    shell->buildIndexList(kPrimitiveLineList, false);
    ASSERT_EQ(shell->buildCollisionModel(), 1);
    EXPECT_EQ(shell->collisionModel->model.triangleCount(), 12u);
    EXPECT_EQ(shell->indexCount, 36);
}
