/*
 * Simulates a particle emitter and draws its particles, with both jobs driven from doRender. tick
 * only asks for a redraw; a visible node then takes one step of world time, in which simulate
 * first moves the old particles and afterwards emits new ones. Records sit in blocks the node owns
 * and are linked either on live_ or on free_. Drawing walks the live list through forEachCopy and
 * either traverses a shape per copy or writes quads into a QuadBatch. The flag quadsMoved_ ties
 * the halves together: while it is false and the view is the same, the last quads are drawn again.
 */
#include "nodes/particlesystems/GvParticles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <span>

#include "base/GStopCheck.h"
#include "geometry/GShell.h"
#include "io/GReporter.h"
#include "nodes/shaders/GvShaderAppearance.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GFvfVertexArray.h"
#include "traversal/GRenderState.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GVertexBuffer.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvMemoryBudget.h"

RT_DEFINE_TYPE(GvParticles, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvParticles)

// The helpers' names stay apart from those of the other files a unity batch joins.
namespace {

constexpr double kParticlePi = 3.14159265358979323846;
// doRender returns this before it takes a step, so the particles of a culled or invisible node
// stand still.
constexpr int32_t kParticleCulled = -4;
// Records come in blocks of this many, each charged to the world's budget as a whole.
constexpr int32_t kParticleBlockRecords = 256;
// Fade lost per second by a spark: from 1 to 0 in about 0.44 seconds.
constexpr float kParticleSparkFadeRate = 2.25f;
// The time a trail reaches back, divided among its copies in forEachCopy.
constexpr float kParticleTrailSeconds = 0.04f;

Point3<float> particleScaled(const Point3<float>& a, const Point3<float>& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// Caps each channel at 1, so that a field colour above 1 draws as full brightness.
Point4<float> particleClampedColor(const Point4<float>& c)
{
    return {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f), std::min(c.w, 1.0f)};
}

// Has to follow each change of direction while directionAlign is on, since drawQuads reads the
// stored orientation and not the velocity.
void particleOrient(GParticle& particle)
{
    particle.orientation.setFromTo(Point3<float>{0.0f, -1.0f, 0.0f}, particle.velocity);
}

}  // namespace

// One quad corner as the vertex batches hold it: position, packed A8R8G8B8 colour, u and v.
struct GvParticles::Vertex {
    // The order and types of these members must match the format and stride stated in drawArrays;
    // the device buffers receive the same bytes unconverted.
    float x, y, z;
    uint32_t color;
    float u, v;
};

// The vertices of up to kVertexCapacity corners, drawn whenever full and once at the end: through
// drawIndexed from client memory, through a ring of ten dynamic device buffers with the quad index list,
// or through a shell of the node's own. A frame whose quads went in one batch keeps them, so that a frame
// where nothing moved draws them again without building or filling anything.
class GvParticles::QuadBatch {
public:
    // The arrays grow with the quads drawn, so that many nodes of few particles hold little.
    explicit QuadBatch(GRenderState::QuadBatchPath path) : path_(path) { static_assert(sizeof(Vertex) == 24); }
    ~QuadBatch()
    {
        for (GVertexBuffer*& buffer : ring_) {
            refReleaseObject(buffer);
            buffer = nullptr;
        }
    }
    // A copy would hold the same ring buffers and release them a second time in its destructor.
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    // A new path drops the held quads, because the buffers of the ring may not contain what
    // another path drew last.
    void setPath(GRenderState::QuadBatchPath path)
    {
        if (path != path_)
            forget();
        path_ = path;
    }
    // A frame's batches take the ring from its first buffer on, one buffer each, so that none is filled
    // again while the device may still draw an earlier batch of the frame from it. A batch holds no more
    // vertices than the device takes in one buffer.
    void beginFrame(int32_t vertexLimit)
    {
        current_ = 0;
        flushes_ = 0;
        count_ = 0;
        opaque_ = true;
        // The limit is a multiple of 4 and at least one quad: 1002 vertices become 1000, and a
        // limit of 2 becomes 4. Quads are therefore never split over two batches. The held frame
        // is left alone here, as redraw may still want it.
        limit_ = std::max(4, std::min(kVertexCapacity, vertexLimit) / 4 * 4);
        quadsDrawn = 0;
    }
    bool full() const { return count_ >= limit_; }
    // The four corners of the next quad, to be written by the caller.
    Vertex* addQuad(uint32_t color)
    {
        // Grows from 256 corners by doubling up to kVertexCapacity. The resize may move the array,
        // so a pointer from an earlier addQuad is good only until the next call. The caller must
        // flush a full batch before it adds another quad.
        if (count_ + 4 > static_cast<int32_t>(vertices_.size()))
            vertices_.resize(std::min<size_t>(kVertexCapacity, std::max<size_t>(256, vertices_.size() * 2)));
        opaque_ = opaque_ && (color >> 24) == 0xFFu;
        Vertex* quad = vertices_.data() + count_;
        count_ += 4;
        return quad;
    }

    // Draws what the batch holds and empties it; false when a device buffer could not be made or drawn.
    // With alphaFromColours (nothing but the vertex colours gives the quads alpha), a batch of opaque
    // colours draws without blending: alpha 1 blends to the source colour exactly, and blending costs the
    // rasteriser a read of every pixel covered.
    bool flush(GglRenderTraversal& render, GRenderState& state, bool alphaFromColours)
    {
        const int32_t count = count_ / 4 * 4;
        const bool drawn = draw(render, state, alphaFromColours, count, true);
        ++flushes_;
        // Only the first flush of a frame can leave quads to redraw. A second one overwrites
        // vertices_ or is empty, and either way sets the count to 0, so a frame that exactly fills
        // a batch and is then flushed at its end is not held.
        keptCount_ = drawn && flushes_ == 1 ? count : 0;
        keptOpaque_ = opaque_;
        count_ = 0;
        opaque_ = true;
        return drawn;
    }
    // Whether the last frame's quads all went in its one batch and are still held.
    bool holdsFrame() const { return keptCount_ > 0; }
    // Drops the held quads: the next frame builds its own.
    void forget() { keptCount_ = 0; }
    // Draws the held quads again, from the buffer that still holds them where there is one.
    bool redraw(GglRenderTraversal& render, GRenderState& state, bool alphaFromColours)
    {
        // beginFrame has set opaque_ to true for a new batch, so the value that belongs to the
        // held quads is put back for the blending choice.
        opaque_ = keptOpaque_;
        const bool drawn = draw(render, state, alphaFromColours, keptCount_, false);
        if (!drawn)
            keptCount_ = 0;
        opaque_ = true;
        return drawn;
    }

    int32_t quadsDrawn = 0;

private:
    bool draw(GglRenderTraversal& render, GRenderState& state, bool alphaFromColours, int32_t count, bool fill)
    {
        if (count <= 0)
            return true;
        state.setBlending(!(alphaFromColours && opaque_));
        switch (path_) {
        case GRenderState::QuadBatchPath::kClientArrays:
            drawArrays(state, count);
            return true;
        case GRenderState::QuadBatchPath::kDynamicBuffers:
            return drawRing(state, count, fill);
        case GRenderState::QuadBatchPath::kShell:
            drawShell(render, state, count);
            return true;
        }
        return true;
    }

