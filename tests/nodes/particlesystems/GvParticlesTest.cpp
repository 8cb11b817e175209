/*
 * Checks a particle node in two ways: by stepping its simulation directly with a chosen time, step
 * and viewer distance, and by rendering it through a traversal whose state records the drawn
 * shells. Random generators are seeded, so runs repeat. The first step or frame starts the node's
 * emission clock without emitting, which is why most tests need two before they see a particle.
 * Later tests cover emitter surfaces, coordinate spaces, geometry copies and the limits on
 * records, drawn area and memory.
 */
#include "nodes/particlesystems/GvParticles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvShape.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/GvTextureServices.h"

namespace {

using testsupport::RecordingReporter;

// Not 0, because lastStepTime reads 0.0 on a node that has not stepped yet, and a test tells the
// two apart.
constexpr double kStart = 10.0;

// Texture services that only hand out a world budget.
class BudgetServices final : public GvTextureServices {
public:
    explicit BudgetServices(int64_t limit) : budget(std::make_shared<GvMemoryBudget>(limit)) {}
    CDX9ImageReader* getImageDecoder(bool) override { return nullptr; }
    bool hasBackgroundLoader() const override { return false; }
    bool mayCreateTexture() const override { return true; }
    void countTextureCreated(bool) override {}
    int64_t dataUrlLimit() const override { return 1000; }
    GRenderState* textureRenderState() const override { return nullptr; }
    bool firstMissingImageReport(const wchar_t*) override { return true; }
    // Each call returns the same budget, so nodes that use these services share one limit.
    std::shared_ptr<GvMemoryBudget> textureMemoryBudget() override { return budget; }

    std::shared_ptr<GvMemoryBudget> budget;
};

struct Counts {
    int32_t particles = 0;
    int32_t sparks = 0;
};

// Element by element, exactly.
template <class Point>
bool samePoints(const std::vector<Point>& a, const std::vector<Point>& b)
{
    // With both ends given, lists of different length compare as unequal instead of being read
    // past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Point& x, const Point& y) { return x.equals(y); });
}

Counts countKinds(const GvParticles& node)
{
    Counts counts;
    // Sparks sit in the same list as particles and differ by their kind.
    for (const GParticle* p = node.firstParticle(); p != nullptr; p = p->next)
        ++(p->kind == GParticle::kSpark ? counts.sparks : counts.particles);
    return counts;
}

// Holds one node with recording services, a traversal and a render state. Tests that need several
// settings make nodes of their own and must seed them too.
class Particles : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.reporter = &reporter;
        services.setLastFrameSeconds(0.04);
        render.browser = &services;
        render.initStacks();
        // Culling is off so that a frame steps and draws whatever the frustum is; the culling test
        // turns it on.
        render.viewCulling = false;
        node().setBrowser(&services);
        seed(node());
    }
    // Looks through the handle on each call, so a test may put another node in held and go on
    // using node().
    GvParticles& node() { return static_cast<GvParticles&>(*held); }
    // Fixed seeds for the three generators make counts and directions the same on each run.
    static void seed(GvParticles& particles)
    {
        particles.generatorA().seed(7);
        particles.generatorB().seed(11);
        particles.sparkGenerator().seed(13);
    }
    // Steps of dt seconds from kStart on for seconds; the world time reached.
    static double run(GvParticles& particles, double seconds, double dt = 0.04, double from = kStart,
                      float viewerDistance = 1.0f)
    {
        // Rounded, because a quotient such as 1.0 / 0.04 may come out just below 25 and would lose
        // a step when cut off.
        const auto steps = static_cast<int32_t>(std::lround(seconds / dt));
        double now = from;
        for (int32_t i = 0; i < steps; ++i) {
            // Computed from the start instead of summed up, so rounding errors do not grow with
            // the number of steps.
            now = from + (i + 1) * dt;
            particles.simulate(Matrix(), dt, viewerDistance, now);
        }
        return now;
    }
    // One rendered frame at world time t: what it answered.
    int32_t frame(double t)
    {
        services.time = t;
        // Emptied before drawing, so drawnShells holds the shells of this frame alone.
        state.drawnShells.clear();
        return node().doRender(render);
    }
    // The centres of the quads drawn in the last frame, in drawing order.
    std::vector<Point3<float>> drawnQuadCentres() const
    {
        std::vector<Point3<float>> centres;
        for (const auto& shell : state.drawnShells) {
            // Four vertices in a row make one quad; their mean is its centre whichever way it
            // faces.
            for (size_t i = 0; i + 3 < shell.positions.size(); i += 4) {
                Point3<float> sum{0, 0, 0};
                for (size_t k = 0; k < 4; ++k)
                    sum += shell.positions[i + k];
                centres.push_back(sum * 0.25f);
            }
        }
        return centres;
    }

    RecordingReporter reporter;
    RecordingBrowserServices services;
    RecordingRenderState state;
    GGvglRenderTraversal render{&state};
    // Declared last, so the node is let go before the state, services and reporter it uses.
    GvNodeHandle held{new GvParticles};
};

