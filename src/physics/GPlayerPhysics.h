#pragma once

// The browser's physics record: the world's physics settings, the engine manager and its scene context.
// Nodes reach the engine only through it; it takes a node's world matrix as its body's pose, computes axis
// planes, and marks each new entity with its node so that the node's body can be found again.

#include <cstdint>
#include <memory>
#include <string>

#include "physics/CBasePhysicManager.h"
#include "physics/CNxPhysicManager.h"

class GPhysicsBodyOwner;
class GReporter;

class GPlayerPhysics {
public:
    enum class Axis { X = 0, Y = 1, Z = 2 };
    using Vec = Point3<float>;

    GPlayerPhysics() = default;
    GPlayerPhysics(const GPlayerPhysics&) = delete;
    GPlayerPhysics& operator=(const GPlayerPhysics&) = delete;
    ~GPlayerPhysics();

    // Creates the manager (from libraryName) and the context; S_OK or E_FAIL.
    HRESULT init();
    // The same with a manager made elsewhere (a test's); null fails.
    HRESULT init(std::unique_ptr<CBasePhysicManager> manager);
    // The four engine parameters to the manager, then CFM and ERP to the context.
    void applySettings();
    void applyGravity();
    void applyTiming();

    CPhysicEntity* createAxisPlane(GPhysicsBodyOwner& node, Axis axis, bool negate);
    CPhysicEntity* createStaticBox(GPhysicsBodyOwner& node, float sx, float sy, float sz);
    CPhysicEntity* createStaticSphere(GPhysicsBodyOwner& node, float radius);
    CPhysicEntity* createStaticConvex(GPhysicsBodyOwner& node, const Vec* points, uint32_t count);
    CPhysicEntity* createStaticTriangleMesh(GPhysicsBodyOwner& node, const Vec* points, uint32_t count,
                                            const uint32_t* triangles, uint32_t triangleCount);
    CPhysicEntity* createStaticCompound(GPhysicsBodyOwner& node, const CPhysicContext::ShapeList& shapes);
    CPhysicEntity* createBox(GPhysicsBodyOwner& node, float mass, float sx, float sy, float sz);
    CPhysicEntity* createSphere(GPhysicsBodyOwner& node, float mass, float radius);
    CPhysicEntity* createConvex(GPhysicsBodyOwner& node, const Vec* points, uint32_t count, float mass);
    CPhysicEntity* createCompound(GPhysicsBodyOwner& node, const CPhysicContext::ShapeList& shapes, float mass);
    // Removes every entity of the node, searching the static list and then the dynamic one; 0.
    int32_t removeBody(GPhysicsBodyOwner& node);

    CBasePhysicManager* manager() const { return manager_.get(); }
    CPhysicContext* context() const { return context_; }
    // The second line a failed start reports: which engine library did not load, or that the engine did
    // not start.
    std::wstring failureText() const;

    HRESULT status = E_FAIL;
    CPhysicContextDesc sceneDesc;
    float skinWidth = 0.01f;
    float bounceThreshold = -2.0f;
    float sleepLinearVelocity = 0.15f;
    float sleepAngularVelocity = 0.14f;
    // The engine library init opens.
    std::string libraryName = kNxLoaderLibrary;
    // The bodies one browser's scene holds at most ("Browser.maxPhysicsBodies"): past it a node builds
    // none, said once. Bodies that overlap make a pair each with every other, so the default keeps a
    // crowded world's first step short.
    static constexpr size_t kDefaultMaxBodies = 500;
    static constexpr size_t kLargestMaxBodies = 8192;
    size_t maxBodies = kDefaultMaxBodies;
    // Where the refusal past maxBodies goes; null for none.
    GReporter* reporter = nullptr;

private:
    // Marks entity with its node; passes null on.
    static CPhysicEntity* owned(CPhysicEntity* entity, GPhysicsBodyOwner& node);
    // The context while it holds fewer than maxBodies bodies, else null.
    CPhysicContext* roomyContext() const;
    // make(context, the node's world matrix) when there is room, its entity marked with the node.
    template <class Make>
    CPhysicEntity* build(GPhysicsBodyOwner& node, Make&& make);

    std::unique_ptr<CBasePhysicManager> manager_;
    CPhysicContext* context_ = nullptr;
    mutable bool bodiesRefused_ = false;
};
