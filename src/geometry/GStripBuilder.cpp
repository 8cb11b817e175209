#include "geometry/GStripBuilder.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace {

uint64_t edgeKey(int32_t a, int32_t b)
{
    const uint32_t lo = uint32_t(std::min(a, b));
    const uint32_t hi = uint32_t(std::max(a, b));
    return (uint64_t(hi) << 32) | lo;
}

struct TripleHash {
    size_t operator()(const std::array<int32_t, 3>& t) const
    {
        uint64_t h = uint32_t(t[0]);
        h = h * 0x9E3779B97F4A7C15ull + uint32_t(t[1]);
        h = h * 0x9E3779B97F4A7C15ull + uint32_t(t[2]);
        return size_t(h ^ (h >> 29));
    }
};

// Slot of a triangle for the edge between its corners i and j.
int32_t slotForCorners(int32_t i, int32_t j)
{
    const int32_t lo = std::min(i, j);
    const int32_t hi = std::max(i, j);
    if (lo == 0 && hi == 1)
        return 0;
    if (lo == 1 && hi == 2)
        return 1;
    return 2;
}

class StripListWriter final : public GStripBuilder::Callbacks {
public:
    explicit StripListWriter(Array<int>& out) : out_(out) {}

    void begin(int32_t, int32_t triangleCount) override
    {
        out_.resize(0);
        const int64_t room = 2 * int64_t(triangleCount) + 1;
        out_.reserve(int32_t(std::min<int64_t>(room, INT32_MAX)));
    }
    void end() override { out_.append(kStripListEnd); }
    void faceIndex(int32_t face) override { out_.append(face); }
    void stripBegin() override { out_.append(kStripBegin); }
    void emitVertex(int32_t vertex) override { out_.append(vertex); }

private:
    Array<int>& out_;
};

}  // namespace

void GStripBuilder::Callbacks::vertexNotice(int32_t, int32_t) {}
void GStripBuilder::Callbacks::stripEnd() {}

void GStripBuilder::build(int32_t faceListLength, const int32_t* faceList)
{
    triangles_.clear();
    std::fill(std::begin(binHead_), std::end(binHead_), -1);
    addFaces(faceListLength, faceList);

    // Vertices are announced newest first; their ids only have to tell them apart.
    std::vector<int32_t> vertices;
    {
        std::unordered_set<int32_t> seen;
        seen.reserve(triangles_.size() * 3);
        for (const Triangle& t : triangles_) {
            for (int32_t v : t.vertex) {
                if (seen.insert(v).second)
                    vertices.push_back(v);
            }
        }
    }
    callbacks_.begin(int32_t(vertices.size()), int32_t(triangles_.size()));
    for (size_t i = 0; i < vertices.size(); ++i)
        callbacks_.vertexNotice(int32_t(i), vertices[vertices.size() - 1 - i]);

    dropDegenerateAndDuplicates();
    linkNeighbours();

    // Visiting newest first and pushing at the front leaves each bin oldest first.
    for (size_t i = triangles_.size(); i-- > 0;) {
        if (triangles_[i].alive)
            binPush(int32_t(i), triangles_[i].freeNeighbours);
    }

    for (;;) {
        walk_.clear();
        int32_t start = -1;
        for (int32_t bin = 0; bin < 4 && start < 0; ++bin)
            start = binHead_[bin];
        if (start < 0)
            break;
        if (triangles_[start].bin == 0) {
            binRemove(start);
            markUsed(start);
            walk_.push_back(start);
        } else {
            for (int32_t t = start; t >= 0; t = nextInWalk(t)) {
                binRemove(t);
                walk_.push_back(t);
                markUsed(t);
            }
        }
        emitWalk();
    }
    callbacks_.end();
    triangles_.clear();
    triangles_.shrink_to_fit();
    walk_.clear();
}