    // Quad q (b = 4q) is the triangles b, b+3, b+1 and b+1, b+3, b+2.
    template <class Index>
    static void addQuadIndices(std::vector<Index>& indices, int32_t quads)
    {
        // Only the missing quads are appended, so a list serves each smaller count too. From an
        // empty list, two quads give 0 3 1, 1 3 2, 4 7 5, 5 7 6.
        for (auto q = static_cast<int32_t>(indices.size() / 6); q < quads; ++q) {
            const auto b = static_cast<Index>(4 * q);
            indices.insert(indices.end(), {b, static_cast<Index>(b + 3), static_cast<Index>(b + 1),
                                           static_cast<Index>(b + 1), static_cast<Index>(b + 3),
                                           static_cast<Index>(b + 2)});
        }
    }

    // The current buffer of the ring (made, or made larger, where it cannot take count records) takes the
    // records with discard in one fill and draws them in one call, then passes the turn to the next. A
    // buffer that fails is released. Without fill the buffer must still hold the records: one that was
    // remade takes them again.
    bool drawRing(GRenderState& state, int32_t count, bool fill)
    {
        GVertexBuffer*& buffer = ring_[current_];
        int32_t& capacity = capacities_[current_];
        // The turn passes on even when this draw fails. The two references above were bound first
        // and still name the slot being used.
        current_ = (current_ + 1) % kRingSize;
        bool ready = buffer != nullptr && buffer->isValid() && capacity >= count;
        if (!ready) {
            // Sizes grow by doubling, so a node whose particles grow remakes its buffers a few times only.
            capacity = std::min(limit_, static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(
                                            std::max(count, kSmallestBuffer)))));
            // These indices are 16 bits wide, so kVertexCapacity must not exceed 65536. For 300
            // corners the capacity becomes 512, or limit_ if that is smaller, and the index list
            // covers 128 quads.
            addQuadIndices(ringIndices_, capacity / 4);
            const std::span<const uint16_t> indices(ringIndices_.data(), static_cast<size_t>(capacity / 4 * 6));
            ready = state.createDynamicBuffer(buffer, capacity, indices);
            fill = true;
        }
        // The order matters: nothing is filled unless the buffer is ready, and nothing is drawn
        // after a failed fill. Four corners make two triangles, hence count / 2.
        const bool drawn = ready &&
                           (!fill || state.fillDynamicBuffer(*buffer, vertices_.data(),
                                                             count * static_cast<int32_t>(sizeof(Vertex)))) &&
                           state.drawIndexedBuffer(*buffer, count, count / 2) == 0;
        // An empty slot with capacity 0 makes the next use of it create a fresh buffer instead of
        // trying the failed one again.
        if (!drawn) {
            refReleaseObject(buffer);
            buffer = nullptr;
            capacity = 0;
            return false;
        }
        quadsDrawn += count / 4;
        return true;
    }

    void drawArrays(GRenderState& state, int32_t count)
    {
        addQuadIndices(indices_, count / 4);
        GFvfVertexArray array;
        array.data = vertices_.data();
        array.format = GFvfVertexArray::kPosition | GFvfVertexArray::kDiffuse | (1u << 8);
        array.stride = static_cast<int32_t>(sizeof(Vertex));
        array.vertexCount = count;
        state.drawIndexed(array, kPrimitiveTriangleList, count / 4 * 6, indices_.data());
        quadsDrawn += count / 4;
    }

    void drawShell(GglRenderTraversal& render, GRenderState& state, int32_t count)
    {
        // The shell is made on the first use of this path and refilled for each later batch.
        if (!shell_.get())
            shell_.set(new GShell);
        if (static_cast<int32_t>(normals_.size()) < count)
            normals_.resize(count, Point3<float>{0.0f, 0.0f, 1.0f});
        // A face takes five numbers, the corner count 4 and four indices. With 10 numbers present,
        // two quads exist and the next one starts at corner 8. The list only grows; setFaces below
        // is given just the part this batch needs.
        for (auto b = static_cast<int32_t>(faces_.size() / 5 * 4); b < count; b += 4)
            faces_.insert(faces_.end(), {4, b, b + 1, b + 2, b + 3});
        auto* shell = static_cast<GShell*>(shell_.get());
        points_.resize(count);
        colors_.resize(count);
        texCoords_.resize(count);
        for (int32_t i = 0; i < count; ++i) {
            const Vertex& v = vertices_[i];
            points_[i] = {v.x, v.y, v.z};
            // Undoes the A8R8G8B8 packing, since the shell takes its colours as floats in red,
            // green, blue, alpha order.
            colors_[i] = {static_cast<float>((v.color >> 16) & 0xFF) / 255.0f,
                          static_cast<float>((v.color >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(v.color & 0xFF) / 255.0f,
                          static_cast<float>(v.color >> 24) / 255.0f};
            texCoords_[i] = {v.u, v.v, 0.0f};
        }
        shell->setVertices(count, points_.data());
        shell->setNormals(count, normals_.data(), false);
        shell->copyColorsRGBA(count, colors_.data());
        shell->setTexCoords2(0, count, texCoords_.data());
        shell->setFaces(count / 4 * 5, faces_.data());
        shell->render(render, state);
        quadsDrawn += count / 4;
    }

    static constexpr int32_t kRingSize = 10;
    // In corners: the smallest buffer has room for 64 quads.
    static constexpr int32_t kSmallestBuffer = 256;

    GRenderState::QuadBatchPath path_;
    std::vector<Vertex> vertices_;
    // Corners in use in vertices_.
    int32_t count_ = 0;
    // Every colour of the batch has alpha 255.
    bool opaque_ = true;
    int32_t limit_ = kVertexCapacity;
    // Batches drawn this frame; the corners the last frame drew in its only batch and whether all were opaque.
    int32_t flushes_ = 0;
    int32_t keptCount_ = 0;
    bool keptOpaque_ = true;
    std::vector<int32_t> indices_;
    std::vector<uint16_t> ringIndices_;
    GVertexBuffer* ring_[kRingSize] = {};
    int32_t capacities_[kRingSize] = {};
    int32_t current_ = 0;
    GvNodeHandle shell_;
    std::vector<Point3<float>> points_;
    std::vector<Point3<float>> normals_;
    std::vector<Point4<float>> colors_;
    std::vector<Point3<float>> texCoords_;
    std::vector<int32_t> faces_;
};

// Sets the starting values and enters the fields in the table under their scene names. A field
// without a setValue here starts with whatever its own type gives it.
GvParticles::GvParticles()
{
    bboxSize.setValue(100.0f, 100.0f, 100.0f);
    lodRange.setValue(100.0f);
    enabled.setValue(true);
    particleRadius.setValue(0.1f);
    emitterPosition.setValue(0.0f, 3.0f, 0.0f);
    emitterSpread.setValue(0.25f);
    emitVelocity.setValue(2.5f, 5.0f, 2.5f);
    emitVelocityVariation.setValue(0.5f);
    emitterOrientation.setValue(0.0f, 1.0f, 0.0f, 0.0f);
    creationRate.setValue(500.0f);
    maxParticles.setValue(500);
    maxLifeTime.setValue(5.0);
    gravity.setValue(0.0f, -9.8f, 0.0f);
    emitColor.setValue(1.0f, 1.0f, 1.0f);
    fadeColor.setValue(0.25f, 0.25f, 0.25f);
    fadeAlpha.setValue(1.0f);
    fadeRate.setValue(0.25f);
    sparkGravity.setValue(0.0f, -5.0f, 0.0f);
    billboard.setValue(true);
    emitLocal.setValue(true);

    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    const std::pair<const wchar_t*, GvField*> fields[] = {
        {L"bboxSize", &bboxSize},
        {L"bboxCenter", &bboxCenter},
        {L"lodRange", &lodRange},
        {L"enabled", &enabled},
        {L"particleRadius", &particleRadius},
        {L"particleRadiusVariation", &particleRadiusVariation},
        {L"particleRadiusRate", &particleRadiusRate},
        {L"geometry", &geometry},
        {L"emitterPosition", &emitterPosition},
        {L"emitterRadius", &emitterRadius},
        {L"emitterSpread", &emitterSpread},
        {L"emitVelocity", &emitVelocity},
        {L"emitVelocityVariation", &emitVelocityVariation},
        {L"emitterOrientation", &emitterOrientation},
        {L"creationRate", &creationRate},
        {L"creationRateVariation", &creationRateVariation},
        {L"maxParticles", &maxParticles},
        {L"maxLifeTime", &maxLifeTime},
        {L"maxLifeTimeVariation", &maxLifeTimeVariation},
        {L"gravity", &gravity},
        {L"acceleration", &acceleration},
        {L"emitColor", &emitColor},
        {L"emitColorVariation", &emitColorVariation},
        {L"emitter", &emitter},
        {L"fadeColor", &fadeColor},
        {L"fadeAlpha", &fadeAlpha},
        {L"fadeRate", &fadeRate},
        {L"fadeStartFraction", &fadeStartFraction},
        {L"numTrails", &numTrails},
        {L"numSparks", &numSparks},
        {L"sparkGravity", &sparkGravity},
        {L"sparkFadeColor", &sparkFadeColor},
        {L"sort", &sort},
        {L"billboard", &billboard},
        {L"emitLocal", &emitLocal},
        {L"directionAlign", &directionAlign},
    };
    for (const auto& [name, field] : fields) {
        // Comes after the values above, so the starting values are the ones marked as default.
        field->setDefault(true);
        table.addField(name, *field, kExposed);
    }
    addMetadataField(table, metadata);
}

GvParticles::~GvParticles()
{
    reset();
}

// Drops particles, emitter surface and draw batch, and gives the budget its bytes back. The clocks
// and the previous emitter place stay, so a caller that wants a fresh start must clear
// previousEmitterSet_ itself, as fieldChanged does.
void GvParticles::reset()
{
    live_ = nullptr;
    free_ = nullptr;
    // Every record lives in these blocks, so live_, free_ and the pointers in sorted_ must not be
    // followed after this.
    blocks_.clear();
    blocks_.shrink_to_fit();
    liveParticles_ = 0;
    liveRecords_ = 0;
    releaseCharge();
    sorted_.clear();
    sorted_.shrink_to_fit();
    batch_.reset();
    surface_.reset();
    emitterDirty_ = true;
    quadsMoved_ = true;
}

void GvParticles::releaseCharge()
{
    // Returns exactly what newRecord charged. Setting the count to 0 makes a second call harmless.
    if (budget_ && chargedBytes_ > 0)
        budget_->release(chargedBytes_);
    chargedBytes_ = 0;
    budget_.reset();
}

// Only device objects go; the particles live on, and drawQuads makes a new batch when it next
// runs.
void GvParticles::releaseResources(GRenderState*)
{
    batch_.reset();
}

void GvParticles::deviceLost(GRenderState*)
{
    batch_.reset();
}

// Reports a stop once. With a budget, its claimReport decides whether the message is the first;
// without one, the node's own flag does. The record cap, the memory limit and the coverage limit
// all claim the same kind of refusal, so whichever comes first can silence the others.
void GvParticles::reportStop(const wchar_t* text)
{
    GvBrowserServices* browser = getBrowser();
    std::shared_ptr<GvMemoryBudget> budget = budget_ ? budget_ : gvWorldBudget(browser);
    const bool first = budget ? budget->claimReport(GvMemoryBudget::Refusal::kParticles) : !stopReported_;
    stopReported_ = true;
    if (!first || browser == nullptr)
        return;
    if (sourceLine_ >= 0)
        reportError(browser->getReporter(), L"Particles at line %d: %s", int(sourceLine_), text);
    else
        reportError(browser->getReporter(), L"Particles: %s", text);
}

// Takes a record from the free list, adding a block when the list is empty, and returns it reset
// but linked nowhere: the caller must put it on a list. Null means that the cap or the budget
// refused, and every further call in the same step then returns null at once.
GParticle* GvParticles::newRecord(int32_t kind)
{
    if (stepStopped_)
        return nullptr;
    GvBrowserServices* browser = getBrowser();
    const uint32_t cap = browser != nullptr ? browser->maxParticles() : kGvDefaultMaxParticles;
    // Sparks count against this cap as well, unlike maxParticles, which emit checks against
    // particles alone.
    if (static_cast<uint32_t>(liveRecords_) >= cap) {
        stepStopped_ = true;
        const GString text = GString::fromFormat(
            128, L"particles stop at %u live records per node (Browser.maxParticles)", unsigned(cap));
        reportStop(text.text());
        return nullptr;
    }
    if (free_ == nullptr) {
        constexpr int64_t kBlockBytes = int64_t{kParticleBlockRecords} * int64_t{sizeof(GParticle)};
        if (!budget_)
            budget_ = gvWorldBudget(browser);
        if (budget_ && !budget_->charge(kBlockBytes)) {
            stepStopped_ = true;
            // The limit is rounded up to whole megabytes, so 1,500,000 bytes is shown as 2 MB.
            const GString text = GString::fromFormat(
                128, L"particles stop at the world's memory limit of %lld MB",
                static_cast<long long>((budget_->limit() + (1 << 20) - 1) >> 20));
            reportStop(text.text());
            return nullptr;
        }
        // Counted before the allocation: should that throw, the charge is still known and
        // releaseCharge gives it back.
        chargedBytes_ += budget_ ? kBlockBytes : 0;
        blocks_.push_back(std::make_unique<GParticle[]>(kParticleBlockRecords));
        GParticle* block = blocks_.back().get();
        for (int32_t i = 0; i < kParticleBlockRecords; ++i) {
            block[i].next = free_;
            free_ = &block[i];
        }
    }
    GParticle* record = free_;
    // Has to be read before the record is reset, which clears next.
    free_ = record->next;
    *record = GParticle{};
    record->kind = kind;
    ++liveRecords_;
    if (kind == GParticle::kParticle)
        ++liveParticles_;
    quadsMoved_ = true;
    return record;
}

// Overwrites next, so the record must already be unlinked from the live list. Its memory stays in
// the block for reuse and is not given back to the budget before reset.
void GvParticles::freeRecord(GParticle* record)
{
    --liveRecords_;
    if (record->kind == GParticle::kParticle)
        --liveParticles_;
    quadsMoved_ = true;
    record->next = free_;
    free_ = record;
}

// Scales x down at random by up to the given share: x = 4 with variation 0.5 gives values from 4
// down to about 2. Without variation no random number is drawn, so switching a variation on shifts
// the numbers all later uses of randomA_ receive.
float GvParticles::randScale(float x, float variation)
{
    if (variation <= 0.0f)
        return x;
    return (1.0f - randomA_.unit() * variation) * x;
}

// Gives the emitter's place in the space the particles live in: the node's own when emitLocal is
// set, otherwise the world through matrix.
Point3<float> GvParticles::emitterInSpace(const Matrix& matrix) const
{
    Point3<float> e = emitterPosition.getValue();
    if (emitLocal.getValue() == 0)
        matrix.transformPoint(e, e);
    return e;
}

// Faster particles get more copies, from 2 below speed 1 up to 8 from speed 4.5 on, with numTrails
// as the upper bound. At speed 2.5 the square is 6.25, which gives 4 copies, or 3 if numTrails is
// 3. A negative numTrails turns into a huge unsigned number and so sets no bound. The result is
// never 0 for a nonzero numTrails, which forEachCopy relies on when it divides.
int32_t GvParticles::trailCopies(const Point3<float>& velocity, int32_t numTrails)
{
    if (numTrails == 0)
        return 1;
    const float s2 = velocity.lengthSquared();
    const uint32_t kind = s2 < 1.0f ? 2 : s2 < 4.0f ? 3 : s2 < 9.0f ? 4 : s2 < 12.25f ? 5 : s2 < 16.0f ? 6
                                                                        : s2 < 20.25f ? 7 : 8;
    return static_cast<uint32_t>(numTrails) >= kind ? static_cast<int32_t>(kind) : numTrails;
}

// Throws up sparks where a particle hit the ground. They are collected on the caller's separate
// list, so the running walk in updateParticles does not meet them. A refused record ends the burst
// and keeps the sparks made so far.
void GvParticles::createSparks(const GParticle& parent, double now, GParticle*& sparks)
{
    const int32_t count = numSparks.getValue();
    const bool align = directionAlign.getValue() != 0;
    const Point4<float> shown = parent.displayedColor();
    const Point3<float>& fadeTo = sparkFadeColor.getValue();
    for (int32_t i = 0; i < count; ++i) {
        GParticle* spark = newRecord(GParticle::kSpark);
        if (spark == nullptr)
            return;
        spark->next = sparks;
        sparks = spark;
        // The spark rests on the plane y = 0. The death test in updateParticles asks for a radius
        // strictly above y, so this height alone does not kill it.
        spark->position = {parent.position.x, parent.radius, parent.position.z};
        spark->birthPosition = spark->position;
        spark->radius = parent.radius;
        const double theta = randomSparks_.closedUnit() * 2.0 * kParticlePi;
        // At most 45 degrees from straight up; a quarter of the parent's horizontal velocity is
        // added below.
        const double phi = randomSparks_.closedUnit() * kParticlePi / 4.0;
        const float r3 = randomSparks_.closedUnit();
        spark->velocity = {static_cast<float>(std::sin(phi) * std::cos(theta)) + 0.25f * parent.velocity.x,
                           static_cast<float>(std::cos(phi)) * 1.5f * r3,
                           static_cast<float>(std::sin(phi) * std::sin(theta)) + 0.25f * parent.velocity.z};
        spark->birthVelocity = spark->velocity;
        if (align)
            particleOrient(*spark);
        spark->color = shown;
        // A spark never fades towards more alpha than its parent showed at the impact.
        spark->fadeColor = {fadeTo.x, fadeTo.y, fadeTo.z, std::min(fadeAlpha.getValue(), shown.w)};
        spark->fade = 1.0f;
        spark->birthTime = now;
        spark->lifeTime = randScale(static_cast<float>(maxLifeTime.getValue()), maxLifeTimeVariation.getValue());
        spark->fadeThreshold = 0.0f;
    }
}

// Advances the node by dt seconds to world time now. Returns 1, or 0 when memory ran out; whatever
// was linked by then stays valid.
int32_t GvParticles::simulate(const Matrix& matrix, double dt, float viewerDistance, double now)
{
    stepStopped_ = false;
    try {
        // The first step only starts the clock: it equals now, so emit has no time to fill and
        // creates nothing.
        if (emissionClock_ == 0.0)
            emissionClock_ = now;
        // Emission never catches up on more than one step of missed time.
        if (now - emissionClock_ > dt)
            emissionClock_ = now - dt;
        const Point3<float> e = emitterInSpace(matrix);
        if (dt > 1.0 || !previousEmitterSet_) {
            // After a long step or a restart the emitter is taken as having stood still, so births
            // are not strewn along the way from its old place.
            dt = std::min(dt, 1.0);
            previousEmitter_ = e;
            previousEmitterSet_ = true;
        }

        const float rate = creationRate.getValue();
        // The 0.5 rounds to the nearest count: a rate of 500 over 0.02 seconds gives 10.5, hence
        // 10. The cap is applied before the conversion, so a huge rate cannot overflow the
        // integer.
        const double wanted = static_cast<double>(randScale(rate, creationRateVariation.getValue())) * dt + 0.5;
        int32_t n = wanted > 0.0 ? static_cast<int32_t>(std::min<double>(wanted, kMaxEmittedPerStep)) : 0;
        // A slow rate would round to 0 on every step and never emit. The 4 is only an allowance,
        // as emissionClock_ decides when a birth is due: at a rate of 2, one particle moves the
        // clock 0.5 seconds on, and emit then waits for now to pass it.
        if (n == 0 && rate > 0.0f)
            n = 4;
        const float range = lodRange.getValue();
        if (range > 0.0f && viewerDistance > emitterRadius.getValue()) {
            // Thins out emission with distance, down to none at lodRange. With a range of 100 and
            // a viewer at 25, 10 particles become ceil(7.5) = 8. Rounding up keeps at least one
            // inside the range.
            n = viewerDistance >= range
                    ? 0
                    : static_cast<int32_t>(std::ceil((1.0f - viewerDistance / range) * static_cast<float>(n)));
        }

        // Old particles move before new ones are made, because emit already advances each newborn
        // by its own age and it must not move twice.
        updateParticles(static_cast<float>(dt), now);
        if (enabled.getValue() != 0 && n > 0 && rate > 0.0f)
            emit(n, e, matrix, now);
        previousEmitter_ = e;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Ages and moves every live record, removes the dead ones and adds the sparks of this step.
// quadsMoved_ is raised only when something visible changed, so resting particles let drawQuads
// reuse its quads.
void GvParticles::updateParticles(float dt, double now)
{
    const int32_t sparksPerParticle = numSparks.getValue();
    const bool align = directionAlign.getValue() != 0;
    const Point3<float>& accel = acceleration.getValue();
    const float radiusRate = particleRadiusRate.getValue();
    const float rate = fadeRate.getValue();
    GParticle* sparks = nullptr;
    // Points at the link that leads to the current record, either live_ or the next of the one
    // before, so the head of the list is removed like any other record.
    GParticle** link = &live_;
    bool moved = false;
    while (GParticle* p = *link) {
        const Point3<float> position = p->position;
        const Point3<float> velocity = p->velocity;
        const float radius = p->radius;
        const float fade = p->fade;
        Point3<float> g;
        if (p->kind == GParticle::kSpark) {
            p->fade -= kParticleSparkFadeRate * dt;
            g = sparkGravity.getValue();
        } else {
            g = gravity.getValue();
            // Fading waits until the particle reaches the age in fadeThreshold. At a fade rate of
            // 0.25 it then takes 4 seconds.
            if (now - p->birthTime >= p->fadeThreshold)
                p->fade -= rate * dt;
        }
        p->radius += radiusRate * dt;
        // The position moves with the velocity from before this step's gravity, and the
        // orientation is taken from that same velocity.
        p->position += p->velocity * dt;
        if (align)
            particleOrient(*p);
        p->velocity += g * dt;
        // Acceleration is proportional to the current speed on each axis, so negative values
        // brake: -0.5 on a speed of 2 over 0.1 seconds leaves 1.9. Gravity has already been added
        // at this point.
        p->velocity.x += accel.x * p->velocity.x * dt;
        p->velocity.y += accel.y * p->velocity.y * dt;
        p->velocity.z += accel.z * p->velocity.z * dt;
        if (p->fade < 0.0f)
            p->fade = 0.0f;
        p->lifeTime -= dt;
        // Velocity covers the orientation and the trails.
        moved = moved || p->position.differs(position) || p->velocity.differs(velocity) || p->radius != radius ||
                p->fade != fade;

        bool dies = false;
        // With sparks on, y = 0 acts as the ground. A particle or spark that sinks into it dies,
        // but only a particle with visible alpha bursts, so sparks make no further sparks.
        if (sparksPerParticle >= 1 && p->radius > p->position.y) {
            dies = true;
            if (p->kind == GParticle::kParticle && p->color.w >= 0.01f)
                createSparks(*p, now, sparks);
        } else {
            dies = p->lifeTime <= 0.0 || p->color.w <= 0.01f || p->radius <= 1e-8f || p->fade <= 0.0f;
        }
        if (dies) {
            *link = p->next;
            // Comes after unlinking, since freeRecord reuses next, and after createSparks, which
            // still reads the parent and could otherwise be handed its record.
            freeRecord(p);
        } else {
            link = &p->next;
        }
    }
    if (moved)
        quadsMoved_ = true;
    // Sparks made in this walk join the head of the list unmoved.
    while (sparks != nullptr) {
        GParticle* spark = sparks;
        sparks = spark->next;
        spark->next = live_;
        live_ = spark;
    }
}

// Creates up to n particles, spaced by the creation rate over the time since emissionClock_. The
// rate must be above 0, as simulate checks, because the interval is its inverse.
void GvParticles::emit(int32_t n, const Point3<float>& e, const Matrix& matrix, double now)
{
    const bool local = emitLocal.getValue() != 0;
    const Rotation& turn = emitterOrientation.getValue();
    Matrix rotation;
    const bool rotated = turn.angle != 0.0f;
    if (rotated)
        rotation.setAxisAngle(Point3<float>{turn.x, turn.y, turn.z}, turn.angle);
    const int32_t limit = maxParticles.getValue();
    // A negative maxParticles sets no limit here. With 480 particles alive, a limit of 500 and n =
    // 50, 20 remain. The sum is taken in 64 bits so that it cannot overflow.
    if (limit >= 0 && static_cast<int64_t>(liveParticles_) + n > limit)
        n = limit - liveParticles_;
    if (n <= 0)
        return;
    const float step = 1.0f / static_cast<float>(std::max(n, 1));
    const double interval = 1.0 / static_cast<double>(creationRate.getValue());
    const Point3<float> from = previousEmitter_;
    const Point3<float> path = e - from;
    const float spread = emitterSpread.getValue();
    const float radius = emitterRadius.getValue();
    const Point3<float>& speeds = emitVelocity.getValue();
    const float speedVariation = emitVelocityVariation.getValue();
    const Point3<float>& startColor = emitColor.getValue();
    const float colorVariation = emitColorVariation.getValue();
    const Point3<float>& fadeTo = fadeColor.getValue();
    const bool align = directionAlign.getValue() != 0;
    float f = 0.0f;
    // At a rate of 500 the clock moves 0.002 seconds per particle. With the clock 0.02 seconds
    // behind, ten particles are born at ages 0.02, 0.018 and so on down to 0.002, which gives an
    // even stream rather than a clump per frame.
    while (now > emissionClock_ && n > 0) {
        f += step;
        GParticle* p = newRecord(GParticle::kParticle);
        if (p == nullptr)
            return;
        p->next = live_;
        live_ = p;
        --n;
        p->radius = randScale(particleRadius.getValue(), particleRadiusVariation.getValue());
        // Births are spread along the way the emitter went since the last step; f rises by 1/n
        // each time and reaches 1, the present place, at the nth particle.
        p->birthPosition = from + path * f;
        Point3<float> direction;
        Point3<float> point;
        // The sampled point replaces the place on the emitter's path. If sampling fails, the
        // particle falls back to the cone below.
        if (surface_ && surface_->sample(point, direction)) {
            point += emitterPosition.getValue();
            if (!local) {
                matrix.transformPoint(point, point);
                matrix.transformVector(direction, direction);
            }
            p->birthPosition = point;
        } else {
            const double theta = randomB_.unit() * kParticlePi * 2.0;
            // emitterSpread is a share of half a turn: 0.25 gives a cone of 45 degrees around the
            // y axis, and 1 gives every direction.
            const double phi = randomB_.unit() * kParticlePi * spread;
            direction = {static_cast<float>(std::sin(phi) * std::cos(theta)), static_cast<float>(std::cos(phi)),
                         static_cast<float>(std::sin(phi) * std::sin(theta))};
        }
        if (rotated)
            rotation.transformVector(direction, direction);
        // Starts the particle off the emitter point, in the direction it will fly.
        if (radius > 0.0f)
            p->birthPosition += direction * radius;
        const float s = speedVariation > 0.0f ? 1.0f - randomA_.unit() * speedVariation : 1.0f;
        // Each axis has its own speed, so unequal emitVelocity values also bend the direction.
        p->velocity = particleScaled(speeds, direction * s);
        p->birthVelocity = p->velocity;
        p->position = p->birthPosition;
        if (align)
            particleOrient(*p);
        if (colorVariation > 0.0f) {
            p->color = {randScale(startColor.x, colorVariation), randScale(startColor.y, colorVariation),
                        randScale(startColor.z, colorVariation), 1.0f};
        } else {
            p->color = {startColor.x, startColor.y, startColor.z, 1.0f};
        }
        p->fadeColor = {fadeTo.x, fadeTo.y, fadeTo.z, fadeAlpha.getValue()};
        p->fade = 1.0f;
        p->birthTime = emissionClock_;
        p->lifeTime = randScale(static_cast<float>(maxLifeTime.getValue()), maxLifeTimeVariation.getValue());
        // The share is taken of this particle's own lifetime, after its random variation.
        p->fadeThreshold = static_cast<float>(fadeStartFraction.getValue() * p->lifeTime);
        // Makes up for the part of the step since its birth: at speed 5 and age 0.018, it starts
        // 0.09 further on.
        p->position += p->velocity * static_cast<float>(now - p->birthTime);
        emissionClock_ += interval;
    }
}

// Takes the triangles of the emitter node's shell, having the node build the shell first if it has
// none. Without a usable shell surface_ is empty, and emit falls back to the cone.
void GvParticles::refreshEmitterSurface(GTraversal& traversal)
{
    GvNode* held = emitter.getValue();
    GvNode* node = held != nullptr ? held->getEffectiveNode(false) : nullptr;
    auto* source = rtCast<GvGeometryNode>(node);
    GShell* shell = nullptr;
    // A Particles node emits from no Particles node: it has no surface, and one standing for itself
    // would build a shell of its own in its own render.
    if (source != nullptr && rtCast<GvParticles>(source) == nullptr) {
        if (source->getShell() == nullptr)
            source->buildShell(traversal);
        shell = source->getShell();
    }
    if (shell == nullptr) {
        surface_.reset();
        return;
    }
    if (!surface_)
        surface_ = std::make_unique<GParticleEmitterSurface>();
    if (!surface_->setShell(shell))
        surface_.reset();
}

// Fills sorted_ with the live records, farthest first, so that nearer particles blend over farther
// ones. The pointers are good only until the next step or reset.
int32_t GvParticles::sortByDistance(const Point3<float>& eye)
{
    sorted_.clear();
    sorted_.reserve(static_cast<size_t>(liveRecords_));
    for (GParticle* p = live_; p != nullptr; p = p->next) {
        // Squared distances sort in the same order as distances and spare a square root per
        // particle.
        p->sortKey = (p->position - eye).lengthSquared();
        sorted_.push_back(p);
    }
    std::sort(sorted_.begin(), sorted_.end(),
              [](const GParticle* a, const GParticle* b) { return a->sortKey > b->sortKey; });
    return static_cast<int32_t>(sorted_.size());
}

bool GvParticles::getBBox(BBox& box)
{
    const Point3<float>& size = bboxSize.getValue();
    // A negative x size means that no box was given; the other two components are not looked at.
    if (size.x < 0.0f) {
        box.setEmpty();
        return false;
    }
    const Point3<float>& centre = bboxCenter.getValue();
    box.minimum = centre - size * 0.5f;
    box.maximum = centre + size * 0.5f;
    return true;
}

BBox GvParticles::traversalBox() const
{
    BBox box;
    const Point3<float>& size = bboxSize.getValue();
    const Point3<float>& centre = bboxCenter.getValue();
    if (size.x >= 0.0f) {
        box.minimum = centre - size * 0.5f;
        box.maximum = centre + size * 0.5f;
        return box;
    }
    const Point3<float>& e = emitterPosition.getValue();
    const float r = emitterRadius.getValue();
    box.minimum = {e.x - r, -e.y - r, -e.z - r};
    box.maximum = {e.x + r, e.y + r, e.z + r};
    return box;
}

int32_t GvParticles::doBBox(GTraversal& traversal)
{
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
        boxes->addBox(traversalBox(), false);
    return 0;
}

// Any action empties the node; later steps fill it again while it is enabled.
int32_t GvParticles::doAction(GTraversal&)
{
    reset();
    return 1;
}

int32_t GvParticles::doRaySelect(GTraversal&)
{
    return 0;
}

int32_t GvParticles::doGeometry(GTraversal&)
{
    return 0;
}

int32_t GvParticles::doBuildShell(GTraversal&)
{
    return 0;
}

int32_t GvParticles::doEvents(GTraversal&)
{
    return 0;
}

// Accepts a geometry or a shape, judged by the node the child stands for, but stores the child
// itself. It replaces the earlier geometry.
bool GvParticles::addChild(GvNode* child)
{
    GvNode* node = child != nullptr ? child->getEffectiveNode(false) : nullptr;
    if (rtCast<GvGeometryNode>(node) == nullptr && rtCast<GvShape>(node) == nullptr)
        return false;
    geometry.setValue(child);
    return true;
}

int32_t GvParticles::fieldChanged(GvField* field)
{
    if (field == &enabled) {
        if (enabled.getValue() == 0)
            reset();
        // Re-enabling neither jumps from the old emitter place nor back-fills the time it was off.
        previousEmitterSet_ = false;
        // The time spent switched off is not counted as elapsed in the next step.
        if (GvBrowserServices* browser = getBrowser())
            lastStep_ = browser->getTime();
    } else if (field == &emitter) {
        emitterDirty_ = true;
    }
    quadsMoved_ = true;
    setRedraw();
    return setChanged();
}

// Moves nothing: it asks for the redraw in which step does the work. A disabled node asks for
// none.
int32_t GvParticles::tick(double)
{
    if (enabled.getValue() == 0)
        return 0;
    setRedraw();
    return 1;
}

// Takes one step of world time for the node, once per time value. The smoothed step length, the
// viewer's distance and the emitter surface are made ready here for simulate.
int32_t GvParticles::step(GglRenderTraversal& render)
{
    GvBrowserServices* browser = render.browser != nullptr ? render.browser : getBrowser();
    if (browser == nullptr)
        return 0;
    const double now = browser->getTime();
    // Drawing the node again at the same time, as for a second view, must not move the particles
    // twice.
    if (!(now > lastStep_))
        return 0;
    const bool local = emitLocal.getValue() != 0;
    Matrix matrix;
    if (const Matrix* held = local ? render.getInverseMatrix() : render.getMatrix())
        matrix = *held;
    float distance = 1.0f;
    if (lodRange.getValue() > 0.0f) {
        const Point3<float> eye = local ? render.localEyePoint() : render.eye;
        distance = (emitterPosition.getValue() - eye).length();
        // A level-of-detail scale of 2 halves the distance, so emission stays dense farther out.
        if (render.lodScaleDiffers && render.lodScale > 0.0f)
            distance /= render.lodScale;
    }
    // A step far longer than the one before (a stall) moves by the one before: both are world time, so a
    // stepped run gives the same particles on every run.
    const double elapsed = now - lastStep_;
    const double limit = previousElapsed_;
    // Otherwise nine tenths of the new time and one tenth of the last step smooth out uneven
    // frames. After frames of 0.016 seconds, a pause of 2 seconds still moves by 0.016. With no
    // earlier step there is no limit, and simulate caps the length at 1 second.
    stepLength_ = limit > 0.0 && elapsed > limit + 0.1 ? limit : 0.1 * stepLength_ + 0.9 * elapsed;
    previousElapsed_ = elapsed;
    lastStep_ = now;
    // The flag waits for a render because refreshEmitterSurface may need a traversal to build the
    // shell.
    if (emitterDirty_) {
        refreshEmitterSurface(render);
        emitterDirty_ = false;
    }
    return simulate(matrix, stepLength_, distance, now);
}

template <class Visit>
void GvParticles::forEachCopy(GGeometryTraversal& traversal, Visit visit)
{
    const int32_t trails = numTrails.getValue();
    const auto draw = [&](const GParticle& p) {
        const int32_t copies = trailCopies(p.velocity, trails);
        // With 4 copies, each lies 0.01 seconds of flight behind the one before. The first is at
        // the particle itself.
        const Point3<float> back = p.velocity * (-kParticleTrailSeconds / static_cast<float>(copies));
        Point3<float> at = p.position;
        for (int32_t c = 0; c < copies; ++c) {
            if (!visit(p, at))
                return false;
            at += back;
        }
        return true;
    };
    if (sort.getValue() != 0) {
        sortByDistance(traversal.localEyePoint());
        for (const GParticle* p : sorted_) {
            if (!draw(*p))
                return;
        }
        return;
    }
    for (const GParticle* p = live_; p != nullptr; p = p->next) {
        if (!draw(*p))
            return;
    }
}

// Tells whether the vertex colours alone decide the quads' alpha, so that opaque ones may skip
// blending. Whatever it does not recognise counts as a possible source of alpha and gives false.
bool GvParticles::alphaOnlyFromColours(GglRenderTraversal& render)
{
    const auto* queued = rtCast<GGvglRenderTraversal>(&render);
    if ((queued != nullptr && queued->drawingTransparent) || render.currentTexture != nullptr ||
        render.renderState->effects().currentEffectShader() != nullptr)
        return false;
    // No appearance, or an Appearance with neither texture nor shaders.
    GvNode* look = render.currentAppearance;
    if (look == nullptr)
        return true;
    // The marker has to be ruled out first, as it is not a node that could be cast.
    if (look == GTraversal::reapplyMarker() || rtCast<GvShaderAppearance>(look) != nullptr)
        return false;
    const auto* plain = rtCast<GvAppearance>(look);
    return plain != nullptr && plain->texture.getValue() == nullptr && plain->shaders.getCount() == 0;
}

// Compares exactly, without tolerance: the slightest change of view or setting must build new
// quads, or old ones would stay on the screen.
bool GvParticles::QuadKey::equals(const QuadKey& o) const
{
    for (int32_t k = 0; k < 4; ++k) {
        if (turned[k].differs(o.turned[k]))
            return false;
    }
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            if (toClip(r, c) != o.toClip(r, c))
                return false;
        }
    }
    return eye.equals(o.eye) && state == o.state && vertexLimit == o.vertexLimit && trails == o.trails &&
           align == o.align && sorted == o.sorted;
}

// Draws the particles as quads whose corners are turned by the given matrix. If neither particles
// nor key changed since the held frame, the batch redraws it; otherwise all quads are built anew,
// within the coverage limit. Returns 0 when a draw failed.
int32_t GvParticles::drawQuads(GglRenderTraversal& render, const Matrix& corners)
{
    GRenderState& state = *render.renderState;
    if (!batch_)
        batch_ = std::make_unique<QuadBatch>(state.quadBatchPath());
    batch_->setPath(state.quadBatchPath());
    batch_->beginFrame(state.maxVerticesPerBuffer);

    QuadKey key;
    const float s = corners.averageScale();
    const Point3<float> square[4] = {{-s, s, 0.0f}, {-s, -s, 0.0f}, {s, -s, 0.0f}, {s, s, 0.0f}};
    Point3<float> (&turned)[4] = key.turned;
    for (int32_t k = 0; k < 4; ++k)
        corners.transformVector(square[k], turned[k]);
    constexpr float kU[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    constexpr float kV[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const bool align = directionAlign.getValue() != 0;

    // Saved for the end of the function, since the quads need lighting and depth writes off, and
    // each batch sets blending for itself.
    const bool depthWrite = state.depthWrite;
    const bool lighting = state.lighting;
    const bool blending = state.blending;
    const bool alphaFromColours = alphaOnlyFromColours(render);
    state.setCulling(false, state.frontClockwise);
    state.setLighting(false);
    state.setBlending(true);
    state.setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
    state.setDepthWrite(false);
    render.loadModelMatrix(state);

    // A quad's share of the view: its half size in normalised device units, from its depth in clip space.
    Matrix modelView = state.worldMatrix;
    modelView.postMultiply(state.viewMatrix);
    Matrix& toClip = key.toClip;
    toClip = modelView;
    toClip.postMultiply(state.projectionMatrix);
    // The larger of the two projection scales, so that a quad's size is not underrated in a wide
    // or tall view.
    const float lens = std::max(std::fabs(state.projectionMatrix(0, 0)), std::fabs(state.projectionMatrix(1, 1)));
    const float reach = turned[0].length() * modelView.averageScale() * lens;
    key.sorted = sort.getValue() != 0;
    // The eye matters only to the drawing order, so it stays out of the key while sorting is off.
    if (key.sorted)
        key.eye = render.localEyePoint();
    key.state = &state;
    // Also keeps redraw within bounds: the held corners were batched under this same limit.
    key.vertexLimit = state.maxVerticesPerBuffer;
    key.trails = numTrails.getValue();
    key.align = align;

    bool drawn = true;
    if (!quadsMoved_ && batch_->holdsFrame() && key.equals(quadKey_)) {
        // Neither the particles nor the view moved: the same quads, as a build would make them again.
        if (!stopRequested(render.stopRequest()))
            drawn = batch_->redraw(render, state, alphaFromColours);
    } else {
        double covered = 0.0;
        bool cut = false;
        GStopCheck stop(render.stopRequest());
        // Corner offsets and packed colours are shared by runs of particles of one radius and one colour.
        Point3<float> offsets[4] = {};
        // NaN equals nothing, so the first particle always computes the offsets.
        float offsetsRadius = std::numeric_limits<float>::quiet_NaN();
        Point4<float> packedFrom = {offsetsRadius, offsetsRadius, offsetsRadius, offsetsRadius};
        uint32_t color = 0;
        forEachCopy(render, [&](const GParticle& p, const Point3<float>& at) {
            // A device buffer failed: the rest waits for the next frame.
            if (!drawn || stop.step()) {
                cut = true;
                return false;
            }
            // The fourth clip coordinate of the point as a row vector; at 0 or below, the point is
            // not in front of the eye.
            const float w = at.x * toClip(0, 3) + at.y * toClip(1, 3) + at.z * toClip(2, 3) + toClip(3, 3);
            const float half = w > 0.0f ? reach * p.radius / w : 1.0f;
            // Adds the share of the view the quad takes: a half size of 0.1 adds 0.01, so a
            // hundred such quads make one view. A quad that is too large, or not in front of the
            // eye, counts as a whole view.
            covered += half < 1.0f ? static_cast<double>(half) * half : 1.0;
            if (covered > kFillScreens) {
                const GString text = GString::fromFormat(
                    128, L"particles cover more than %d views in one frame: the rest is not drawn", int(kFillScreens));
                reportStop(text.text());
                cut = true;
                return false;
            }
            const Point4<float> c = particleClampedColor(p.displayedColor());
            if (c.differs(packedFrom)) {
                color = packColorArgb(c.x, c.y, c.z, c.w);
                packedFrom = c;
            }
            Vertex* quad = batch_->addQuad(color);
            if (align) {
                Matrix orientation;
                p.orientation.toMatrix(orientation);
                for (int32_t k = 0; k < 4; ++k) {
                    Point3<float> corner;
                    orientation.transformVector(turned[k], corner);
                    const Point3<float> v = at + corner * p.radius;
                    quad[k] = Vertex{v.x, v.y, v.z, color, kU[k], kV[k]};
                }
            } else {
                // An aligned quad turns with its own particle and cannot share these offsets.
                if (p.radius != offsetsRadius) {
                    for (int32_t k = 0; k < 4; ++k)
                        offsets[k] = turned[k] * p.radius;
                    offsetsRadius = p.radius;
                }
                for (int32_t k = 0; k < 4; ++k) {
                    const Point3<float> v = at + offsets[k];
                    quad[k] = Vertex{v.x, v.y, v.z, color, kU[k], kV[k]};
                }
            }
            // Emptied as soon as it is full, so addQuad has room for the next particle.
            if (batch_->full())
                drawn = batch_->flush(render, state, alphaFromColours);
            return true;
        });
        // Flush comes first in the expression so that the remaining quads are sent even after an
        // earlier batch failed.
        drawn = batch_->flush(render, state, alphaFromColours) && drawn;
        // Only a whole frame is drawn again.
        if (cut || !drawn)
            batch_->forget();
        // The key is stored for a cut frame too; forget has already ruled out its reuse.
        quadKey_ = key;
        quadsMoved_ = false;
    }

    state.setDepthWrite(depthWrite);
    state.setLighting(lighting);
    state.setBlending(blending);
    return drawn ? 1 : 0;
}

// Draws the geometry node once per copy, scaled by the particle's radius, and puts the particle's
// colour into the current material if there is one.
int32_t GvParticles::drawGeometry(GglRenderTraversal& render)
{
    GvNode* shape = geometry.getValue();
    // A copy that leads back here would draw copies of copies without end.
    if (shape == nullptr || drawingCopies_ || render.depth >= render.maxDepth)
        return 0;
    const bool local = emitLocal.getValue() != 0;
    Matrix current;
    if (const Matrix* held = render.getMatrix())
        current = *held;
    // The traversal may hold the marker that asks for the material to be applied again, which is no node.
    GvNode* materialNode =
        render.currentMaterial != GTraversal::reapplyMarker() ? render.currentMaterial : nullptr;
    auto* material = rtCast<GvMaterial>(materialNode);
    int32_t result = 1;
    drawingCopies_ = true;
    forEachCopy(render, [&](const GParticle& p, const Point3<float>& at) {
        Matrix m;
        // The order is scale, then place, then the node's matrix. Scaling after the move would
        // also scale the particle's distance from the origin.
        if (p.radius != 1.0f)
            m.scale(Point3<float>{p.radius, p.radius, p.radius});
        Matrix place;
        place.initTranslation(at);
        m.postMultiply(place);
        // World particles already have their final place, so the node's matrix is left out.
        if (local)
            m.postMultiply(current);
        if (material != nullptr) {
            const Point4<float> c = p.displayedColor();
            material->diffuseColor.setValue(c.x, c.y, c.z);
        }
        ++render.depth;
        render.loadMatrix(m);
        render.resetState();
        result = shape->traverse(render);
        render.popAttributes();
        // A halted traversal ends the walk over the remaining copies.
        return !render.halted();
    });
    drawingCopies_ = false;
    return result;
}

// Culls, queues, steps and draws the node, in that order. The step comes late on purpose: a visit
// that is culled or only queues the node for the transparent pass leaves the particles untouched.
int32_t GvParticles::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (!render->isCenterSizeBoxVisible(bboxCenter.getValue(), bboxSize.getValue(), false))
        return kParticleCulled;
    if (!registered_ && traversal.registerNodes && traversal.browser != nullptr) {
        traversal.browser->registerNode(this);
        registered_ = true;
    }
    const int32_t marks = render->applyAppearance(nullptr, true) | static_cast<int32_t>(render->materialFlags);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return kParticleCulled;
    // A box with no extent: the emitter's place alone stands for the node in the transparent
    // queue.
    BBox emitterBox;
    emitterBox.minimum = emitterPosition.getValue();
    emitterBox.maximum = emitterPosition.getValue();
    if (queueIfTransparent(*render, emitterBox))
        return kQueuedTransparent;

    const int32_t stepped = step(*render);
    if (live_ == nullptr)
        return stepped;
    // A geometry node takes the place of quads, so billboard has no effect on it.
    if (geometry.getValue() != nullptr)
        return drawGeometry(*render);

    const bool local = emitLocal.getValue() != 0;
    const bool facing = billboard.getValue() != 0;
    GRenderState& state = *render->renderState;
    Matrix corners;
    if (local) {
        if (facing) {
            if (const Matrix* model = render->getMatrix())
                corners = *model;
            corners.postMultiply(state.viewMatrix);
            // The inverse of model and view together cancels their turning, so the quads face the
            // viewer once both are applied.
            corners.invert();
        }
        return drawQuads(*render, corners);
    }
    // The particles are in world coordinates.
    Matrix model;
    if (const Matrix* held = render->getMatrix())
        model = *held;
    if (facing) {
        corners = state.viewMatrix;
        corners.invert();
    } else {
        // Loading a plain matrix below removes the node's turning, so quads that do not face the
        // viewer get it through their corners.
        corners = model;
    }
    ++render->depth;
    // Keeps the node's matrix from being applied a second time to positions already in world
    // coordinates. The raised depth and popAttributes belong to this call, as in drawGeometry.
    render->loadMatrix(Matrix());
    const int32_t result = drawQuads(*render, corners);
    render->popAttributes();
    return result;
}
