#include "geometry/GVertexTuples.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/GStopCheck.h"

namespace {

uint32_t tupleSlot(const ShellVertexIndexRecord& tuple, uint32_t mask)
{
    uint64_t h = uint32_t(tuple.vertex);
    for (int32_t part : {tuple.normal, tuple.color, tuple.texCoord})
        h = (h ^ uint32_t(part)) * 0x9E3779B97F4A7C15ull + (h >> 29);
    h ^= h >> 32;
    return uint32_t(h) & mask;
}

bool sameTuple(const ShellVertexIndexRecord& a, const ShellVertexIndexRecord& b)
{
    return a.vertex == b.vertex && a.normal == b.normal && a.color == b.color && a.texCoord == b.texCoord;
}

constexpr int32_t kMinimumTupleSlots = 16;
constexpr int32_t kMaximumSlots = int32_t{1} << 30;

}  // namespace

void GVertexTupleHash::init(Array<ShellVertexIndexRecord>& tuples, int32_t coordCount, int32_t expectedTuples)
{
    nodes_.resize(0);
    tuples_ = &tuples;
    coordCount_ = std::max(coordCount, 0);
    int32_t slotCount = kMinimumTupleSlots;
    while (slotCount < kMaximumSlots && slotCount / 2 < expectedTuples)
        slotCount *= 2;
    nodes_.reserve(std::max(expectedTuples, 0));
    rehash(slotCount);
}

void GVertexTupleHash::rehash(int32_t slotCount)
{
    slots_.resize(slotCount, false, false);
    int32_t* slots = slots_.writableData();
    std::fill_n(slots, slotCount, -1);
    const uint32_t mask = uint32_t(slotCount) - 1;
    for (int32_t i = 0; i < nodes_.getCount(); ++i) {
        uint32_t slot = tupleSlot(nodes_[i].tuple, mask);
        while (slots[slot] >= 0)
            slot = (slot + 1) & mask;
        slots[slot] = i;
    }
}

int32_t GVertexTupleHash::findOrAdd(const ShellVertexIndexRecord& tuple)
{
    if (tuples_ == nullptr || tuple.vertex < 0 || tuple.vertex >= coordCount_)
        return -1;
    const uint32_t mask = uint32_t(slots_.getCount()) - 1;
    uint32_t slot = tupleSlot(tuple, mask);
    for (int32_t i = slots_[slot]; i >= 0; i = slots_[slot]) {
        if (sameTuple(nodes_[i].tuple, tuple))
            return nodes_[i].number;
        slot = (slot + 1) & mask;
    }
    const int32_t number = tuples_->getCount();
    tuples_->append(tuple);
    const int32_t node = nodes_.getCount();
    nodes_.append(Node{tuple, number});
    slots_.writableData()[slot] = node;
    if (nodes_.getCount() > slots_.getCount() / 2 && slots_.getCount() < kMaximumSlots)
        rehash(slots_.getCount() * 2);
    return number;
}

void GVertexTupleHash::clear()
{
    nodes_.free();
    slots_.free();
    tuples_ = nullptr;
    coordCount_ = 0;
}

int32_t computeNewellNormal(int32_t n, const int32_t* indexes, const Point3<float>* positions,
                            Point3<float>& normal)
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const Point3<float>& a = positions[indexes[i]];
        const Point3<float>& b = positions[indexes[i + 1 < n ? i + 1 : 0]];
        x += (a.y - b.y) * (a.z + b.z);
        y += (a.z - b.z) * (a.x + b.x);
        z += (a.x - b.x) * (a.y + b.y);
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0f) {
        const float scale = 1.0f / length;
        x *= scale;
        y *= scale;
        z *= scale;
    }
    normal = {x, y, z};
    return 1;
}

namespace {

// The least cosine between two face normals that share a vertex normal. Angles above pi smooth every pair, as
// pi does, rather than wrapping round to a small angle; negative (and NaN) angles smooth none that differ.
float creaseThreshold(float creaseAngle)
{
    if (!(creaseAngle > 0.0f))
        return 1.0f;
    return creaseAngle >= std::numbers::pi_v<float> ? -1.0f : std::cos(creaseAngle);
}

// The corners of one build chained per coordinate index, latest first, and the groups handed out to them.
// Corners beyond kCreaseMaxPartners chain places are not compared: worlds come from outside, and one
// coordinate shared by a huge number of faces would otherwise cost a comparison per pair. Corners of real
// meshes meet far fewer faces at one position, and a coplanar fan still ends up in one group because each
// corner passes its group on to its neighbours in the chain.
class GCreaseGroupHash {
public:
    GCreaseGroupHash(int32_t bucketCount, float creaseAngle, int32_t cornerCapacity)
        : bucketCount_(bucketCount > 0 ? bucketCount : 0), threshold_(creaseThreshold(creaseAngle))
    {
        heads_.resize(bucketCount_);
        std::fill_n(heads_.writableData(), bucketCount_, -1);
        nodes_.reserve(cornerCapacity);
    }

