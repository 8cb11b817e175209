#pragma once

// The Particles node: a geometry node that, once per rendered frame, emits particles from a point, a sphere
// or a geometry node's surface, moves them under gravity and a proportional acceleration, fades them, bursts
// them into sparks on the ground plane y = 0 and draws each as a camera-facing quad (with motion trails) or
// as a copy of a geometry node. Live records, sparks included, stop at the browser's per-node cap and at the
// world's memory budget.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/particlesystems/GParticle.h"
#include "nodes/particlesystems/GParticleEmitterSurface.h"
#include "nodes/particlesystems/GParticleRandom.h"
#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GGeometryTraversal;
class GglRenderTraversal;
class GRenderState;
class GvMemoryBudget;

class GvParticles : public GvGeometryNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvParticles);
    GV_DECLARE_FIELD_TABLE();

    // Vertices of one drawing batch at most: 16383 quads of four, as far as 16-bit indices reach.
    static constexpr int32_t kVertexCapacity = 65532;
    // Particles one step emits at most.
    static constexpr int32_t kMaxEmittedPerStep = 100000;
    static constexpr uint32_t kSeedA = 20071;
    static constexpr uint32_t kSeedB = 48271;
    static constexpr uint32_t kSeedSparks = 16807;

    GvParticles();
    ~GvParticles() override;

    // Simulates and draws; -4 when culled, -3 when queued as transparent, else the drawing's result or,
    // with nothing to draw, the step's.
    int32_t doRender(GTraversal& traversal) override;
    // Drops every particle; the next render starts afresh.
    int32_t doAction(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doBuildShell(GTraversal& traversal) override;
    int32_t doEvents(GTraversal& traversal) override;
    // The declared box; false (empty box) when bboxSize x is negative.
    bool getBBox(BBox& box) override;
    // A geometry node or a Shape becomes "geometry".
    bool addChild(GvNode* child) override;
    int32_t fieldChanged(GvField* field) override;
    // Keeps the frames coming while enabled.
    int32_t tick(double time) override;
    Kind sceneInfoKind() const override { return Kind::kOther; }
    bool isTimeDependent() const override { return true; }
    // The batch's shell holds device objects: both drop them with the batch.
    void releaseResources(GRenderState* renderState) override;
    void deviceLost(GRenderState* renderState) override;

    // Frees every record, the sort and index arrays and the emitter surface.
    void reset();
    // x, less a random part of variation (generator A); x itself for variation <= 0.
    float randScale(float x, float variation);
    // One step of dt seconds at world time now; matrix is the node's inverse matrix when "emitLocal" is
    // TRUE, else its local-to-world matrix, viewerDistance the emitter's distance from the viewer. 0 when
    // a record could not be had (the step stops there), else 1.
    int32_t simulate(const Matrix& matrix, double dt, float viewerDistance, double now);
    // Fills the sort array with the live records, farthest from eye first; their count.
    int32_t sortByDistance(const Point3<float>& eye);
    // The box the bounding-box walk adds: the declared one, else the emitter's reach.
    BBox traversalBox() const;
    // The copies drawn of a particle moving at velocity for numTrails (1 without trails).
    static int32_t trailCopies(const Point3<float>& velocity, int32_t numTrails);

    // Test and caller access to the state.
    const GParticle* firstParticle() const { return live_; }
    int32_t liveParticles() const { return liveParticles_; }
    int32_t liveRecords() const { return liveRecords_; }
    const std::vector<GParticle*>& sortedParticles() const { return sorted_; }
    GParticleRandom& generatorA() { return randomA_; }
    GParticleRandom& generatorB() { return randomB_; }
    GParticleRandom& sparkGenerator() { return randomSparks_; }
    GParticleEmitterSurface* emitterSurface() const { return surface_.get(); }
    double lastStepTime() const { return lastStep_; }
    double stepLength() const { return stepLength_; }
    // Refreshes the emitter surface from "emitter" (building its shell with traversal when it has none).
    void refreshEmitterSurface(GTraversal& traversal);

    GvSFVec3f bboxSize;
    GvSFVec3f bboxCenter;
    GvSFFloat lodRange;
    GvSFBool enabled;
    GvSFFloat particleRadius;
    GvSFFloat particleRadiusVariation;
    GvSFFloat particleRadiusRate;
    GvSFNode geometry;
    GvSFVec3f emitterPosition;
    GvSFFloat emitterRadius;
    GvSFFloat emitterSpread;
    GvSFVec3f emitVelocity;
    GvSFFloat emitVelocityVariation;
    GvSFRotation emitterOrientation;
    GvSFFloat creationRate;
    GvSFFloat creationRateVariation;
    GvSFInt32 maxParticles;
    GvSFTime maxLifeTime;
    GvSFFloat maxLifeTimeVariation;
    GvSFVec3f gravity;
    GvSFVec3f acceleration;
    GvSFColor emitColor;
    GvSFFloat emitColorVariation;
    GvSFNode emitter;
    GvSFColor fadeColor;
    GvSFFloat fadeAlpha;
    GvSFFloat fadeRate;
    GvSFFloat fadeStartFraction;
    GvSFInt32 numTrails;
    GvSFInt32 numSparks;
    GvSFVec3f sparkGravity;
    GvSFColor sparkFadeColor;
    GvSFBool sort;
    GvSFBool billboard;
    GvSFBool emitLocal;
    GvSFBool directionAlign;

    // The area the quads of one node may cover in one frame, in whole views: quads of a huge radius cost
    // as much to fill as millions of small ones.
    static constexpr double kFillScreens = 64.0;

private:
    struct Vertex;
    class QuadBatch;
    // What a frame's quads were built for: corners, view, eye (when sorted), device and the fields that shape
    // the quads of unchanged particles.
    struct QuadKey {
        Point3<float> turned[4] = {};
        Matrix toClip;
        Point3<float> eye{};
        const GRenderState* state = nullptr;
        int32_t vertexLimit = 0;
        int32_t trails = 0;
        bool align = false;
        bool sorted = false;

        bool equals(const QuadKey& other) const;
    };

    // A record from the free list or a new block, on the head of the live list and counted; null at the
    // live-record cap or past the world's budget (reported once per world).
    GParticle* newRecord(int32_t kind);
    // Puts the record on the free list.
    void freeRecord(GParticle* record);
    // Reports the first stop of a world's particles.
    void reportStop(const wchar_t* text);
    // numSparks sparks of parent onto the list sparks.
    void createSparks(const GParticle& parent, double now, GParticle*& sparks);
    // Fades, moves and ends the live records, making sparks of grounded particles.
    void updateParticles(float dt, double now);
    // Up to count new particles along the emitter's path to e.
    void emit(int32_t count, const Point3<float>& e, const Matrix& matrix, double now);
    // The emitter position in the particles' space.
    Point3<float> emitterInSpace(const Matrix& matrix) const;
    // The step of a frame, when world time moved on; the step's result or 0.
    int32_t step(GglRenderTraversal& render);
    // The quads of the live records; past kFillScreens screens of covered area in one frame, or at the
    // stop request, the rest of the frame is not drawn.
    int32_t drawQuads(GglRenderTraversal& render, const Matrix& corners);
    // Whether the quads' alpha comes from their colours alone: no texture, shader or transparent pass.
    static bool alphaOnlyFromColours(GglRenderTraversal& render);
    int32_t drawGeometry(GglRenderTraversal& render);
    // Calls visit(particle, position) for every copy of every particle in drawing order, until a visit
    // answers false.
    template <class Visit>
    void forEachCopy(GGeometryTraversal& traversal, Visit visit);
    // Releases what the records hold of the world's budget.
    void releaseCharge();

    GParticle* live_ = nullptr;
    GParticle* free_ = nullptr;
    std::vector<std::unique_ptr<GParticle[]>> blocks_;
    int32_t liveParticles_ = 0;
    int32_t liveRecords_ = 0;
    std::shared_ptr<GvMemoryBudget> budget_;
    int64_t chargedBytes_ = 0;

    double lastStep_ = 0.0;
    double previousElapsed_ = 0.0;
    double stepLength_ = 0.0;
    double emissionClock_ = 0.0;
    Point3<float> previousEmitter_{};
    bool previousEmitterSet_ = false;

    // Fixed seeds, each node its own generators: the same world gives the same particles on every run.
    GParticleRandom randomA_{kSeedA};
    GParticleRandom randomB_{kSeedB};
    GParticleRandom randomSparks_{kSeedSparks};

    std::vector<GParticle*> sorted_;
    std::unique_ptr<GParticleEmitterSurface> surface_;
    bool emitterDirty_ = true;
    bool registered_ = false;
    // Set when the cap or the budget stopped new records for the rest of the step.
    bool stepStopped_ = false;
    bool stopReported_ = false;
    bool drawingCopies_ = false;
    std::unique_ptr<QuadBatch> batch_;
    // Set when a record, a field or anything a quad is built from changed since the last build; clear,
    // a frame with the same key draws the quads it holds again.
    bool quadsMoved_ = true;
    QuadKey quadKey_;
};