void GStripBuilder::addFaces(int32_t faceListLength, const int32_t* faceList)
{
    if (faceListLength <= 0 || !faceList)
        return;
    int64_t triangleCount = 0;
    for (int64_t pos = 0; pos < faceListLength;) {
        const int64_t n = faceList[pos++];
        const int64_t m = std::min<int64_t>(n < 0 ? -n : n, faceListLength - pos);
        if (m >= 3)
            triangleCount += m - 2;
        pos += m;
    }
    triangles_.reserve(size_t(triangleCount));

    int32_t face = -1;
    for (int64_t pos = 0; pos < faceListLength;) {
        const int64_t n = faceList[pos++];
        const int64_t m = std::min<int64_t>(n < 0 ? -n : n, faceListLength - pos);
        if (n >= 0)
            ++face;
        if (m >= 3 && face >= 0) {
            const int32_t* v = faceList + pos;
            for (int64_t k = 1; k + 1 < m; ++k) {
                Triangle t{};
                t.vertex[0] = v[0];
                t.vertex[1] = v[k];
                t.vertex[2] = v[k + 1];
                std::fill(std::begin(t.neighbour), std::end(t.neighbour), -1);
                t.face = face;
                triangles_.push_back(t);
            }
        }
        pos += m;
    }
}

void GStripBuilder::dropDegenerateAndDuplicates()
{
    for (Triangle& t : triangles_) {
        if (t.vertex[0] == t.vertex[1] || t.vertex[1] == t.vertex[2] || t.vertex[0] == t.vertex[2])
            t.alive = false;
    }
    // Newest first: the most recent of a set of duplicates survives.
    std::unordered_set<std::array<int32_t, 3>, TripleHash> seen;
    seen.reserve(triangles_.size());
    for (size_t i = triangles_.size(); i-- > 0;) {
        Triangle& t = triangles_[i];
        if (!t.alive)
            continue;
        std::array<int32_t, 3> key = {t.vertex[0], t.vertex[1], t.vertex[2]};
        std::sort(key.begin(), key.end());
        if (!seen.insert(key).second)
            t.alive = false;
    }
}

void GStripBuilder::linkNeighbours()
{
    // Every edge lists its triangles newest first.
    struct Entry {
        int32_t triangle;
        int32_t next;
    };
    struct Chain {
        int32_t head = -1;
        int32_t tail = -1;
    };
    std::vector<Entry> entries;
    entries.reserve(triangles_.size() * 3);
    std::unordered_map<uint64_t, Chain> edges;
    edges.reserve(triangles_.size() * 2);
    for (size_t i = triangles_.size(); i-- > 0;) {
        const Triangle& t = triangles_[i];
        if (!t.alive)
            continue;
        for (int32_t j = 0; j < 3; ++j) {
            Chain& chain = edges[edgeKey(t.vertex[j], t.vertex[(j + 1) % 3])];
            const int32_t e = int32_t(entries.size());
            entries.push_back({int32_t(i), -1});
            if (chain.tail >= 0)
                entries[chain.tail].next = e;
            else
                chain.head = e;
            chain.tail = e;
        }
    }

    for (size_t i = triangles_.size(); i-- > 0;) {
        Triangle& t = triangles_[i];
        if (!t.alive)
            continue;
        for (int32_t j = 0; j < 3; ++j) {
            if (t.neighbour[j] >= 0)
                continue;
            const int32_t a = t.vertex[j];
            const int32_t b = t.vertex[(j + 1) % 3];
            for (int32_t e = edges[edgeKey(a, b)].head; e >= 0; e = entries[e].next) {
                const int32_t other = entries[e].triangle;
                if (other == int32_t(i))
                    continue;
                Triangle& o = triangles_[other];
                int32_t ca = -1;
                int32_t cb = -1;
                for (int32_t c = 0; c < 3; ++c) {
                    if (o.vertex[c] == a)
                        ca = c;
                    else if (o.vertex[c] == b)
                        cb = c;
                }
                if (ca < 0 || cb < 0)
                    continue;
                const int32_t slot = slotForCorners(ca, cb);
                if (o.neighbour[slot] >= 0)
                    continue;
                t.neighbour[j] = other;
                o.neighbour[slot] = int32_t(i);
                ++t.freeNeighbours;
                ++o.freeNeighbours;
                break;
            }
        }
    }
}

void GStripBuilder::binPush(int32_t t, int32_t bin)
{
    Triangle& tri = triangles_[t];
    tri.bin = bin;
    tri.prev = -1;
    tri.next = binHead_[bin];
    if (tri.next >= 0)
        triangles_[tri.next].prev = t;
    binHead_[bin] = t;
}

