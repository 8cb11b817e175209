/*
 * Builds the triangle mesh and tree model used to collide with a shell, and answers box and hit
 * queries straight from its device vertex buffer. A shell with faces is built from its own index
 * list and vertices; one without is built from positions and indices read out of the buffer. Both
 * routes fill the same collisionTriangles, collisionMesh and collisionModel, the mesh pointing
 * into storage the shell holds. Buffer reads first pass one usability check, then lock, copy or
 * accumulate, and unlock. A negative result means failure.
 */
#include "geometry/GShellCollision.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/GStopCheck.h"
#include "geometry/GMesh.h"
#include "geometry/GShell.h"
#include "traversal/GVertexBuffer.h"

namespace {

// Count in front, then the triples.
std::unique_ptr<int32_t[]> allocateTriangles(uint32_t triangleCount)
{
    // The slot in front holds the count, so two triangles take 1 + 2 * 3 = 7 integers. Widening to
    // size_t before multiplying keeps a large count from wrapping at 32 bits.
    auto triangles = std::make_unique<int32_t[]>(1 + size_t(triangleCount) * 3);
    triangles[0] = static_cast<int32_t>(triangleCount);
    return triangles;
}

const uint32_t* triplesOf(const std::unique_ptr<int32_t[]>& triangles)
{
    // Signed and unsigned forms of one type may alias.
    return reinterpret_cast<const uint32_t*>(triangles.get() + 1);
}

Point3<float> readPoint(const unsigned char* at)
{
    // Copying bytes avoids reading floats through a pointer that the stride may leave misaligned.
    Point3<float> p;
    std::memcpy(&p.x, at, sizeof(float));
    std::memcpy(&p.y, at + 4, sizeof(float));
    std::memcpy(&p.z, at + 8, sizeof(float));
    return p;
}

// The bytes a vertex of this format needs: position, then normal, then diffuse colour.
int32_t minimumStride(uint32_t format)
{
    // With both normal and colour the least stride is 12 + 12 + 4 = 28 bytes.
    int32_t size = 12;
    if ((format & GVertexBuffer::kFormatNormal) != 0)
        size += 12;
    if ((format & GVertexBuffer::kFormatDiffuse) != 0)
        size += 4;
    return size;
}

// The stride test is what lets later code read position, normal and colour at fixed offsets
// without running past a vertex.
bool usableBuffer(const GVertexBuffer* buffer)
{
    return buffer != nullptr && buffer->isValid() && buffer->isDX9Buffer() && buffer->bufferVertexCount() >= 0 &&
           buffer->bufferIndexCount() >= 0 && buffer->stride() >= minimumStride(buffer->vertexFormat());
}

// The caller must pass the width the buffer was written with; here it is taken as 32-bit once
// there are more than 65535 vertices.
uint32_t readIndex(const void* data, bool wide, size_t i)
{
    if (wide)
        return static_cast<const uint32_t*>(data)[i];
    return static_cast<const uint16_t*>(data)[i];
}

}  // namespace

int32_t GShell::buildCollisionModel(const std::atomic<bool>* stop)
{
    if (faces.isEmpty()) {
        const int32_t result = buildCollisionModelFromBuffer();
        pending &= ~kPendingCollision;
        return result;
    }
    if (!collisionModel)
        collisionModel = std::make_unique<GCollisionModel>();
    if (!collisionMesh)
        collisionMesh = std::make_unique<GCollisionMesh>();
    // A list rebuilt here is counted at three indices per triangle even when the device buffer is
    // two-sided; only a list that was already there is halved.
    bool rebuilt = false;
    if (primitiveKind != kPrimitiveTriangleList || indexCount <= 0 || indices.isEmpty()) {
        buildIndexList(kPrimitiveTriangleList, false);
        rebuilt = true;
    }
    collisionTriangles.reset();
    const bool twoSidedBuffer =
        !rebuilt && deviceBuffer != nullptr && deviceBuffer->isValid() && deviceBuffer->isTwoSided();
    // The smaller of the stated and the stored count bounds the copy below, and a negative count
    // becomes zero. With 36 usable indices this gives 12 triangles, or 36 / 6 = 6 when two-sided,
    // taken from the front of the list.
    const int32_t available = std::min(indexCount, indices.getCount());
    const uint32_t triangleCount = static_cast<uint32_t>(std::max(0, available) / (twoSidedBuffer ? 6 : 3));
    collisionTriangles = allocateTriangles(triangleCount);
    std::copy_n(indices.data(), size_t(triangleCount) * 3, collisionTriangles.get() + 1);

    GCollisionMesh& mesh = *collisionMesh;
    mesh.bufferPositions.clear();
    mesh.triangleCount = triangleCount;
    mesh.vertexCount = static_cast<uint32_t>(vertices.getCount());
    mesh.triangles = triplesOf(collisionTriangles);
    // Positions are not copied: the mesh points at the shell's own vertices, so it must be set
    // again if that array moves.
    mesh.positions = vertices.data();
    const bool built =
        collisionModel->model.build(mesh.triangles, mesh.triangleCount, mesh.positions, mesh.vertexCount, stop);
    // A stopped build is done again when asked for next.
    if (stopRequested(stop))
        pending |= kPendingCollision;
    else
        pending &= ~kPendingCollision;
    return built ? 1 : 0;
}

