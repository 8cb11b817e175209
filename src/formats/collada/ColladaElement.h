#pragma once

// One element of a COLLADA document as the reader keeps it between reading and building: its code, id,
// name, children in document order (not owned: the reader owns every element) and the node built from it.

#include <cstdint>
#include <string>
#include <vector>

#include "vrml/GvNode.h"

namespace collada {

// Element codes: 0 a name the reader does not know, 1 the document, then one code per known element name.
enum Code : int32_t {
    kUnknown = 0,
    kDocument = 1,
    kFloat = 2,
    kCollada = 3,
    kAccessor = 4,
    kAltitude = 5,
    kAmbient = 6,
    kAnimation = 7,
    kAnimationClip = 8,
    kAsset = 9,
    kAuthor = 10,
    kAuthoringTool = 11,
    kBindMaterial = 12,
    kBindVertexInput = 13,
    kBlinn = 14,
    kBoolArray = 15,
    kCamera = 16,
    kChannel = 17,
    kColor = 18,
    kComments = 19,
    kConstant = 20,
    kContributor = 21,
    kController = 22,
    kConvexMesh = 23,
    kCopyright = 24,
    kCoverage = 25,
    kCreated = 26,
    kDiffuse = 27,
    kEffect = 28,
    kEmission = 29,
    kExtra = 30,
    kFloatArray = 31,
    kGeometry = 32,
    kGeographicLocation = 33,
    kImage = 34,
    kInitFrom = 35,
    kInstanceAnimation = 36,
    kInstanceCamera = 37,
    kInstanceController = 38,
    kInstanceEffect = 39,
    kInstanceGeometry = 40,
    kInstanceImage = 41,
    kInstanceLight = 42,
    kInstanceMaterial = 43,
    kInstanceNode = 44,
    kInstancePhysicsScene = 45,
    kInstanceVisualScene = 46,
    kInstancePhysicsMaterial = 47,
    kInstanceForceField = 48,
    kInstanceRigidBody = 49,
    kIntArray = 50,
    kIdrefArray = 51,
    kInput = 52,
    kKeywords = 53,
    kLambert = 54,
    kLatitude = 55,
    kLibraryAnimations = 56,
    kLibraryAnimationClips = 57,
    kLibraryCameras = 58,
    kLibraryControllers = 59,
    kLibraryGeometries = 60,
    kLibraryEffects = 61,
    kLibraryForceFields = 62,
    kLibraryImages = 63,
    kLibraryLights = 64,
    kLibraryMaterials = 65,
    kLibraryNodes = 66,
    kLibraryPhysicsMaterials = 67,
    kLibraryPhysicsModels = 68,
    kLibraryPhysicsScenes = 69,
    kLibraryVisualScenes = 70,
    kLight = 71,
    kLines = 72,
    kLinestrips = 73,
    kLongitude = 74,
    kLookat = 75,
    kMassFrame = 76,
    kMaterial = 77,
    kMatrix = 78,
    kMesh = 79,
    kModified = 80,
    kMorph = 81,
    kNameArray = 82,
    kNewparam = 83,
    kNode = 84,
    kP = 85,
    kParam = 86,
    kPass = 87,
    kPhong = 88,
    kPhysicsMaterial = 89,
    kPhysicsModel = 90,
    kPolygons = 91,
    kPolylist = 92,
    kProfileCommon = 93,
    kProfileCg = 94,
    kProfileGles = 95,
    kProfileGlsl = 96,
    kRef = 97,
    kReflective = 98,
    kRevision = 99,
    kRigidBody = 100,
    kRigidConstraint = 101,
    kRotate = 102,
    kSampler = 103,
    kSampler2D = 104,
    kScale = 105,
    kScene = 106,
    kShader = 107,
    kShape = 108,
    kShininess = 109,
    kSkew = 110,
    kSkin = 111,
    kSpecular = 112,
    kSource = 113,
    kSourceData = 114,
    kSubject = 115,
    kSurface = 116,
    kTechnique = 117,
    kTechniqueCommon = 118,
    kTexture = 119,
    kTitle = 120,
    kTranslate = 121,
    kTransparency = 122,
    kTransparent = 123,
    kTriangles = 124,
    kTrifans = 125,
    kTristrips = 126,
    kUnit = 127,
    kUpAxis = 128,
    kUpAxisTypeName = 129,
    kVcount = 130,
    kVertices = 131,
    kVisualScene = 132,
};

}  // namespace collada

class ColladaElement {
public:
    ColladaElement() = default;
    virtual ~ColladaElement() = default;
    ColladaElement(const ColladaElement&) = delete;
    ColladaElement& operator=(const ColladaElement&) = delete;

    // The first child of that code; null when there is none.
    ColladaElement* findChild(int32_t code) const
    {
        for (ColladaElement* child : children) {
            if (child->type == code)
                return child;
        }
        return nullptr;
    }

    int32_t type = collada::kUnknown;
    // The "id" attribute; a newparam's "sid".
    std::string id;
    std::string name;
    std::vector<ColladaElement*> children;
    GvNodeHandle node;
    // Set while the scene walk builds the element, so that a reference back to it adds nothing.
    bool building = false;
};