TEST_F(Particles, DefaultsLeaveTheEmitterInTheConeAtFiveHundredASecond)
{
    run(node(), 1.0);
    // The first step starts the emission clock; 24 steps of 20 follow.
    EXPECT_NEAR(node().liveParticles(), 480, 5);
    for (const GParticle* p = node().firstParticle(); p != nullptr; p = p->next) {
        EXPECT_FLOAT_EQ(p->birthPosition.x, 0.0f);
        EXPECT_FLOAT_EQ(p->birthPosition.y, 3.0f);
        EXPECT_FLOAT_EQ(p->birthPosition.z, 0.0f);
        // The unit direction is the birth velocity over emitVelocity (2.5 5 2.5).
        const float side = std::hypot(p->birthVelocity.x / 2.5f, p->birthVelocity.z / 2.5f);
        const double degrees = std::atan2(side, p->birthVelocity.y / 5.0f) * 180.0 / 3.14159265358979;
        // The default cone opens 45 degrees to each side of the axis; the small surplus allows for
        // rounding.
        EXPECT_LE(degrees, 45.01);
    }
    // Two more seconds would add about 1000 particles, so the count stays at the default limit of
    // 500.
    run(node(), 2.0, 0.04, kStart + 1.0);
    EXPECT_EQ(node().liveParticles(), 500);
}

TEST_F(Particles, ParticlesVanishByTheirFadeOrLifetime)
{
    struct Case {
        double lifeTime;
        double oldest;
    };
    // Fade 1 at 0.25 a second ends a particle at age 4 unless its lifetime ends first.
    for (const Case& c : {Case{5.0, 4.0}, Case{3.0, 3.0}}) {
        GvNodeHandle fresh(new GvParticles);
        auto& particles = static_cast<GvParticles&>(*fresh);
        seed(particles);
        // Without a count limit emission goes on, so the oldest age is set by the way particles
        // end and not by a shortage of new ones.
        particles.maxParticles.setValue(-1);
        particles.maxLifeTime.setValue(c.lifeTime);
        // Eight seconds are longer than either life, so the first particles have had time to end.
        const double now = run(particles, 8.0);
        double oldest = 0.0;
        for (const GParticle* p = particles.firstParticle(); p != nullptr; p = p->next)
            oldest = std::max(oldest, now - p->birthTime);
        // The margins are a little over two steps of 0.04 s, because a particle ends on a step and
        // not at the exact moment.
        EXPECT_LT(oldest, c.oldest + 0.09) << c.lifeTime;
        EXPECT_GT(oldest, c.oldest - 0.1) << c.lifeTime;
    }
}

TEST_F(Particles, ACulledFrameOrOneWithoutTimeNeitherEmitsNorMoves)
{
    render.viewCulling = true;
    // Every point of the declared box (100 around the origin) lies outside this plane.
    render.frustumPlanes.append(Plane{{1.0f, 0.0f, 0.0f}, 100.0f});
    for (double t : {kStart, kStart + 0.04, kStart + 0.08})
        EXPECT_EQ(frame(t), -4);
    EXPECT_EQ(node().liveRecords(), 0);
    EXPECT_EQ(node().lastStepTime(), 0.0);

    render.viewCulling = false;
    for (double t : {kStart, kStart + 0.04, kStart + 0.08})
        frame(t);
    ASSERT_GT(node().liveRecords(), 0);
    const int32_t count = node().liveRecords();
    const Point3<float> first = node().firstParticle()->position;
    // The same time again is a step of length 0: nothing is born or moved, yet the particles are
    // still drawn.
    frame(kStart + 0.08);
    EXPECT_EQ(node().liveRecords(), count);
    EXPECT_EQ(node().firstParticle()->position.y, first.y);
    EXPECT_FALSE(state.drawnShells.empty());
}

TEST_F(Particles, RatesMaxParticlesAndViewerDistanceSetTheCount)
{
    struct Case {
        const char* name;
        float rate;
        double dt;
        float distance;
        float emitterRadius;
        int32_t expected;
    };
    const Case cases[] = {
        // 10 a second in steps of 0.01: each step's count rounds to 0, the clock still lets one out per 0.1 s.
        {"rounded to 0", 10.0f, 0.01, 1.0f, 0.0f, 10},
        {"beyond lodRange", 500.0f, 0.04, 150.0f, 0.0f, 0},
        // Halfway to lodRange every step's 20 become 10.
        {"halfway", 500.0f, 0.04, 50.0f, 0.0f, 240},
        {"within emitterRadius", 500.0f, 0.04, 50.0f, 60.0f, 480},
    };
    // A new node for each case keeps the counts apart. At 500 a second a step of 0.04 s emits 20,
    // and 24 of the 25 steps emit: 480, or 240 when each step is halved. A viewer at distance 50
    // inside an emitterRadius of 60 gets the full count.
    for (const Case& c : cases) {
        GvNodeHandle fresh(new GvParticles);
        auto& particles = static_cast<GvParticles&>(*fresh);
        seed(particles);
        particles.creationRate.setValue(c.rate);
        particles.emitterRadius.setValue(c.emitterRadius);
        run(particles, 1.0, c.dt, kStart, c.distance);
        EXPECT_NEAR(particles.liveParticles(), c.expected, 3) << c.name;
    }
}

