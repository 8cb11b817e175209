#include "nodes/physics/GvPhysicsMaterial.h"

#include "nodes/physics/GvPhysicsTransform.h"
#include "physics/GPlayerPhysics.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvPhysicsMaterial, GvMaterial)
GV_DEFINE_FIELD_TABLE(GvPhysicsMaterial)

GvPhysicsMaterial::GvPhysicsMaterial()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    constexpr int32_t E = GvFieldEntry::kExposedField;
    table.addField(L"fDynFriction", fDynFriction, E);
    table.addField(L"fStaticFriction", fStaticFriction, E);
    table.addField(L"fRestitution", fRestitution, E);
    table.addField(L"ambientIntensity", ambientIntensity, E);
    table.addField(L"diffuseColor", diffuseColor, E);
    table.addField(L"emissiveColor", emissiveColor, E);
    table.addField(L"shininess", shininess, E);
    table.addField(L"specularColor", specularColor, E);
    table.addField(L"transparency", transparency, E);
    addMetadataField(table, metadata);
}

int32_t GvPhysicsMaterial::apply(GglRenderTraversal& traversal, int32_t flags, int32_t textureFlags)
{
    if (!applied_) {
        GvBrowserServices* browser = getBrowser();
        GPlayerPhysics* physics = browser != nullptr ? browser->getPhysicManager() : nullptr;
        auto* transform = rtCast<GvPhysicsTransform>(traversal.physicsTransform);
        CPhysicEntity* body = transform != nullptr ? transform->body() : nullptr;
        if (physics != nullptr && physics->context() != nullptr && body != nullptr) {
            physics->context()->applyMaterial(body, fDynFriction.getValue(), fStaticFriction.getValue(),
                                              fRestitution.getValue());
            applied_ = true;
        }
    }
    return GvMaterial::apply(traversal, flags, textureFlags);
}
