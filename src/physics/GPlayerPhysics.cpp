#include "physics/GPlayerPhysics.h"

#include <algorithm>

#include "io/GReporter.h"
#include "physics/GPhysicsBodyOwner.h"

GPlayerPhysics::~GPlayerPhysics()
{
    context_ = nullptr;
    manager_.reset();
}

HRESULT GPlayerPhysics::init()
{
    return init(createPhysicManager(libraryName.c_str()));
}

HRESULT GPlayerPhysics::init(std::unique_ptr<CBasePhysicManager> manager)
{
    manager_ = std::move(manager);
    if (!manager_ || manager_->status == E_FAIL) {
        status = E_FAIL;
        return status;
    }
    applySettings();
    context_ = manager_->createContext(sceneDesc);
    status = context_ != nullptr ? S_OK : E_FAIL;
    return status;
}

void GPlayerPhysics::applySettings()
{
    if (manager_) {
        manager_->skinWidth = skinWidth;
        manager_->bounceThreshold = bounceThreshold;
        manager_->sleepLinearVelocity = sleepLinearVelocity;
        manager_->sleepAngularVelocity = sleepAngularVelocity;
        manager_->applyParameters();
    }
    if (context_ != nullptr) {
        context_->setCFM(sceneDesc.cfm);
        context_->setERP(sceneDesc.erp);
    }
}

void GPlayerPhysics::applyGravity()
{
    if (context_ != nullptr)
        context_->setGravity(sceneDesc.gravity.x, sceneDesc.gravity.y, sceneDesc.gravity.z);
}

void GPlayerPhysics::applyTiming()
{
    if (context_ != nullptr)
        context_->setTiming(sceneDesc.timeStep, sceneDesc.iterations);
}

CPhysicEntity* GPlayerPhysics::owned(CPhysicEntity* entity, GPhysicsBodyOwner& node)
{
    if (entity != nullptr)
        entity->node = &node;
    return entity;
}

CPhysicContext* GPlayerPhysics::roomyContext() const
{
    if (context_ == nullptr)
        return nullptr;
    if (context_->dynamicEntities().size() + context_->staticEntities().size() < maxBodies)
        return context_;
    if (!bodiesRefused_) {
        bodiesRefused_ = true;
        reportError(reporter, L"physics stops at %llu bodies (Browser.maxPhysicsBodies): the rest stay still",
                    static_cast<unsigned long long>(maxBodies));
    }
    return nullptr;
}

CPhysicEntity* GPlayerPhysics::createAxisPlane(GPhysicsBodyOwner& node, Axis axis, bool negate)
{
    CPhysicContext* context = roomyContext();
    if (context == nullptr)
        return nullptr;
    const Matrix& world = node.physicsWorldMatrix();
    const float s = negate ? -1.0f : 1.0f;
    const int row = static_cast<int>(axis);
    const Vec n{s * world.m[row][0], s * world.m[row][1], s * world.m[row][2]};
    const float d = n.x * world.m[3][0] + n.y * world.m[3][1] + n.z * world.m[3][2];
    return owned(context->createPlane(n.x, n.y, n.z, d), node);
}

template <class Make>
CPhysicEntity* GPlayerPhysics::build(GPhysicsBodyOwner& node, Make&& make)
{
    CPhysicContext* context = roomyContext();
    return context != nullptr ? owned(make(*context, node.physicsWorldMatrix()), node) : nullptr;
}

CPhysicEntity* GPlayerPhysics::createStaticBox(GPhysicsBodyOwner& node, float sx, float sy, float sz)
{
    return build(node, [&](CPhysicContext& c, const Matrix& pose) { return c.createStaticBox(sx, sy, sz, pose); });
}

CPhysicEntity* GPlayerPhysics::createStaticSphere(GPhysicsBodyOwner& node, float radius)
{
    return build(node, [&](CPhysicContext& c, const Matrix& pose) { return c.createStaticSphere(radius, pose); });
}

CPhysicEntity* GPlayerPhysics::createStaticConvex(GPhysicsBodyOwner& node, const Vec* points, uint32_t count)
{
    return build(node,
                 [&](CPhysicContext& c, const Matrix& pose) { return c.createStaticConvex(points, count, pose); });
}

CPhysicEntity* GPlayerPhysics::createStaticTriangleMesh(GPhysicsBodyOwner& node, const Vec* points, uint32_t count,
                                                        const uint32_t* triangles, uint32_t triangleCount)
{
    return build(node, [&](CPhysicContext& c, const Matrix& pose) {
        return c.createStaticTriangleMesh(points, count, triangles, triangleCount, pose);
    });
}

CPhysicEntity* GPlayerPhysics::createStaticCompound(GPhysicsBodyOwner& node, const CPhysicContext::ShapeList& shapes)
{
    return build(node, [&](CPhysicContext& c, const Matrix& pose) { return c.createStaticCompound(shapes, pose); });
}

CPhysicEntity* GPlayerPhysics::createBox(GPhysicsBodyOwner& node, float mass, float sx, float sy, float sz)
{
    return build(node, [&](CPhysicContext& c, const Matrix& pose) { return c.createBox(mass, sx, sy, sz, pose); });
}

CPhysicEntity* GPlayerPhysics::createSphere(GPhysicsBodyOwner& node, float mass, float radius)
{
    return build(node, [&](CPhysicContext& c, const Matrix& pose) { return c.createSphere(mass, radius, pose); });
}

CPhysicEntity* GPlayerPhysics::createConvex(GPhysicsBodyOwner& node, const Vec* points, uint32_t count, float mass)
{
    return build(node,
                 [&](CPhysicContext& c, const Matrix& pose) { return c.createConvex(points, count, mass, pose); });
}

CPhysicEntity* GPlayerPhysics::createCompound(GPhysicsBodyOwner& node, const CPhysicContext::ShapeList& shapes,
                                              float mass)
{
    return build(node, [&](CPhysicContext& c, const Matrix& pose) { return c.createCompound(shapes, mass, pose); });
}

int32_t GPlayerPhysics::removeBody(GPhysicsBodyOwner& node)
{
    if (context_ == nullptr)
        return 0;
    // Both lists: a node whose "fixed" changed after its body was built still finds it.
    for (const auto* list : {&context_->staticEntities(), &context_->dynamicEntities()}) {
        for (;;) {
            const auto found = std::find_if(list->begin(), list->end(), [&node](const auto& entity) {
                return entity && entity->node == &node;
            });
            if (found == list->end())
                break;
            context_->removeEntity(found->get());
        }
    }
    return 0;
}

std::wstring GPlayerPhysics::failureText() const
{
    const std::string loaderName = loaderNameForLibrary(libraryName);
    const std::string shown = loaderName.empty() ? libraryName : loaderName;
    std::wstring text = L"Physics needs the engine library ";
    text.append(shown.begin(), shown.end());
    const auto* nx = dynamic_cast<const CNxPhysicManager*>(manager_.get());
    if (nx == nullptr || !nx->libraryLoaded())
        text += L" beside the programs; it could not be loaded.";
    else
        text += L"; it did not start a physics scene.";
    return text;
}