TEST_F(Particles, MaxParticlesZeroEmitsNothingButExistingParticlesStillMakeSparks)
{
    node().maxParticles.setValue(-1);
    double now = run(node(), 0.5);
    const int32_t before = node().liveParticles();
    ASSERT_GT(before, 0);
    // A limit of 0 stops new particles but leaves those in flight, which go on to fall and burst.
    node().maxParticles.setValue(0);
    node().numSparks.setValue(3);
    int32_t sparksSeen = 0;
    // Three seconds give the particles time to fall to the ground. The count of particles must not
    // rise on any step, although sparks appear meanwhile.
    for (int32_t i = 0; i < 75; ++i) {
        now += 0.04;
        const int32_t was = node().liveParticles();
        node().simulate(Matrix(), 0.04, 1.0f, now);
        EXPECT_LE(node().liveParticles(), was);
        // The maximum is kept because sparks fade quickly and may be gone again at the end.
        sparksSeen = std::max(sparksSeen, countKinds(node()).sparks);
    }
    EXPECT_GT(sparksSeen, 0);
}

TEST_F(Particles, AGroundedParticleBurstsIntoSparksThatFadeFast)
{
    // One particle falling straight down at 1 unit a second from y 0.3 onto the ground plane.
    GvParticles& p = node();
    p.maxParticles.setValue(1);
    p.emitterSpread.setValue(0.0f);
    p.emitVelocity.setValue(0.0f, -1.0f, 0.0f);
    p.emitVelocityVariation.setValue(0.0f);
    p.gravity.setValue(0.0f, 0.0f, 0.0f);
    p.emitterPosition.setValue(1.0f, 0.3f, 2.0f);
    p.numSparks.setValue(3);
    double now = kStart;
    // Falling 0.3 at 1 unit a second takes about 0.3 s, so the limit of one second merely ends the
    // loop if no spark appears.
    while (countKinds(p).sparks == 0 && now < kStart + 1.0) {
        now += 0.01;
        p.simulate(Matrix(), 0.01, 1.0f, now);
    }
    std::vector<const GParticle*> sparks;
    for (const GParticle* q = p.firstParticle(); q != nullptr; q = q->next) {
        if (q->kind == GParticle::kSpark)
            sparks.push_back(q);
    }
    ASSERT_EQ(sparks.size(), 3u);
    for (const GParticle* spark : sparks) {
        // Sparks start at the particle's x and z but at height 0.1, and they are inspected on the
        // step of the burst, before they have moved.
        EXPECT_FLOAT_EQ(spark->position.x, 1.0f);
        EXPECT_FLOAT_EQ(spark->position.y, 0.1f);
        EXPECT_FLOAT_EQ(spark->position.z, 2.0f);
    }
    // They all end within 1 / 2.25 s (later particles may burst after them).
    const double burst = now;
    // 45 steps of 0.01 s are 0.45 s, just over the 0.444 s a spark lasts.
    for (int32_t i = 0; i < 45; ++i) {
        now += 0.01;
        p.simulate(Matrix(), 0.01, 1.0f, now);
    }
    for (const GParticle* q = p.firstParticle(); q != nullptr; q = q->next)
        EXPECT_FALSE(q->kind == GParticle::kSpark && q->birthTime <= burst);

    // Without sparks the particle passes through the ground plane.
    GvNodeHandle fresh(new GvParticles);
    auto& through = static_cast<GvParticles&>(*fresh);
    seed(through);
    through.maxParticles.setValue(1);
    through.emitterSpread.setValue(0.0f);
    through.emitVelocity.setValue(0.0f, -1.0f, 0.0f);
    through.gravity.setValue(0.0f, 0.0f, 0.0f);
    through.emitterPosition.setValue(1.0f, 0.3f, 2.0f);
    // In 0.6 s at about 1 unit a second the particle gets from 0.3 to well below 0, through the
    // height where the other one burst.
    run(through, 0.6, 0.01);
    ASSERT_NE(through.firstParticle(), nullptr);
    EXPECT_LT(through.firstParticle()->position.y, 0.0f);
    EXPECT_EQ(countKinds(through).sparks, 0);
}

TEST_F(Particles, DisablingClearsEveryParticleAtOnce)
{
    run(node(), 0.5);
    ASSERT_GT(node().liveRecords(), 0);
    node().enabled.setValue(false);
    // The field change itself clears the list; no tick or frame comes in between.
    EXPECT_EQ(node().liveRecords(), 0);
    EXPECT_EQ(node().firstParticle(), nullptr);
    EXPECT_EQ(node().tick(kStart), 0);
    node().enabled.setValue(true);
    EXPECT_EQ(node().tick(kStart), 1);
}

TEST_F(Particles, AStepOverOneSecondCountsAsOneWithoutSmearingAlongTheJump)
{
    GvParticles& p = node();
    p.gravity.setValue(0.0f, 0.0f, 0.0f);
    p.emitterSpread.setValue(0.0f);
    p.emitVelocity.setValue(0.0f, 1.0f, 0.0f);
    p.emitVelocityVariation.setValue(0.0f);
    p.maxParticles.setValue(-1);
    double now = run(p, 0.2);
    // New particles go in at the head, so this pointer also marks where the older ones begin after
    // the next step.
    const GParticle* old = p.firstParticle();
    ASSERT_NE(old, nullptr);
    const float y = old->position.y;
    p.emitterPosition.setValue(50.0f, 3.0f, 0.0f);
    now += 5.0;
    // The viewer at the emitter: the count is not reduced.
    p.simulate(Matrix(), 5.0, 0.0f, now);
    // Five seconds count as one: at 1 unit a second the old particle rises by 1 and not by 5.
    EXPECT_NEAR(old->position.y, y + 1.0f, 1e-4f);
    int32_t fresh = 0;
    for (const GParticle* q = p.firstParticle(); q != old; q = q->next) {
        // The emitter moved from x 0 to 50, and the new particles all start at its new place
        // instead of being spread along the way.
        EXPECT_FLOAT_EQ(q->birthPosition.x, 50.0f);
        ++fresh;
    }
    // One second at the default rate of 500, which confirms that emission uses the shortened step
    // too.
    EXPECT_EQ(fresh, 500);
}