// Faces are made first because the shell's build turns to the device buffer when it finds none.
int32_t GMesh::buildCollisionModel(const std::atomic<bool>* stop)
{
    if (faces.isEmpty())
        buildFaces();
    return GShell::buildCollisionModel(stop);
}

// Returns 1 when the model was built, 0 when the buffer can't be used or the build fails, and a
// negative value when a lock fails.
int32_t GShell::buildCollisionModelFromBuffer()
{
    GVertexBuffer* buffer = deviceBuffer;
    if (!usableBuffer(buffer))
        return 0;
    const bool twoSided = buffer->isTwoSided();
    const int32_t bufferVertices = buffer->bufferVertexCount();
    const bool wide = bufferVertices > 65535;
    const uint32_t triangleCount = static_cast<uint32_t>(buffer->bufferIndexCount() / (twoSided ? 6 : 3));

    // Both buffers are read before anything is replaced, so a failed lock leaves the model as it was.
    const void* data = nullptr;
    int32_t result = buffer->lockIndexBuffer(GVertexBuffer::kLockReadOnly, &data);
    if (result < 0 || data == nullptr)
        return result < 0 ? result : -1;
    auto triangles = allocateTriangles(triangleCount);
    for (size_t i = 0; i < size_t(triangleCount) * 3; ++i)
        triangles[1 + i] = static_cast<int32_t>(readIndex(data, wide, i));
    // The indices are already copied, so this lock can end before data is reused for the vertices.
    buffer->unlockIndexBuffer();

    result = buffer->lockVertexBuffer(GVertexBuffer::kLockReadOnly, &data);
    if (result < 0 || data == nullptr)
        return result < 0 ? result : -1;
    // A two-sided buffer gives only its first half of vertices, matching the halved triangle
    // count: 48 vertices yield 24 positions.
    const size_t count = static_cast<size_t>(twoSided ? bufferVertices / 2 : bufferVertices);
    const size_t stride = static_cast<size_t>(buffer->stride());
    std::vector<Point3<float>> positions(count);
    for (size_t i = 0; i < count; ++i)
        positions[i] = readPoint(static_cast<const unsigned char*>(data) + i * stride);
    buffer->unlockVertexBuffer();

    if (!collisionModel)
        collisionModel = std::make_unique<GCollisionModel>();
    if (!collisionMesh)
        collisionMesh = std::make_unique<GCollisionMesh>();
    GCollisionMesh& mesh = *collisionMesh;
    collisionTriangles = std::move(triangles);
    mesh.bufferPositions = std::move(positions);
    mesh.triangleCount = triangleCount;
    mesh.vertexCount = static_cast<uint32_t>(count);
    // Both pointers are taken after the moves, from the members that now own the storage; the
    // local triangles is null by this point.
    mesh.triangles = triplesOf(collisionTriangles);
    mesh.positions = mesh.bufferPositions.data();
    return collisionModel->model.build(mesh.triangles, mesh.triangleCount, mesh.positions, mesh.vertexCount) ? 1 : 0;
}

