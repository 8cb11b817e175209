#include "physics/CPhysicContext.h"

#include <algorithm>

CPhysicContext::~CPhysicContext()
{
    clearEntities();
}

void CPhysicContext::clearEntities()
{
    // From the back: each list goes in one pass.
    while (!dynamic_.empty())
        dynamic_.pop_back();
    while (!static_.empty())
        static_.pop_back();
}

void CPhysicContext::removeEntity(CPhysicEntity* entity)
{
    if (entity == nullptr)
        return;
    auto& list = entity->isStatic != 0 ? static_ : dynamic_;
    const auto found = std::find_if(list.begin(), list.end(), [entity](const std::unique_ptr<CPhysicEntity>& held) {
        return held.get() == entity;
    });
    if (found != list.end())
        list.erase(found);
}

CPhysicEntity* CPhysicContext::adopt(std::unique_ptr<CPhysicEntity> entity)
{
    auto& list = entity->isStatic != 0 ? static_ : dynamic_;
    list.push_back(std::move(entity));
    return list.back().get();
}