TEST(ParticleTrails, CopiesFollowTheSpeedUpToNumTrails)
{
    struct Case {
        float speedSquared;
        int32_t numTrails;
        int32_t copies;
    };
    // The speed asks for a number of copies, rising from 2 at a squared speed of 0.5 to 8 at 400,
    // and numTrails caps it: 6.25 asks for 4 and gets 3 with a cap of 3. A cap of 0 still leaves
    // the particle itself, and -1 sets no cap.
    const Case cases[] = {{6.25f, 0, 1}, {6.25f, 3, 3}, {6.25f, 9, 4}, {0.5f, 9, 2}, {3.9f, 9, 3},
                          {12.0f, 9, 5}, {15.0f, 9, 6}, {20.0f, 9, 7}, {400.0f, 9, 8}, {400.0f, -1, 8}};
    for (const Case& c : cases) {
        const Point3<float> v{std::sqrt(c.speedSquared), 0.0f, 0.0f};
        EXPECT_EQ(GvParticles::trailCopies(v, c.numTrails), c.copies) << c.speedSquared << " " << c.numTrails;
    }
}

TEST_F(Particles, ThreeTrailsAtSpeedTwoAndAHalfDrawCopiesOneSeventyFifthOfASecondApart)
{
    GvParticles& p = node();
    p.maxParticles.setValue(1);
    p.numTrails.setValue(3);
    p.gravity.setValue(0.0f, 0.0f, 0.0f);
    p.emitterSpread.setValue(0.0f);
    p.emitVelocityVariation.setValue(0.0f);
    // Straight up turned onto +x: velocity (2.5, 0, 0).
    p.emitterOrientation.setValue(0.0f, 0.0f, 1.0f, -1.5707963f);
    // The first frame starts the clock and the second emits, so the drawn particle is new and has
    // its birth velocity.
    frame(kStart);
    frame(kStart + 0.04);
    const std::vector<Point3<float>> centres = drawnQuadCentres();
    ASSERT_EQ(centres.size(), 3u);
    // The default emitVelocity scales each axis by itself, so a direction along x gives 2.5 and
    // not the 5 of the y axis.
    ASSERT_NEAR(p.firstParticle()->velocity.x, 2.5f, 1e-4f);
    for (size_t i = 1; i < centres.size(); ++i) {
        // One frame's movement, 2.5 * 0.04 = 0.1, is shared among three copies, which puts them
        // about 0.033 apart with the leading one drawn first.
        EXPECT_NEAR(centres[i - 1].x - centres[i].x, 2.5f * 0.04f / 3.0f, 1e-4f);
        EXPECT_NEAR(centres[i - 1].y - centres[i].y, 0.0f, 1e-4f);
    }
    // Each quad carries the texture square and the particle's colour.
    const auto& shell = state.drawnShells.front();
    // Three quads of four vertices; index 2 is the corner opposite the first.
    ASSERT_EQ(shell.texCoords[0].size(), 12u);
    EXPECT_EQ(shell.texCoords[0][2].x, 1.0f);
    EXPECT_EQ(shell.texCoords[0][2].y, 1.0f);
    ASSERT_EQ(shell.colorsRGBA.size(), 12u);
    EXPECT_NEAR(shell.colorsRGBA[0].w, 1.0f, 0.01f);
}

// 16400 quads fill one batch of 65532 vertices (16383 quads, as far as 16-bit indices reach), drawn when
// full, and the rest at the end.
TEST_F(Particles, QuadsDrawInBatchesAsLargeAs16BitIndicesReach)
{
    node().maxParticles.setValue(16400);
    // A step of 0.04 s asks for 40000 particles, so the limit of 16400 is reached in the first
    // step that emits.
    node().creationRate.setValue(1.0e6f);
    // Tiny quads keep the covered area small, so the bound on drawn area does not cut this frame
    // short.
    node().particleRadius.setValue(0.001f);
    frame(kStart);
    frame(kStart + 0.04);
    ASSERT_EQ(node().liveParticles(), 16400);
    ASSERT_EQ(state.drawnShells.size(), 2u);
    EXPECT_EQ(state.drawnShells[0].positions.size(), 65532u);
    // The 17 quads left over make 68 vertices.
    EXPECT_EQ(state.drawnShells[1].positions.size(), 68u);
    EXPECT_EQ(drawnQuadCentres().size(), 16400u);

    // A device that takes fewer vertices in one buffer gets batches of what it takes, in whole quads.
    state.maxVerticesPerBuffer = 4002;
    frame(kStart + 0.08);
    ASSERT_EQ(state.drawnShells.size(), 17u);
    EXPECT_EQ(state.drawnShells[0].positions.size(), 4000u);
    EXPECT_EQ(state.drawnShells[16].positions.size(), 65600u - 16u * 4000u);
}

