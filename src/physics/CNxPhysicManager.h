#pragma once

// The manager over the engine library, which it opens by name at run time ("PhysXLoader.dll", mapped to
// the project's own engine library beside the programs): it creates the engine with a counting allocator
// and a message sink of its own, applies the engine-wide parameters and creates the scene context.

#include <memory>
#include <string>

#include "physics/CBasePhysicManager.h"
#include "platform/physx/NxPhysics.h"
#include "platform/loader/DynamicLibrary.h"

class CNxErrorReporter;
class UserAllocator;

// The library the manager opens unless told another.
constexpr const char* kNxLoaderLibrary = "PhysXLoader.dll";

class CNxPhysicManager final : public CBasePhysicManager {
public:
    // status stays E_FAIL when the library, its entry point or the engine is missing.
    explicit CNxPhysicManager(const char* libraryName = kNxLoaderLibrary);
    ~CNxPhysicManager() override;

    CPhysicContext* createContext(const CPhysicContextDesc& desc) override;
    void releaseContext() override;
    void applyParameters() override;

    NxPhysicsSDK* sdk() const { return sdk_; }
    UserAllocator* allocator() const { return allocator_.get(); }
    const std::string& libraryName() const { return libraryName_; }
    bool libraryLoaded() const { return library_.isLoaded(); }

private:
    NxPhysicsSDK* sdk_ = nullptr;
    std::unique_ptr<UserAllocator> allocator_;
    DynamicLibrary library_;
    NxCreatePhysicsSDKFunction createSdk_ = nullptr;
    std::unique_ptr<CNxErrorReporter> reporter_;
    std::string libraryName_;
};

// A new manager, null when memory is exhausted; the caller checks its status.
std::unique_ptr<CBasePhysicManager> createPhysicManager(const char* libraryName = kNxLoaderLibrary);
