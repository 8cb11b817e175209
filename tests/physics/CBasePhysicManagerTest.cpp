#include <gtest/gtest.h>

#include <vector>

#include "physics/CBasePhysicManager.h"

namespace {

// A scene that records the steps it is handed.
class StepRecorder : public CPhysicContext {
public:
    explicit StepRecorder(std::vector<float>& steps) : steps_(steps) {}
    void releaseScene() override {}
    void simulate(float step) override { steps_.push_back(step); }
    CPhysicEntity* createPlane(float, float, float, float) override { return nullptr; }
    CPhysicEntity* createStaticBox(float, float, float, const Matrix&) override { return nullptr; }
    CPhysicEntity* createStaticSphere(float, const Matrix&) override { return nullptr; }
    CPhysicEntity* createStaticCompound(const ShapeList&, const Matrix&) override { return nullptr; }
    CPhysicEntity* createStaticConvex(const Vec*, uint32_t, const Matrix&) override { return nullptr; }
    CPhysicEntity* createStaticTriangleMesh(const Vec*, uint32_t, const uint32_t*, uint32_t, const Matrix&) override
    {
        return nullptr;
    }
    CPhysicEntity* createBox(float, float, float, float, const Matrix&) override { return nullptr; }
    CPhysicEntity* createSphere(float, float, const Matrix&) override { return nullptr; }
    CPhysicEntity* createCompound(const ShapeList&, float, const Matrix&) override { return nullptr; }
    CPhysicEntity* createConvex(const Vec*, uint32_t, float, const Matrix&) override { return nullptr; }
    void setGravity(float, float, float) override {}
    void setTiming(float, int32_t) override {}

private:
    std::vector<float>& steps_;
};

// A manager on a clock the test sets, in microseconds.
class SetClockManager final : public CBasePhysicManager {
public:
    SetClockManager()
    {
        setCounter([this] { return now; }, 1000000);
    }
    CPhysicContext* createContext(const CPhysicContextDesc&) override
    {
        context_ = std::make_unique<StepRecorder>(steps);
        return context_.get();
    }
    void releaseContext() override { context_.reset(); }
    void applyParameters() override {}

    // Moves the clock by seconds and steps.
    void advance(double seconds)
    {
        now += static_cast<int64_t>(seconds * 1e6 + 0.5);
        step();
    }