// Quads of opaque colours draw without blending (the same pixels, for less work); a faded alpha, a
// texture, an appearance with a texture or the transparent pass keep it. The state's blending comes back.
TEST_F(Particles, OnlyQuadsThatGetAlphaBlend)
{
    GvNodeHandle look{new GvAppearance};
    // A box serves as the texture, because for these cases it matters just that a node is set
    // there.
    GvNodeHandle texture{new GvBox};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool blended;
    };
    const Case cases[] = {
        {"opaque colours", [] {}, false},
        {"faded alpha",
         [&] {
             node().fadeAlpha.setValue(0.5f);
             node().fadeRate.setValue(1.0f);
         },
         true},
        {"texture applied", [&] { render.currentTexture = texture.get(); }, true},
        {"plain appearance", [&] { render.currentAppearance = look.get(); }, false},
        {"textured appearance",
         [&] {
             // The appearance keeps this texture afterwards, so the plain appearance case has to
             // stand earlier in the table.
             static_cast<GvAppearance&>(*look).texture.setValue(texture.get());
             render.currentAppearance = look.get();
         },
         true},
        {"transparent pass", [&] { render.drawingTransparent = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each case, so that a fade set by one does not reach the next.
        held = GvNodeHandle{new GvParticles};
        node().setBrowser(&services);
        seed(node());
        render.currentTexture = nullptr;
        render.currentAppearance = nullptr;
        render.drawingTransparent = false;
        c.arrange();
        frame(kStart);
        frame(kStart + 0.04);
        // Blending is switched on before the measured frame to show two things: that opaque quads
        // turn it off while drawing, and that it is on again afterwards.
        state.setBlending(true);
        frame(kStart + 0.08);
        ASSERT_FALSE(state.drawnShells.empty());
        for (const auto& shell : state.drawnShells)
            EXPECT_EQ(shell.blending, c.blended);
        EXPECT_TRUE(state.blending);
    }
}

// Particles that stand still under a still camera are drawn as the frame before drew them; a turned camera
// turns their quads to face it, and a particle whose fade begins is drawn in its new colour.
TEST_F(Particles, StillQuadsFollowATurnedCameraAndAFadeThatBegins)
{
    GvParticles& p = node();
    p.maxParticles.setValue(3);
    // One step asks for 40 particles, so all three are born together and share one age.
    p.creationRate.setValue(1000.0f);
    p.emitVelocity.setValue(0.0f, 0.0f, 0.0f);
    p.emitVelocityVariation.setValue(0.0f);
    p.gravity.setValue(0.0f, 0.0f, 0.0f);
    p.maxLifeTime.setValue(1.0);
    p.fadeStartFraction.setValue(0.3f);
    p.fadeRate.setValue(1.0f);
    p.fadeColor.setValue(0.0f, 0.0f, 0.0f);
    frame(kStart);
    frame(kStart + 0.04);
    ASSERT_EQ(p.liveParticles(), 3);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    // A copy, because the next frame empties drawnShells.
    const RecordingRenderState::DrawnShell before = state.drawnShells.front();
    // Vertices 0 and 2 are opposite corners, so their difference is the quad's size along an axis.
    const auto extent = [](const RecordingRenderState::DrawnShell& shell, int32_t axis) {
        return std::fabs(shell.positions[2][axis] - shell.positions[0][axis]);
    };
    EXPECT_GT(extent(before, 0), 0.1f);
    EXPECT_NEAR(extent(before, 2), 0.0f, 1e-6f);

    // Still, with the time moving on or not.
    for (const double t : {kStart + 0.08, kStart + 0.08, kStart + 0.12}) {
        frame(t);
        ASSERT_EQ(state.drawnShells.size(), 1u);
        EXPECT_TRUE(samePoints(state.drawnShells[0].positions, before.positions)) << t;
        EXPECT_TRUE(samePoints(state.drawnShells[0].colorsRGBA, before.colorsRGBA)) << t;
    }

    // A quarter turn about y: the quads stand across x.
    Matrix turned;
    turned.setAxisAngle(Point3<float>{0.0f, 1.0f, 0.0f}, 1.5707963);
    // Just the view changes here. Quads kept from the frame before would still lie across x, so
    // they have to be built anew.
    state.viewMatrix = turned;
    frame(kStart + 0.16);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    EXPECT_NEAR(extent(state.drawnShells[0], 0), 0.0f, 1e-6f);
    EXPECT_GT(extent(state.drawnShells[0], 2), 0.1f);
    EXPECT_TRUE(samePoints(state.drawnShells[0].colorsRGBA, before.colorsRGBA));

    // Past three tenths of their life the particles fade towards black.
    frame(kStart + 0.5);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    EXPECT_LT(state.drawnShells[0].colorsRGBA[0].x, before.colorsRGBA[0].x);
}

TEST_F(Particles, SortDrawsFartherParticlesFirst)
{
    GvParticles& p = node();
    p.emitVelocity.setValue(0.0f, 0.0f, 0.0f);
    p.gravity.setValue(0.0f, 0.0f, 0.0f);
    // A limit of 1 lets a single particle out at z -5; raising it to 2 after moving the emitter
    // adds exactly one more, at z -1.
    p.maxParticles.setValue(1);
    p.emitterPosition.setValue(0.0f, 0.0f, -5.0f);
    frame(kStart);
    frame(kStart + 0.04);
    // The nearer particle is the newer one: the list alone draws it first.
    p.maxParticles.setValue(2);
    p.emitterPosition.setValue(0.0f, 0.0f, -1.0f);
    frame(kStart + 0.08);
    ASSERT_EQ(p.liveParticles(), 2);
    std::vector<Point3<float>> centres = drawnQuadCentres();
    ASSERT_EQ(centres.size(), 2u);
    // Unsorted, the list order decides and the newest particle comes first.
    EXPECT_NEAR(centres[0].z, -1.0f, 1e-4f);
    p.sort.setValue(true);
    frame(kStart + 0.12);
    centres = drawnQuadCentres();
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_NEAR(centres[0].z, -5.0f, 1e-4f);
    EXPECT_NEAR(centres[1].z, -1.0f, 1e-4f);
}

TEST_F(Particles, TheBoxIsTheDeclaredOneElseTheEmittersReach)
{
    BBox box;
    ASSERT_TRUE(node().getBBox(box));
    // The default box is 100 wide around the origin, from -50 to 50 on each axis.
    EXPECT_EQ(box.minimum.x, -50.0f);
    EXPECT_EQ(box.maximum.y, 50.0f);
    // A size of -1 means that no box is declared: getBBox answers false and the traversal falls
    // back on a box of its own.
    node().bboxSize.setValue(-1.0f, -1.0f, -1.0f);
    EXPECT_FALSE(node().getBBox(box));
    // It reaches as far as the emitter's distance from the origin in both directions on each axis,
    // so emitterPosition (0, 3, 0) gives y from -3 to 3.
    const BBox reach = node().traversalBox();
    EXPECT_EQ(reach.minimum.x, 0.0f);
    EXPECT_EQ(reach.minimum.y, -3.0f);
    EXPECT_EQ(reach.minimum.z, 0.0f);
    EXPECT_EQ(reach.maximum.x, 0.0f);
    EXPECT_EQ(reach.maximum.y, 3.0f);
    EXPECT_EQ(reach.maximum.z, 0.0f);
}

TEST(ParticleEmitterSurface, ASampleBeyondOneTakesTheLastTriangle)
{
    struct Case {
        float r;
        int32_t triangles;
        int32_t index;
    };
    // The index is the sample times the count, cut to an integer: 0.5 * 3 = 1.5 gives 1. The
    // largest sample, 32767 * 3.051944e-5, is slightly above 1, and times 20000 it passes 20000,
    // so it is held at 19999. No triangles give -1.
    for (const Case& c : {Case{0.0f, 5, 0}, Case{0.5f, 3, 1}, Case{32767 * 3.051944e-5f, 20000, 19999},
                          Case{0.7f, 0, -1}})
        EXPECT_EQ(GParticleEmitterSurface::triangleIndex(c.r, c.triangles), c.index) << c.triangles;

    // 20000 triangles side by side, triangle i spanning x from i to i + 1.
    constexpr int32_t kTriangles = 20000;
    std::vector<Point3<float>> points;
    std::vector<int32_t> faces;
    for (int32_t i = 0; i < kTriangles; ++i) {
        const auto x = static_cast<float>(i);
        // The triangles lie in the plane y 0, so their normal is along y, which the sample's
        // normal is checked against below.
        points.insert(points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 0.5f, 0, -1}});
        // Each face is its corner count followed by that many point indexes.
        faces.insert(faces.end(), {3, 3 * i, 3 * i + 1, 3 * i + 2});
    }
    GvNodeHandle shell(GShell::constructWithFaces(static_cast<int32_t>(points.size()), points.data(),
                                                  static_cast<int32_t>(faces.size()), faces.data()));
    GParticleEmitterSurface surface;
    ASSERT_TRUE(surface.setShell(static_cast<GShell*>(shell.get())));
    ASSERT_EQ(surface.triangleCount(), kTriangles);
    // A state whose next output is 32767.
    uint32_t state = 0;
    // Tries seeds from 0 upwards until one makes the generator's first output the maximum. The
    // probe is seeded anew each time, so state itself is the seed to reuse.
    for (GParticleRandom probe;; ++state) {
        probe.seed(state);
        if (probe.next() == GParticleRandom::kMax)
            break;
    }
    // Starting from that seed, the sample begins with the largest output and has to land on the
    // last triangle instead of one past the end.
    surface.random.seed(state);
    Point3<float> point;
    Point3<float> normal;
    ASSERT_TRUE(surface.sample(point, normal));
    EXPECT_GE(point.x, 19999.0f);
    EXPECT_LE(point.x, 20000.0f);
    EXPECT_NEAR(std::fabs(normal.y), 1.0f, 1e-3f);

    // A shell without triangles is no surface.
    GvNodeHandle bare(GShell::constructWithFaces(3, points.data(), 0, nullptr));
    // A refused shell also clears the surface set before, so the sample that follows fails instead
    // of using the old triangles.
    EXPECT_FALSE(surface.setShell(static_cast<GShell*>(bare.get())));
    EXPECT_FALSE(surface.sample(point, normal));
}

