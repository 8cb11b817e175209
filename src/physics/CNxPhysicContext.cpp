#include "physics/CNxPhysicContext.h"

#include "physics/CNxPhysicEntity.h"

CNxPhysicContext::CNxPhysicContext(const CPhysicContextDesc& desc, NxPhysicsSDK* sdk, const char* libraryName)
    : sdk_(sdk)
{
    // Gravity to linear damping from the description; CFM, ERP and the material stay the context's own.
    const CPhysicContextDesc own = values;
    values = desc;
    values.cfm = own.cfm;
    values.erp = own.erp;
    values.material = own.material;

    NxSceneDesc sceneDesc;
    sceneDesc.gravity = nxVec(values.gravity);
    sceneDesc.maxTimestep = values.timeStep;
    sceneDesc.maxIter = static_cast<uint32_t>(values.iterations);
    sceneDesc.simType = sdk_ != nullptr && sdk_->getHWVersion() != 0 ? 1 : 0;

    library_ = DynamicLibrary(libraryName);
    if (library_.isLoaded()) {
        getAllocator_ = library_.symbol<NxGetPhysicsSDKAllocatorFunction>("NxGetPhysicsSDKAllocator");
        getCooking_ = library_.symbol<NxGetCookingLibFunction>("NxGetCookingLib");
        if (getCooking_ == nullptr) {
            library_.reset();
        } else {
            cooking_ = getCooking_(kNxSdkVersion);
            status = S_OK;
        }
    }
    scene_ = sdk_ != nullptr ? sdk_->createScene(sceneDesc) : nullptr;
    if (scene_ == nullptr) {
        status = E_FAIL;
        return;
    }
    if (NxMaterial* standard = scene_->getMaterialFromIndex(0)) {
        standard->setRestitution(values.material.restitution);
        standard->setStaticFriction(values.material.staticFriction);
        standard->setDynamicFriction(values.material.dynamicFriction);
    }
}

CNxPhysicContext::~CNxPhysicContext()
{
    releaseScene();
    // The entities go before the library that made their actors.
    clearEntities();
    library_.reset();
}

void CNxPhysicContext::releaseScene()
{
    if (scene_ != nullptr && sdk_ != nullptr)
        sdk_->releaseScene(*scene_);
    scene_ = nullptr;
    // The actors went with the scene.
    for (const auto* list : {&dynamicEntities(), &staticEntities()})
        for (const auto& entity : *list)
            entity->engineHandle = nullptr;
}

void CNxPhysicContext::simulate(float step)
{
    lastStep_ = step;
    if (scene_ == nullptr)
        return;
    scene_->simulate(step);
    scene_->flushStream();
    while (!scene_->fetchResults(NX_RIGID_BODY_FINISHED, false, nullptr)) {
    }
}

void CNxPhysicContext::removeEntity(CPhysicEntity* entity)
{
    if (entity == nullptr)
        return;
    if (auto* actor = static_cast<NxActor*>(entity->engineHandle); actor != nullptr && scene_ != nullptr) {
        // Only an entity of this context is released: one in neither list stays alone.
        bool listed = false;
        for (const auto& held : entity->isStatic != 0 ? staticEntities() : dynamicEntities())
            listed = listed || held.get() == entity;
        if (!listed)
            return;
        scene_->releaseActor(*actor);
        entity->engineHandle = nullptr;
    }
    CPhysicContext::removeEntity(entity);
}

void CNxPhysicContext::setGravity(float x, float y, float z)
{
    values.gravity = {x, y, z};
    if (scene_ != nullptr)
        scene_->setGravity(NxVec3{x, y, z});
}

void CNxPhysicContext::setTiming(float step, int32_t count)
{
    values.timeStep = step;
    values.iterations = count;
    if (scene_ != nullptr)
        scene_->setTiming(step, static_cast<uint32_t>(count), 0);
}

void CNxPhysicContext::applyMaterial(CPhysicEntity* entity, float dynamicFriction, float staticFriction,
                                     float restitution)
{
    auto* actor = entity != nullptr ? static_cast<NxActor*>(entity->engineHandle) : nullptr;
    if (actor == nullptr || scene_ == nullptr || actor->getNbShapes() == 0)
        return;
    NxMaterialDesc desc;
    desc.dynamicFriction = dynamicFriction;
    desc.staticFriction = staticFriction;
    desc.restitution = restitution;
    scene_->createMaterial(desc);
    actor->getShapes()[0]->setMaterial(scene_->getHighestMaterialIndex());
}