// An absent or invalid buffer leaves out untouched and an unusable one empties it, both returning
// 0. A failed lock returns a negative value and also leaves out alone.
int32_t GShell::computeBufferBBox(BBox& out)
{
    GVertexBuffer* buffer = deviceBuffer;
    if (buffer == nullptr || !buffer->isValid())
        return 0;
    if (!usableBuffer(buffer)) {
        out.setEmpty();
        return 0;
    }
    const void* data = nullptr;
    const int32_t result = buffer->lockVertexBuffer(GVertexBuffer::kLockReadOnly, &data);
    if (result < 0 || data == nullptr)
        return result < 0 ? result : -1;
    const size_t stride = static_cast<size_t>(buffer->stride());
    BBox box;
    for (size_t i = 0; i < static_cast<size_t>(buffer->bufferVertexCount()); ++i)
        box.extendByPoint(readPoint(static_cast<const unsigned char*>(data) + i * stride));
    buffer->unlockVertexBuffer();
    out = box;
    return 0;
}

int32_t GShell::interpolateBufferHit(GBufferHit& hit, int32_t triangle)
{
    GVertexBuffer* buffer = deviceBuffer;
    // The product is taken in 64 bits so that a huge triangle number can't overflow and slip under
    // the index count.
    if (!usableBuffer(buffer) || triangle < 0 || int64_t(triangle) * 3 + 3 > buffer->bufferIndexCount())
        return -1;
    const int32_t bufferVertices = buffer->bufferVertexCount();
    const void* indexData = nullptr;
    int32_t result = buffer->lockIndexBuffer(GVertexBuffer::kLockReadOnly, &indexData);
    if (result < 0 || indexData == nullptr)
        return result < 0 ? result : -1;
    uint32_t corner[3];
    for (size_t k = 0; k < 3; ++k)
        corner[k] = readIndex(indexData, bufferVertices > 65535, size_t(triangle) * 3 + k);
    buffer->unlockIndexBuffer();
    // Corners come from buffer data, so each is checked before it is used to compute a vertex
    // address.
    for (uint32_t c : corner) {
        if (c >= static_cast<uint32_t>(bufferVertices))
            return -1;
    }

    const void* data = nullptr;
    result = buffer->lockVertexBuffer(GVertexBuffer::kLockReadOnly, &data);
    if (result < 0 || data == nullptr)
        return result < 0 ? result : -1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t stride = static_cast<size_t>(buffer->stride());
    const uint32_t format = buffer->vertexFormat();
    // The weights sum to one and belong to corners 0, 1 and 2: u = 0.25 and v = 0.5 give 0.25,
    // 0.25 and 0.5.
    const float weight[3] = {1.0f - hit.u - hit.v, hit.u, hit.v};
    // Starts just past the position and moves on only if there is a normal, so colour is read at
    // byte 24 with one and at 12 without.
    size_t offset = 12;
    if ((format & GVertexBuffer::kFormatNormal) != 0) {
        Point3<float> normal{};
        for (size_t k = 0; k < 3; ++k) {
            const Point3<float> n = readPoint(bytes + corner[k] * stride + offset);
            normal.x += weight[k] * n.x;
            normal.y += weight[k] * n.y;
            normal.z += weight[k] * n.z;
        }
        // The blended normal is stored as summed, not brought back to unit length.
        hit.normal = normal;
        offset += 12;
    }
    hit.texCoordSetCount = texCoordSetCount;
    if ((format & GVertexBuffer::kFormatDiffuse) != 0) {
        Point3<float> colour{};
        for (size_t k = 0; k < 3; ++k) {
            uint32_t argb = 0;
            std::memcpy(&argb, bytes + corner[k] * stride + offset, sizeof(argb));
            // Red, green and blue are scaled to 0..1 and alpha is dropped: 0xFFFF8000 gives 1.0,
            // about 0.5 and 0.
            colour.x += weight[k] * static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
            colour.y += weight[k] * static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
            colour.z += weight[k] * static_cast<float>(argb & 0xFF) / 255.0f;
        }
        hit.colour = colour;
    } else {
        // A negative red marks a hit without vertex colour; the other two components keep their
        // earlier values.
        hit.colour.x = -1.0f;
    }
    buffer->unlockVertexBuffer();
    return 0;
}
