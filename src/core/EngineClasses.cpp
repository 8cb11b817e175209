#include "core/EngineClasses.h"

#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "nodes/cad/CADClasses.h"
#include "nodes/core/CoreClasses.h"
#include "nodes/environment/EnvironmentClasses.h"
#include "nodes/eventutilities/EventUtilitiesClasses.h"
#include "nodes/followers/FollowersClasses.h"
#include "nodes/geometry/GeometryClasses.h"
#include "nodes/geometry2d/Geometry2DClasses.h"
#include "nodes/geometry3d/Geometry3DClasses.h"
#include "nodes/grouping/GroupingClasses.h"
#include "nodes/grouping/GvInline.h"
#include "nodes/hanim/HAnimClasses.h"
#include "nodes/interpolation/InterpolationClasses.h"
#include "nodes/keydevicesensor/KeyDeviceSensorClasses.h"
#include "nodes/layering/LayeringClasses.h"
#include "nodes/lighting/LightingClasses.h"
#include "nodes/navigation/NavigationClasses.h"
#include "nodes/networking/NetworkingClasses.h"
#include "nodes/nurbs/NurbsClasses.h"
#include "nodes/physics/PhysicsClasses.h"
#include "nodes/particlesystems/ParticleSystemsClasses.h"
#include "nodes/picking/PickingClasses.h"
#include "nodes/pointingdevicesensor/PointingDeviceSensorClasses.h"
#include "nodes/rendering/RenderingClasses.h"
#include "nodes/shaders/ShadersClasses.h"
#include "nodes/shape/ShapeClasses.h"
#include "nodes/sound/SoundClasses.h"
#include "nodes/spatial/SpatialClasses.h"
#include "nodes/text/TextClasses.h"
#include "nodes/texturing/TexturingClasses.h"
#include "nodes/time/TimeClasses.h"
#include "platform/dshow/DirectShowClasses.h"
#include "script/ScriptClasses.h"
#include "script/VsMemberNames.h"
#include "vrml/GvProto.h"
#include "vrml/GvScene.h"
#include "vrml/VrmlClasses.h"

RTClassTables engineClassTables()
{
    // Inline content is read by the scene files' loader; the link is the Inline class's.
    installInlineLink();
    // The movie layer's classes, for CoCreateInstance after a host's own.
    installDirectShowClasses();
    static const RTClassTable kTables[] = {
        vrmlClasses(),
        cadNodeClasses(),
        coreNodeClasses(),
        environmentNodeClasses(),
        geometryNodeClasses(),
        geometry2DNodeClasses(),
        geometry3DNodeClasses(),
        groupingNodeClasses(),
        hanimNodeClasses(),
        interpolationNodeClasses(),
        keyDeviceSensorNodeClasses(),
        layeringNodeClasses(),
        lightingNodeClasses(),
        navigationNodeClasses(),
        networkingNodeClasses(),
        nurbsNodeClasses(),
        physicsNodeClasses(),
        particleSystemsNodeClasses(),
        pickingNodeClasses(),
        pointingDeviceSensorNodeClasses(),
        renderingNodeClasses(),
        shapeNodeClasses(),
        soundNodeClasses(),
        spatialNodeClasses(),
        textNodeClasses(),
        texturingNodeClasses(),
        timeNodeClasses(),
        scriptClasses(),
        // Followers and event utilities.
        followersNodeClasses(),
        eventUtilitiesNodeClasses(),
        shadersNodeClasses(),
    };
    return kTables;
}

void completeProcessVocabulary(RTClassTables tables)
{
    constexpr uint32_t kFamilies = GvClassFlags::kNode | GvClassFlags::kField;
    for (RTClassTable table : tables) {
        for (const RTClassEntry& entry : table) {
            if ((entry.flags & kFamilies) == 0 || entry.type->create == nullptr)
                continue;
            // One instance builds the class's field table; a node goes with its last handle.
            RTRoot* made = entry.type->create();
            if (auto* node = rtCast<GvNode>(made))
                const GvNodeHandle hold(node);
            else
                delete made;
        }
    }
    // The scene graph's own node classes, which no factory lists.
    for (GvNode* node : std::initializer_list<GvNode*>{new GvRoute, new GvProto, new GvProtoInstance, new GvScene})
        const GvNodeHandle hold(node);
    // The browser's own fields: a first session would otherwise add them after the seal, and every
    // look-up of a name the vocabulary lacks would take the table's lock from then on.
    GPlayer::create()->shutdown();
    vsMemberNames();
    vsBrowserMethodTable();
}

void sealProcessVocabulary(RTClassTables tables)
{
    completeProcessVocabulary(tables);
    globalAtomTable().seal();
}
