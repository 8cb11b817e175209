#include "physics/CNxPhysicManager.h"

#include <new>

#include "physics/CNxErrorReporter.h"
#include "physics/CNxPhysicContext.h"
#include "physics/UserAllocator.h"

CNxPhysicManager::CNxPhysicManager(const char* libraryName) : libraryName_(libraryName != nullptr ? libraryName : "")
{
    library_ = DynamicLibrary(libraryName_.c_str());
    if (!library_.isLoaded())
        return;
    createSdk_ = library_.symbol<NxCreatePhysicsSDKFunction>("NxCreatePhysicsSDK");
    if (createSdk_ == nullptr)
        return;
    status = S_OK;
    allocator_ = std::make_unique<UserAllocator>();
    reporter_ = std::make_unique<CNxErrorReporter>();
    const NxPhysicsSDKDesc desc;
    sdk_ = createSdk_(kNxSdkVersion, allocator_.get(), reporter_.get(), desc, nullptr);
    if (sdk_ == nullptr) {
        allocator_.reset();
        reporter_.reset();
        status = E_FAIL;
        return;
    }
    sdk_->setParameter(NX_VISUALIZATION_SCALE, 0.0f);
    sdk_->setParameter(NX_VISUALIZE_COLLISION_SHAPES, 0.0f);
    sdk_->setParameter(NX_VISUALIZE_ACTOR_AXES, 0.0f);
    status = S_OK;
}

CNxPhysicManager::~CNxPhysicManager()
{
    if (context_) {
        context_->releaseScene();
        context_.reset();
    }
    if (sdk_ != nullptr)
        sdk_->release();
    sdk_ = nullptr;
    library_.reset();
    allocator_.reset();
    reporter_.reset();
}

CPhysicContext* CNxPhysicManager::createContext(const CPhysicContextDesc& desc)
{
    if (context_) {
        context_->releaseScene();
        context_.reset();
    }
    auto context = std::unique_ptr<CNxPhysicContext>(new (std::nothrow)
                                                         CNxPhysicContext(desc, sdk_, libraryName_.c_str()));
    if (!context || context->status == E_FAIL)
        return nullptr;
    context_ = std::move(context);
    return context_.get();
}

void CNxPhysicManager::releaseContext()
{
    if (!context_)
        return;
    context_->releaseScene();
    context_.reset();
}

void CNxPhysicManager::applyParameters()
{
    if (sdk_ == nullptr)
        return;
    sdk_->setParameter(NX_SKIN_WIDTH, skinWidth);
    sdk_->setParameter(NX_BOUNCE_THRESHOLD, bounceThreshold);
    sdk_->setParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, sleepLinearVelocity * sleepLinearVelocity);
    sdk_->setParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, sleepAngularVelocity * sleepAngularVelocity);
}

std::unique_ptr<CBasePhysicManager> createPhysicManager(const char* libraryName)
{
    return std::unique_ptr<CBasePhysicManager>(new (std::nothrow) CNxPhysicManager(libraryName));
}