    int64_t now = 5000000;
    std::vector<float> steps;
};

TEST(CBasePhysicManager, StepsSimulateTheMeanOfTheFourClampedDurationsBeforeThem)
{
    SetClockManager manager;
    manager.step();
    EXPECT_TRUE(manager.steps.empty()) << "no context, no step";

    struct Case {
        double duration;
        float simulated;
        float entered;
    };
    // From the history's four times 0.01 the first step is 0.01 whatever was measured; a long duration
    // enters the history as 1.05 x mean, a short one as 0.9 x mean.
    const Case cases[] = {{0.5, 0.01f, 0.0105f}, {0.001, 0.01f, 0.009f}, {0.0101, 0.01f, 0.0101f}};
    for (const Case& c : cases) {
        SetClockManager fresh;
        fresh.createContext(CPhysicContextDesc{});
        fresh.advance(c.duration);
        ASSERT_EQ(fresh.steps.size(), 1u);
        EXPECT_FLOAT_EQ(fresh.steps.back(), c.simulated) << c.duration;
        EXPECT_FLOAT_EQ(fresh.history[3], c.entered) << c.duration;
    }

    // A steady 0.04 s rises by the 1.05 clamp, each new entry 1.05 times the mean before it.
    SetClockManager steady;
    steady.createContext(CPhysicContextDesc{});
    const float expected[] = {0.01f, 0.010125f, 0.0102828f, 0.0104821f};
    for (float want : expected) {
        steady.advance(0.04);
        EXPECT_NEAR(steady.steps.back(), want, 1e-6f);
    }
}

TEST(CBasePhysicManager, TheStepHandedToTheSceneIsAtLeastATenThousandthOfASecond)
{
    SetClockManager manager;
    manager.createContext(CPhysicContextDesc{});
    for (float& entry : manager.history)
        entry = 0.00005f;
    manager.advance(0.00005);
    EXPECT_FLOAT_EQ(manager.steps.back(), 0.0001f);
    EXPECT_FLOAT_EQ(manager.history[3], 0.00005f) << "the bound is on the step, not the history";
}

TEST(CBasePhysicManager, AnEmptyHistoryPassesTheDurationOn)
{
    SetClockManager manager;
    for (float& entry : manager.history)
        entry = 0.0f;
    EXPECT_FLOAT_EQ(manager.smoothTimeStep(0.25f), 0.25f);
    EXPECT_FLOAT_EQ(manager.history[3], 0.25f);
}

TEST(CPhysicContext, RemoveEntityTakesOnlyAListedEntityOutOfTheListItsStaticByteNames)
{
    std::vector<float> steps;
    // The context owns what adopt hands it; the test reaches the protected adopt through a subclass.
    struct Adopting : StepRecorder {
        using StepRecorder::StepRecorder;
        using CPhysicContext::adopt;
    } scene(steps);
    class Body final : public CPhysicEntity {
    public:
        void setPosition(const Vec&) override {}
        void setOrientation(const Matrix&) override {}
        void setOrientationQuat(float, float, float, float) override {}
        void setPose(const Matrix&) override {}
        void setPlane(const Vec&, float) override {}
        Vec getPosition() const override { return {}; }
        void getOrientationQuat(float[4]) const override {}
        Matrix getPose() const override { return {}; }
        void setLinearVelocity(const Vec&) override {}
        void setAngularVelocity(const Vec&) override {}
        Vec getLinearVelocity() const override { return {}; }
        Vec getAngularVelocity() const override { return {}; }
        void addForce(const Vec&, int32_t) override {}
        void addTorque(const Vec&, int32_t) override {}
        void addLocalForce(const Vec&, int32_t) override {}
        void addLocalTorque(const Vec&, int32_t) override {}
        void addForceAtPos(const Vec&, const Vec&, int32_t) override {}
        void addForceAtLocalPos(const Vec&, const Vec&, int32_t) override {}
        void addLocalForceAtPos(const Vec&, const Vec&, int32_t) override {}
        void addLocalForceAtLocalPos(const Vec&, const Vec&, int32_t) override {}
        void moveToPosition(const Vec&) override {}
        void setLinearDamping(float) override {}
        float getLinearDamping() const override { return 0.0f; }
        void setAngularDamping(float) override {}
        float getAngularDamping() const override { return 0.0f; }
        void setMass(float) override {}
        float getMass() const override { return 0.0f; }
        void setMassOffset(const Vec&) override {}
        void updateMassFromShapes(float, float) override {}
        void wakeUp() override {}
        void putToSleep() override {}
    };
    auto make = [](uint8_t isStatic) {
        auto body = std::make_unique<Body>();
        body->isStatic = isStatic;
        return body;
    };
    CPhysicEntity* a = scene.adopt(make(0));
    CPhysicEntity* b = scene.adopt(make(0));
    CPhysicEntity* s = scene.adopt(make(1));
    Body stranger;
    scene.removeEntity(&stranger);
    EXPECT_EQ(scene.dynamicEntities().size(), 2u);
    EXPECT_EQ(scene.staticEntities().size(), 1u);
    scene.removeEntity(a);
    ASSERT_EQ(scene.dynamicEntities().size(), 1u);
    EXPECT_EQ(scene.dynamicEntities()[0].get(), b);
    scene.removeEntity(s);
    EXPECT_TRUE(scene.staticEntities().empty());
    scene.clearEntities();
    EXPECT_TRUE(scene.dynamicEntities().empty());
}

}  // namespace