// A surface lies in the node's coordinates: its sample plus emitterPosition, with the normal as direction,
// go through the step's matrix only for particles kept in world coordinates.
TEST_F(Particles, ASurfaceEmitsFromItsTrianglesAlongTheirNormal)
{
    struct Case {
        bool local;
        float shift;
    };
    for (const Case& c : {Case{true, 0.0f}, Case{false, 10.0f}}) {
        // The triangle lies at z 0 with x + y up to 1. Shifted by emitterPosition 5 on each axis,
        // points have z 5, x and y from 5 on and x + y up to 11, which are the bounds checked
        // below.
        const Point3<float> corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        const int32_t faces[4] = {3, 0, 1, 2};
        GvNodeHandle emitterHeld(new GvGeometryNode);
        auto& source = static_cast<GvGeometryNode&>(*emitterHeld);
        source.setShell(GShell::constructWithFaces(3, corners, 4, faces));
        GvNodeHandle fresh(new GvParticles);
        auto& particles = static_cast<GvParticles&>(*fresh);
        seed(particles);
        particles.emitLocal.setValue(c.local);
        particles.emitter.setValue(&source);
        particles.emitterPosition.setValue(5.0f, 5.0f, 5.0f);
        particles.emitVelocity.setValue(1.0f, 1.0f, 1.0f);
        particles.emitVelocityVariation.setValue(0.0f);
        // simulate is called directly here, so the test has to fetch the emitter's surface itself
        // before the first step.
        particles.refreshEmitterSurface(render);
        ASSERT_NE(particles.emitterSurface(), nullptr);
        Matrix shift;
        shift.initTranslation(Point3<float>{c.shift, 0.0f, 0.0f});
        // The same matrix is passed in both cases; c.shift is what a birth position should show of
        // it, 0 for local particles and 10 for those in world coordinates.
        for (int32_t i = 1; i <= 3; ++i)
            particles.simulate(shift, 0.04, 1.0f, kStart + 0.04 * i);
        ASSERT_GT(particles.liveParticles(), 0);
        for (const GParticle* p = particles.firstParticle(); p != nullptr; p = p->next) {
            const Point3<float> at = p->birthPosition;
            EXPECT_NEAR(at.z, 5.0f, 1e-4f);
            EXPECT_GE(at.x - c.shift, 5.0f - 1e-4f);
            EXPECT_GE(at.y, 5.0f - 1e-4f);
            EXPECT_LE(at.x - c.shift + at.y, 11.0f + 1e-4f);
            // The sign depends on the side the normal points to, so just its length along z is
            // checked.
            EXPECT_NEAR(std::fabs(p->birthVelocity.z), 1.0f, 1e-4f);
            EXPECT_NEAR(p->birthVelocity.x, 0.0f, 1e-4f);
        }
    }
}