    void addCorner(int32_t coordinate, int32_t face, int32_t cornerPosition)
    {
        const int32_t node = nodes_.getCount();
        nodes_.append(Node{face, -1, cornerPosition, heads_[coordinate]});
        heads_.writableData()[coordinate] = node;
    }

    // Fills cornerGroups at the position of every chained corner; true when some pair was smoothed.
    bool assignGroups(const PointArray& faceNormals, int32_t faceCount, int32_t* cornerGroups)
    {
        faceGroups_.resize(faceCount);
        std::fill_n(faceGroups_.writableData(), faceCount, -1);
        if (bucketCount_ <= 0)
            return false;
        Node* nodes = nodes_.writableData();
        int32_t* faceGroups = faceGroups_.writableData();
        const Point3<float>* normals = faceNormals.data();
        bool smoothed = false;
        for (int32_t bucket = 0; bucket < bucketCount_; ++bucket) {
            for (int32_t r = heads_[bucket]; r >= 0; r = nodes[r].next) {
                const Point3<float>& rNormal = normals[nodes[r].face];
                int32_t partners = 0;
                for (int32_t s = nodes[r].next; s >= 0 && partners < kCreaseMaxPartners;
                     s = nodes[s].next, ++partners) {
                    if (!(threshold_ <= rNormal.dot(normals[nodes[s].face])))
                        continue;
                    smoothed = true;
                    if (nodes[r].group < 0) {
                        if (nodes[s].group < 0)
                            nodes[s].group = ++groupCounter_;
                        nodes[r].group = nodes[s].group;
                    } else if (nodes[s].group < 0) {
                        nodes[s].group = nodes[r].group;
                    }
                }
            }
            for (int32_t s = heads_[bucket]; s >= 0; s = nodes[s].next) {
                if (nodes[s].group < 0) {
                    int32_t& faceGroup = faceGroups[nodes[s].face];
                    if (faceGroup < 0)
                        faceGroup = ++groupCounter_;
                    nodes[s].group = faceGroup;
                }
                cornerGroups[nodes[s].corner] = nodes[s].group;
            }
        }
        return smoothed;
    }

private:
    struct Node {
        int32_t face;
        int32_t group;
        int32_t corner;
        int32_t next;
    };

    int32_t bucketCount_;
    float threshold_;
    int32_t groupCounter_ = -1;
    Array<int32_t> faceGroups_;
    Array<int32_t> heads_;
    Array<Node> nodes_;
};

}  // namespace

int32_t computeCreaseNormalGroups(const int32_t* indexList, int32_t listLength, int32_t coordCount,
                                  const Point3<float>* positions, float creaseAngle, bool ccw,
                                  PointArray& faceNormals, Array<int32_t>& cornerGroups,
                                  const std::atomic<bool>* stop)
{
    if (indexList == nullptr || listLength < 0)
        listLength = 0;
    GCreaseGroupHash hash(coordCount, creaseAngle, listLength);
    faceNormals.reserve(listLength / 4);
    int32_t normalCount = faceNormals.getCount();
    int32_t faceCount = 0;
    // The corners of a face inside the coordinates, for a face that names some outside them.
    Array<int32_t> inside;
    int32_t faceStart = 0;
    GStopCheck check(stop);
    for (int32_t position = 0; position <= listLength; ++position) {
        if (check.step())
            return 0;
        const bool atEnd = position == listLength;
        if (!atEnd && indexList[position] >= 0)
            continue;
        int32_t n = position - faceStart;
        if (atEnd && n == 0)
            break;
        const int32_t* corners = indexList + faceStart;
        if (n >= 2 && corners[n - 1] == corners[0])
            --n;
        const int32_t face = faceCount++;
        int32_t insideCount = 0;
        const bool allInside = std::all_of(corners, corners + n, [&](int32_t c) { return c < coordCount; });
        const int32_t* faceCorners = corners;
        if (allInside) {
            insideCount = n;
        } else {
            inside.resize(0);
            for (int32_t j = 0; j < n; ++j) {
                if (corners[j] < coordCount)
                    inside.append(corners[j]);
            }
            insideCount = inside.getCount();
            faceCorners = inside.data();
        }
        Point3<float> normal{0.0f, 0.0f, 1.0f};
        if (insideCount > 2) {
            computeNewellNormal(insideCount, faceCorners, positions, normal);
            if (!ccw)
                normal = -normal;
        }
        if (face < normalCount) {
            faceNormals.writableData()[face] = normal;
        } else {
            faceNormals.append(normal);
            ++normalCount;
        }
        for (int32_t j = 0; j < n; ++j) {
            if (corners[j] < coordCount)
                hash.addCorner(corners[j], face, faceStart + j);
        }
        faceStart = position + 1;
    }
    faceNormals.resize(normalCount, false, true);
    cornerGroups.resize(listLength);
    std::fill_n(cornerGroups.writableData(), listLength, -1);
    return hash.assignGroups(faceNormals, faceCount, cornerGroups.writableData()) ? 1 : -1;
}