void GStripBuilder::binRemove(int32_t t)
{
    Triangle& tri = triangles_[t];
    if (tri.bin < 0)
        return;
    if (tri.prev >= 0)
        triangles_[tri.prev].next = tri.next;
    else
        binHead_[tri.bin] = tri.next;
    if (tri.next >= 0)
        triangles_[tri.next].prev = tri.prev;
    tri.bin = -1;
    tri.prev = -1;
    tri.next = -1;
}

void GStripBuilder::markUsed(int32_t t)
{
    Triangle& tri = triangles_[t];
    tri.used = true;
    for (int32_t n : tri.neighbour) {
        if (n < 0)
            continue;
        Triangle& other = triangles_[n];
        for (int32_t& back : other.neighbour) {
            if (back == t)
                back = -1;
        }
        --other.freeNeighbours;
        if (other.bin >= 0) {
            binRemove(n);
            binPush(n, other.freeNeighbours);
        }
    }
}

int32_t GStripBuilder::nextInWalk(int32_t t) const
{
    const Triangle& tri = triangles_[t];
    int32_t best = -1;
    for (int32_t n : tri.neighbour) {
        if (n < 0 || triangles_[n].used)
            continue;
        // Fewest free neighbours first; a later slot wins only when strictly fewer.
        if (best < 0 || triangles_[n].freeNeighbours < triangles_[best].freeNeighbours)
            best = n;
    }
    return best;
}

bool GStripBuilder::contains(int32_t t, int32_t vertex) const
{
    const Triangle& tri = triangles_[t];
    return tri.vertex[0] == vertex || tri.vertex[1] == vertex || tri.vertex[2] == vertex;
}

int32_t GStripBuilder::cornerNotIn(int32_t t, int32_t other) const
{
    for (int32_t c = 0; c < 3; ++c) {
        if (!contains(other, triangles_[t].vertex[c]))
            return c;
    }
    return 0;
}

void GStripBuilder::emitWalk()
{
    // The walk is emitted from the triangle added last.
    std::reverse(walk_.begin(), walk_.end());
    const size_t count = walk_.size();
    size_t i = 0;
    while (i < count) {
        const Triangle& t = triangles_[walk_[i]];
        callbacks_.stripBegin();
        if (i + 1 == count) {
            callbacks_.emitVertex(t.vertex[0]);
            callbacks_.emitVertex(t.vertex[1]);
            callbacks_.faceIndex(t.face);
            callbacks_.emitVertex(t.vertex[2]);
            callbacks_.stripEnd();
            return;
        }
        const int32_t a = cornerNotIn(walk_[i], walk_[i + 1]);
        callbacks_.emitVertex(t.vertex[a]);
        callbacks_.emitVertex(t.vertex[(a + 1) % 3]);
        callbacks_.faceIndex(t.face);
        callbacks_.emitVertex(t.vertex[(a + 2) % 3]);
        int32_t remembered[2] = {t.vertex[(a + 2) % 3], t.vertex[(a + 1) % 3]};
        int32_t current = 1;
        const int32_t s = walk_[i + 1];
        int32_t pending = triangles_[s].vertex[cornerNotIn(s, walk_[i])];
        size_t j = i + 1;
        for (;;) {
            const Triangle& body = triangles_[walk_[j]];
            callbacks_.faceIndex(body.face);
            callbacks_.emitVertex(pending);
            if (j + 1 == count) {
                callbacks_.stripEnd();
                return;
            }
            const int32_t follower = walk_[j + 1];
            // A follower on the other edge would need a swap: the strip ends and a new one starts there.
            if (contains(follower, remembered[current])) {
                callbacks_.stripEnd();
                i = j + 1;
                break;
            }
            remembered[current] = pending;
            current ^= 1;
            pending = triangles_[follower].vertex[cornerNotIn(follower, walk_[j])];
            ++j;
        }
    }
}

int buildTriangleStrips(int32_t faceListLength, const int32_t* faceList, int32_t& outCount, Array<int>& outList)
{
    StripListWriter writer(outList);
    GStripBuilder builder(writer);
    builder.build(faceListLength, faceList);
    outCount = outList.getCount();
    return 0;
}