// Under a translation by 10 along x, particles kept in the node's coordinates draw there with the node's
// matrix; those kept in world coordinates draw at the moved emitter under the identity.
TEST_F(Particles, EmitLocalChoosesTheSpaceParticlesLiveAndDrawIn)
{
    struct Case {
        bool local;
        float drawnX;
        float worldX;
    };
    // Either way the particles appear at x 10: locally 0 plus the matrix's 10, in world
    // coordinates 10 under the identity.
    for (const Case& c : {Case{true, 0.0f, 10.0f}, Case{false, 10.0f, 0.0f}}) {
        GvNodeHandle fresh(new GvParticles);
        auto& particles = static_cast<GvParticles&>(*fresh);
        seed(particles);
        particles.setBrowser(&services);
        particles.emitLocal.setValue(c.local);
        particles.emitVelocity.setValue(0.0f, 0.0f, 0.0f);
        particles.gravity.setValue(0.0f, 0.0f, 0.0f);
        Matrix shift;
        shift.initTranslation(Point3<float>{10.0f, 0.0f, 0.0f});
        // The matrix is pushed one level down and popAttributes takes it off again, so the second
        // case is moved by 10 and not by 20.
        ++render.depth;
        render.pushMatrix(shift);
        for (double t : {kStart, kStart + 0.04}) {
            services.time = t;
            state.drawnShells.clear();
            particles.doRender(render);
        }
        render.popAttributes();
        const std::vector<Point3<float>> centres = drawnQuadCentres();
        ASSERT_FALSE(centres.empty()) << c.local;
        for (const Point3<float>& centre : centres) {
            EXPECT_NEAR(centre.x, c.drawnX, 1e-4f) << c.local;
            EXPECT_NEAR(centre.y, 3.0f, 1e-4f) << c.local;
        }
        // Row 3, column 0 of the matrix holds the translation along x.
        EXPECT_EQ(state.drawnShells.back().worldMatrix.m[3][0], c.worldX) << c.local;
    }
}

// Each particle draws the geometry once; a geometry that leads back to the node draws no copies of copies.
TEST_F(Particles, GeometryCopiesAreDrawnOncePerParticleAndNeverNested)
{
    GvNodeHandle boxHeld(new GvBox);
    node().geometry.setValue(boxHeld.get());
    frame(kStart);
    frame(kStart + 0.04);
    ASSERT_GT(node().liveParticles(), 0);
    // With a geometry set, each live particle draws one shell in place of a quad.
    EXPECT_EQ(static_cast<int32_t>(state.drawnShells.size()), node().liveParticles());

    GvNodeHandle shapeHeld(new GvShape);
    // The shape's geometry is the particle node itself, so drawing a copy leads back into the node
    // that is already drawing.
    static_cast<GvShape&>(*shapeHeld).geometry.setValue(held.get());
    node().geometry.setValue(shapeHeld.get());
    frame(kStart + 0.08);
    EXPECT_TRUE(state.drawnShells.empty());
    // Opens the loop again before the handles let go of two nodes that refer to each other.
    static_cast<GvShape&>(*shapeHeld).geometry.setValue(nullptr);
}

TEST_F(Particles, HostileRatesStopAtTheCapWithOneMessage)
{
    services.setMaxParticles(5000);
    GvParticles& p = node();
    p.maxParticles.setValue(-1);
    // A step would ask for 40 million particles, and each burst for a million sparks; both draw on
    // the one cap of 5000 records.
    p.creationRate.setValue(1e9f);
    p.numSparks.setValue(1000000);
    // A low emitter brings particles to the ground within the 40 steps, so bursts happen while the
    // cap is reached.
    p.emitterPosition.setValue(0.0f, 0.5f, 0.0f);
    for (int32_t i = 0; i < 40; ++i) {
        p.simulate(Matrix(), 0.04, 1.0f, kStart + 0.04 * (i + 1));
        ASSERT_LE(p.liveRecords(), 5000);
    }
    EXPECT_EQ(p.liveRecords(), 5000);
    // Sparks still appear, because records freed by ended particles can be used for them.
    EXPECT_GT(countKinds(p).sparks, 0);
    EXPECT_EQ(reporter.count(L"Browser.maxParticles"), 1u);
}

// Each of these quads covers the whole view: one frame draws a bounded number of views, says so once,
// and a set stop request ends the drawing at once.
TEST_F(Particles, HugeQuadsStopAtTheFillBoundAndAtTheStopRequest)
{
    GvParticles& p = node();
    p.maxParticles.setValue(20000);
    p.creationRate.setValue(1e9f);
    p.particleRadius.setValue(100.0f);
    p.numTrails.setValue(1000000);
    // A practically endless life keeps the full 20000 records through all the frames.
    p.maxLifeTime.setValue(1e30f);
    for (int32_t i = 0; i < 3; ++i)
        frame(kStart + 0.04 * i);
    ASSERT_EQ(p.liveRecords(), 20000);
    const size_t drawn = drawnQuadCentres().size();
    EXPECT_GT(drawn, 0u);
    // The one extra allows for the quad that crosses the bound and is still drawn.
    EXPECT_LE(drawn, static_cast<size_t>(GvParticles::kFillScreens) + 1);
    frame(kStart + 0.12);
    // Several frames have hit the bound by now, and there is still one message.
    EXPECT_EQ(reporter.count(L"views in one frame"), 1u);

    // Small quads far inside the view all draw.
    p.particleRadius.setValue(0.001f);
    // After a reset the next frames start the clock and fill the list again, now with quads small
    // enough for all 20000 to stay below the bound.
    p.reset();
    for (int32_t i = 4; i < 7; ++i)
        frame(kStart + 0.04 * i);
    EXPECT_GE(drawnQuadCentres().size(), 20000u);

    services.scriptStop = true;
    frame(kStart + 0.28);
    // The stop is noticed during drawing, so some quads may still come out, but far fewer than the
    // 20000 waiting.
    EXPECT_LT(drawnQuadCentres().size(), 4096u * 2);
}

TEST_F(Particles, ManyNodesStopAtTheWorldsBudgetWhileAnotherWorldGoesOn)
{
    // The limit is 2097152, shared by 500 nodes that each ask for an unlimited number of
    // particles.
    BudgetServices world(2 << 20);
    services.textureServices = &world;
    std::vector<GvNodeHandle> nodes;
    for (int32_t i = 0; i < 500; ++i) {
        nodes.emplace_back(new GvParticles);
        auto& p = static_cast<GvParticles&>(*nodes.back());
        p.setBrowser(&services);
        p.maxParticles.setValue(-1);
        p.creationRate.setValue(1e9f);
    }
    for (int32_t step = 1; step <= 3; ++step) {
        // Nodes are stepped in order, so the first ones take their records before the budget runs
        // out.
        for (GvNodeHandle& n : nodes)
            static_cast<GvParticles&>(*n).simulate(Matrix(), 0.04, 1.0f, kStart + 0.04 * step);
    }
    EXPECT_LE(world.budget->charged(), world.budget->limit());
    // More than half in use shows that the limit was really approached and the nodes did not give
    // up early.
    EXPECT_GT(world.budget->charged(), world.budget->limit() / 2);
    // One message for the whole world, although hundreds of nodes are refused records.
    EXPECT_EQ(reporter.count(L"memory limit"), 1u);
    // The first nodes keep their particles and go on moving.
    auto& first = static_cast<GvParticles&>(*nodes.front());
    ASSERT_NE(first.firstParticle(), nullptr);
    // A used-up budget stops new records but not the movement of existing ones, so the height must
    // change on the next step.
    const float y = first.firstParticle()->position.y;
    first.simulate(Matrix(), 0.04, 1.0f, kStart + 0.16);
    EXPECT_NE(first.firstParticle()->position.y, y);

    // A second session's world has a budget of its own.
    RecordingReporter otherReporter;
    RecordingBrowserServices other;
    BudgetServices otherWorld(2 << 20);
    other.reporter = &otherReporter;
    other.textureServices = &otherWorld;
    GvNodeHandle otherHeld(new GvParticles);
    auto& otherNode = static_cast<GvParticles&>(*otherHeld);
    otherNode.setBrowser(&other);
    run(otherNode, 0.2);
    EXPECT_GT(otherNode.liveParticles(), 0);
    EXPECT_TRUE(otherReporter.errors().empty());

    // Freed nodes give their records back.
    nodes.clear();
    // Exactly 0 shows that each record charged by the 500 nodes was returned once, neither kept
    // nor returned twice.
    EXPECT_EQ(world.budget->charged(), 0);
}

}  // namespace
