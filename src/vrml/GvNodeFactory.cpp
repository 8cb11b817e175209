/*
 * Turns node and field names into new objects and keeps the process-wide factories that do so.
 * Flag bits choose among static name lists in namesFor, classesFor matches the chosen names
 * against the class tables, and the factory constructors register what was found; create and
 * createByIndex then build objects through createWith. createEngineFactories makes three node
 * factories and two field factories under a lock and publishes them through atomic pointers, which
 * stay null until it has run. isVrml97NodeName uses no factory, only a sorted list of its own.
 */
#include "vrml/GvNodeFactory.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/Matrix.h"
#include "base/RTRoot.h"
#include "vrml/GvField.h"
#include "vrml/GvNode.h"

namespace {

// A factory name and the class behind it; a null class name means "Gv" followed by the name. Creators
// are found by class name in the class tables, so a name whose class no table lists is left out, and a
// class named otherwise takes one edit here.
struct NameEntry {
    const wchar_t* name;
    const wchar_t* className = nullptr;
};

constexpr NameEntry kBaseList[] = {
    {L"Collision"}, {L"Billboard"}, {L"Anchor"}, {L"Shape"}, {L"Appearance"}, {L"Coordinate"}, {L"Color"},
    {L"TextureCoordinate"}, {L"TextureTransform"}, {L"ImageTexture"}, {L"PixelTexture"}, {L"MovieTexture"},
    {L"Viewpoint"}, {L"WorldInfo"}, {L"NavigationInfo"}, {L"Background"}, {L"Fog"}, {L"AudioClip"},
    {L"Sound"}, {L"ElevationGrid"}, {L"DirectionalLight"}, {L"PointLight"}, {L"SpotLight"}, {L"Extrusion"},
    {L"TimeSensor"}, {L"CylinderSensor"}, {L"PlaneSensor"}, {L"ProximitySensor"}, {L"SphereSensor"},
    {L"TouchSensor"}, {L"VisibilitySensor"}, {L"CoordinateInterpolator"}, {L"PositionInterpolator"},
    {L"NormalInterpolator"}, {L"ColorInterpolator"}, {L"OrientationInterpolator"}, {L"ScalarInterpolator"},
    {L"Group"}, {L"Transform"}, {L"Box"}, {L"Cone"}, {L"Cylinder"}, {L"IndexedFaceSet"}, {L"IndexedLineSet"},
    {L"LineSet"}, {L"PointSet"}, {L"Sphere"}, {L"Text"}, {L"FontStyle"}, {L"Normal"}, {L"Material"},
    {L"Script"}, {L"Switch"}, {L"LOD"}, {L"LOD2"}, {L"Inline"}, {L"TriangleStripSet"}, {L"TriangleFanSet"},
    {L"TriangleSet"}, {L"IndexedTriangleFanSet"}, {L"IndexedTriangleSet"}, {L"IndexedTriangleStripSet"},
    {L"PhysicsTransform"}, {L"PhysicsShape"}, {L"PhysicsInfo"}, {L"PhysicsMaterial"},
};

// Two names may lead to one class: HAnimJoint and Joint both create GvJoint, and
// Coordinate2Interpolator creates the same class as CoordinateInterpolator2D. Class names are
// matched with exact case, so SoundFXParametricEqualizer needs a table entry spelled
// GvSoundFXParametricEqualizer, although its neighbours are written SoundFx.
constexpr NameEntry kExtendedList[] = {
    {L"Selection"}, {L"Coordinate2Interpolator", L"GvCoordinateInterpolator2D"}, {L"CoordinateInterpolator2D"},
    {L"PositionInterpolator2D"}, {L"CullGroup"}, {L"Avatar"}, {L"MenuSensor"}, {L"RayHitSensor"},
    {L"BspTree"}, {L"BspGroup"}, {L"Fog2"}, {L"Occlusion"}, {L"Inclusion"}, {L"Metaverse"}, {L"HUD"},
    {L"MouseSensor"}, {L"MatrixTransform"}, {L"Polygon"}, {L"Layer3D"}, {L"MultiTexture"}, {L"Particles"},
    {L"DrawGroup"}, {L"DrawOp"}, {L"MultiTextureCoordinate"}, {L"TextureCoordGen"}, {L"Cell"}, {L"Portal"},
    {L"CellGroup"}, {L"CompositeTexture3D"}, {L"Camera"}, {L"KeySensor"}, {L"DeviceSensor"},
    {L"StringSensor"}, {L"ShadowGroup"}, {L"FloorShadow"}, {L"TextureMatrixTransform"}, {L"BumpTransform"},
    {L"Navigator"}, {L"Background2D"}, {L"Transform2D"}, {L"Layer2D"}, {L"PlaneSensor2D"}, {L"Bitmap"},
    {L"Circle"}, {L"Rectangle"}, {L"Material2D"}, {L"LineProperties"}, {L"OrderedGroup"}, {L"Coordinate2D"},
    {L"Curve2D"}, {L"IndexedFaceSet2D"}, {L"IndexedLineSet2D"}, {L"PointSet2D"}, {L"Event"},
    {L"ProceduralTexture"}, {L"FontTexture"}, {L"Sound2"}, {L"StaticGroup"}, {L"TreeGroup"}, {L"OctTree"},
    {L"QuadTree"}, {L"Joint"}, {L"Segment"}, {L"Site"}, {L"Displacer"}, {L"Humanoid"},
    {L"HAnimJoint", L"GvJoint"}, {L"HAnimSegment", L"GvSegment"}, {L"HAnimSite", L"GvSite"},
    {L"HAnimDisplacer", L"GvDisplacer"}, {L"HAnimHumanoid", L"GvHumanoid"}, {L"ViewVolume"}, {L"Image"},
    {L"FragmentShader"}, {L"VertexShader"}, {L"ShaderAppearance"}, {L"MultiShaderAppearance"},
    {L"MultiAppearance"}, {L"PostProcessing"}, {L"ComposedShader"}, {L"PackagedShader"},
    {L"ProgramShader"}, {L"ShaderPart"}, {L"ShaderProgram"}, {L"NodeSequencer"}, {L"TriggerSensor"},
    {L"OffscreenDCTexture"}, {L"BrowserControl"}, {L"OccluderGroup"}, {L"Assembly"}, {L"Part"},
    {L"ApplicationTexture"}, {L"StereoTexture"}, {L"TiledImageTexture"}, {L"StereoMovieTexture"},
    {L"SoundFxChorus"}, {L"SoundFxCompressor"}, {L"SoundFxDistortion"}, {L"SoundFxEcho"},
    {L"SoundFxFlanger"}, {L"SoundFxGargle"}, {L"SoundFXParametricEqualizer"}, {L"SoundFxWavesReverb"},
    {L"SoundFxWavesReverbI3DL2"}, {L"GroupRenderToTexture"}, {L"ImageTextureLOD"}, {L"TouchSensor2"},
    {L"GroupAntiAlias"}, {L"ImageTextureMipmapLOD"}, {L"LoadSensor"}, {L"BufferTexture"},
    {L"ViewpointGroup"}, {L"ColorRGBA"}, {L"TransformLOD"}, {L"ScalarDamper"}, {L"ColorDamper"},
    {L"CoordinateDamper"}, {L"OrientationDamper"}, {L"PositionDamper"}, {L"PositionDamper2D"},
    {L"PositionDamper4D"}, {L"TexCoordDamper2D"}, {L"GeometryInstance"}, {L"Cursor"}, {L"FlickSensor"},
    {L"StaticMesh"}, {L"DeferredNode"}, {L"ShapeBBox"},
};

constexpr NameEntry kX3dList[] = {
    {L"BooleanFilter"}, {L"BooleanToggle"}, {L"BooleanTrigger"}, {L"IntegerTrigger"}, {L"TimeTrigger"},
    {L"BooleanSequencer"}, {L"IntegerSequencer"}, {L"CADAssembly"}, {L"CADFace"}, {L"CADLayer"},
    {L"CADPart"}, {L"CADAssembly"}, {L"MetadataBoolean"}, {L"MetadataDouble"}, {L"MetadataFloat"}, {L"MetadataInteger"},
    {L"MetadataSet"}, {L"MetadataString"}, {L"MultiTextureTransform"}, {L"TextureCoordinateGenerator"},
    {L"TextureCoordinate3D"}, {L"TextureCoordinate4D"}, {L"TextureTransform3D"},
    {L"TextureTransformMatrix3D"}, {L"ComposedCubeMapTexture"}, {L"GeneratedCubeMapTexture"},
    {L"ImageCubeMapTexture"}, {L"ComposedTexture3D"}, {L"ImageTexture3D"}, {L"PixelTexture3D"}, {L"Layer"},
    {L"LayerSet"}, {L"Viewport"},
};

constexpr NameEntry kNurbsList[] = {
    {L"NurbsSurface"}, {L"NurbsGroup"}, {L"NurbsCurve"}, {L"NurbsCurve2D"}, {L"TrimmedSurface"},
    {L"Polyline2D"}, {L"Contour2D"}, {L"NurbsPositionInterpolator"}, {L"CoordinateDeformer"},
    {L"NurbsPatchSurface"},
};

// Used when kX3dClasses is not set, so that the X3D variants stay reachable beside the plain ones:
// Collision gives GvCollision and CollisionX3D gives GvCollisionX3D. With the flag set, the
// constructor registers Collision for GvCollisionX3D and does not register the name CollisionX3D.
constexpr NameEntry kX3dClassNames[] = {
    {L"CollisionX3D"}, {L"LODX3D"}, {L"SwitchX3D"}, {L"KeySensorX3D"},
};

// The VRML97 names re-registered with the X3D classes under flag 0x40.
constexpr NameEntry kX3dClassesAsStandard[] = {
    {L"Collision", L"GvCollisionX3D"}, {L"LOD", L"GvLODX3D"}, {L"Switch", L"GvSwitchX3D"},
    {L"KeySensor", L"GvKeySensorX3D"},
};

constexpr NameEntry kNetworkList[] = {
    {L"NetConnection"}, {L"EventStreamSensor"}, {L"QWCollaborate"},
};

constexpr NameEntry kStandardFields[] = {
    {L"SFBool"}, {L"SFColor"}, {L"SFFloat"}, {L"SFImage"}, {L"SFInt32"}, {L"SFNode"}, {L"SFRotation"},
    {L"SFString"}, {L"SFVec2f"}, {L"SFVec3f"}, {L"SFTime"}, {L"SFMatrix"}, {L"SFPath"}, {L"MFBool"},
    {L"MFColor"}, {L"MFFloat"}, {L"MFInt32"}, {L"MFNode"}, {L"MFRotation"}, {L"MFString"}, {L"MFTime"},
    {L"MFVec2f"}, {L"MFVec3f"},
};

// Added for kExtended or kAliases, so a factory that offers the alias Double for GvSFDouble also
// asks the tables for SFDouble itself.
constexpr NameEntry kDoubleAndRgbaFields[] = {
    {L"SFDouble"}, {L"MFDouble"}, {L"SFVec4f"}, {L"SFVec4d"}, {L"MFVec4f"}, {L"SFVec3d"}, {L"MFVec3d"},
    {L"SFVec2d"}, {L"MFVec2d"}, {L"SFColorRGBA"}, {L"MFColorRGBA"},
};

// A singular name leads to an SF class, and a plural or Array name to an MF class: Float is
// GvSFFloat, Floats is GvMFFloat. The class has to be spelled out here, because the default rule
// would look for GvFloat. Color does not collide with the Color node, since field factories keep
// their own map.
constexpr NameEntry kFieldAliases[] = {
    {L"Boolean", L"GvSFBool"}, {L"Color", L"GvSFColor"}, {L"Float", L"GvSFFloat"}, {L"Double", L"GvSFDouble"},
    {L"Image", L"GvSFImage"}, {L"Integer", L"GvSFInt32"}, {L"Node", L"GvSFNode"},
    {L"Rotation", L"GvSFRotation"}, {L"String", L"GvSFString"}, {L"Time", L"GvSFTime"},
    {L"Vector2Float", L"GvSFVec2f"}, {L"Vector3Float", L"GvSFVec3f"}, {L"Vector3Double", L"GvSFVec3d"},
    {L"ColorRGBA", L"GvSFColorRGBA"}, {L"Booleans", L"GvMFBool"}, {L"Colors", L"GvMFColor"},
    {L"Floats", L"GvMFFloat"}, {L"Doubles", L"GvMFDouble"}, {L"Integers", L"GvMFInt32"},
    {L"Nodes", L"GvMFNode"}, {L"Rotations", L"GvMFRotation"}, {L"Strings", L"GvMFString"},
    {L"Times", L"GvMFTime"}, {L"Vector2FloatArray", L"GvMFVec2f"}, {L"Vector3FloatArray", L"GvMFVec3f"},
    {L"Vector4FloatArray", L"GvMFVec4f"}, {L"Vector3DoubleArray", L"GvMFVec3d"},
    {L"ColorsRGBA", L"GvMFColorRGBA"},
};

// SFMatrix is in kStandardFields too. With both lists chosen it is registered twice for the same
// class, which changes nothing; with kExtended alone this entry is the one that supplies it.
constexpr NameEntry kExtensionFields[] = {
    {L"SFBitMask"}, {L"SFEnum"}, {L"SFLong"}, {L"SFMatrix"}, {L"MFLong"},
};

// Keep this in code unit order, where capitals come before small letters: LOD precedes LineSet
// because O (0x4F) is less than i (0x69). A new name must go in its sorted place, and the count
// asserted below must be raised with it.
constexpr std::wstring_view kVrml97Names[] = {
    L"Anchor", L"Appearance", L"AudioClip", L"Background", L"Billboard", L"Box", L"Collision", L"Color",
    L"ColorInterpolator", L"Cone", L"Coordinate", L"CoordinateInterpolator", L"Cylinder", L"CylinderSensor",
    L"DirectionalLight", L"ElevationGrid", L"Extrusion", L"Fog", L"FontStyle", L"Group", L"ImageTexture",
    L"IndexedFaceSet", L"IndexedLineSet", L"Inline", L"LOD", L"LineSet", L"Material", L"MovieTexture",
    L"NavigationInfo", L"Normal", L"NormalInterpolator", L"OrientationInterpolator", L"PixelTexture",
    L"PlaneSensor", L"PointLight", L"PointSet", L"PositionInterpolator", L"ProximitySensor",
    L"ScalarInterpolator", L"Script", L"Shape", L"Sound", L"Sphere", L"SphereSensor", L"SpotLight",
    L"Switch", L"Text", L"TextureCoordinate", L"TextureTransform", L"TimeSensor", L"TouchSensor",
    L"Transform", L"Viewpoint", L"VisibilitySensor", L"WorldInfo",
};
static_assert(std::size(kVrml97Names) == 55);
static_assert(std::ranges::is_sorted(kVrml97Names), "isVrml97NodeName searches the list by halving");

// N is deduced from the array, so a list can grow without a separate length to maintain. Names are
// added at the end and duplicates are kept, because a later entry for the same name is meant to be
// registered after an earlier one.
template <size_t N>
void appendNames(std::vector<GvFactoryName>& names, const NameEntry (&list)[N])
{
    for (const NameEntry& entry : list) {
        // Box becomes GvBox, while HAnimJoint keeps its explicit GvJoint.
        std::wstring className = entry.className != nullptr ? std::wstring(entry.className)
                                                            : std::wstring(L"Gv") + entry.name;
        names.push_back({entry.name, std::move(className)});
    }
}

// Every name whose class the tables list with the family's flag and a create function, with that
// class's entry, in the order of the names.
std::vector<std::pair<GAtom, const RTClassEntry*>> classesFor(uint32_t family, RTClassTables tables,
                                                              const std::vector<GvFactoryName>& names)
{
    // The keys are views of the names in the table entries, and the values point at the entries
    // themselves, so both rest on storage owned by the tables and not by this function.
    std::unordered_map<std::wstring_view, const RTClassEntry*> classes;
    for (RTClassTable table : tables) {
        for (const RTClassEntry& entry : table) {
            // A class without a create function is dropped here, so the constructors never
            // register a null creator. emplace keeps the first entry for a class name: if two
            // tables list the same class, the earlier table wins.
            if ((entry.flags & family) != 0 && entry.type->create != nullptr)
                classes.emplace(entry.name, &entry);
        }
    }
    std::vector<std::pair<GAtom, const RTClassEntry*>> found;
    // Walks the names and not the classes, so the result keeps repeated names and their order.
    // When a name occurs twice and only its first class is in the tables, that first registration
    // remains in force.
    for (const GvFactoryName& name : names) {
        const auto entry = classes.find(name.className);
        if (entry != classes.end())
            found.emplace_back(GAtom(name.name), entry->second);
    }
    return found;
}

// Creates an object and hands it to the caller as a Result, or answers null when there is no
// creator or the object is of another kind. No reference is added here, so holding or deleting the
// object is the caller's business.
template <class Result>
Result* createWith(GvCreateFunction creator)
{
    if (creator == nullptr)
        return nullptr;
    RTRoot* object = creator();
    // Only classes of the family are listed with its flag; anything else would be a table error.
    Result* result = rtCast<Result>(object);
    // An object of the wrong kind has no other owner at this point, so it is deleted here and not
    // leaked.
    if (result == nullptr)
        delete object;
    return result;
}

// Every set ever made, reachable for the life of the process.
std::vector<GvNodeFactory*>* g_keptNodeFactories = nullptr;
// Created together with g_keptNodeFactories, so a null test of that one pointer covers both.
std::vector<GvFieldFactory*>* g_keptFieldFactories = nullptr;
// Guards the two kept lists and makes the publishing of one whole set exclude another. Readers of
// the factory pointers do not take it.
GCriticalSection g_factoriesLock;

}  // namespace

// Atomic so that a reader can load a factory without the lock; the store comes after construction,
// so whoever sees the pointer also sees the filled maps. A reader must allow for null before
// createEngineFactories has run.
std::atomic<GvNodeFactory*> defaultNodeFactory{nullptr};
std::atomic<GvNodeFactory*> extendedNodeFactory{nullptr};
std::atomic<GvNodeFactory*> fullNodeFactory{nullptr};
std::atomic<GvFieldFactory*> defaultFieldFactory{nullptr};
std::atomic<GvFieldFactory*> extendedFieldFactory{nullptr};

// Collects the names for a flag set; whether each is really offered depends on the class tables.
// kBaseList is included even for flags 0. kExtended brings in the X3D, NURBS and network lists as
// well, while kX3d or kNurbs alone adds just its own list to the base.
std::vector<GvFactoryName> GTelvoraNodeFactory::namesFor(uint32_t flags)
{
    using namespace GvNodeFactoryFlags;
    std::vector<GvFactoryName> names;
    appendNames(names, kBaseList);
    if (flags & kExtended)
        appendNames(names, kExtendedList);
    if (flags & (kExtended | kX3d))
        appendNames(names, kX3dList);
    if (flags & (kNurbs | kExtended))
        appendNames(names, kNurbsList);
    // Must come after kBaseList and kExtendedList: Collision, LOD and Switch are in the first and
    // KeySensor in the second, and the later registration has to replace the earlier. Placed
    // before them, the plain classes would win. KeySensor is added here even without kExtended.
    if (flags & kX3dClasses)
        appendNames(names, kX3dClassesAsStandard);
    else
        appendNames(names, kX3dClassNames);
    if (flags & kExtended)
        appendNames(names, kNetworkList);
    return names;
}

GTelvoraNodeFactory::GTelvoraNodeFactory(uint32_t flags, RTClassTables tables)
{
    // Goes through the names in list order, so for a repeated name both the creator and the status
    // end up as those of its last listed class.
    for (const auto& [name, entry] : classesFor(GvClassFlags::kNode, tables, namesFor(flags))) {
        // statuses_ holds just the entries that are not kDrawn. The remove branch matters for a
        // repeated name: if GvSwitch had another status and GvSwitchX3D is kDrawn, the entry left
        // by the first would otherwise still be reported for Switch.
        registerCreator(name, entry->type->create);
        // The tables outlive every factory.
        if (entry->status != RTClassStatus::kDrawn)
            statuses_.set(name.text(), const_cast<RTClassEntry*>(entry));
        else
            statuses_.remove(name.text());
    }
}

GTelvoraNodeFactory::~GTelvoraNodeFactory() = default;

void GTelvoraNodeFactory::registerCreator(GAtom name, GvCreateFunction creator)
{
    // The map stores untyped pointers, so the function pointer is cast here and cast back to the
    // same GvCreateFunction type in create. The two casts must stay matched.
    creators_.set(name.text(), reinterpret_cast<void*>(creator));
}

bool GTelvoraNodeFactory::knows(GAtom name) const
{
    return creators_.contains(name.text());
}

// Absence from statuses_ reads as kDrawn, and that includes names the factory has never heard of.
// Use knows to tell an unknown name from a drawn one.
RTClassStatus GTelvoraNodeFactory::statusOf(GAtom name) const
{
    void* entry = nullptr;
    statuses_.lookup(name.text(), entry);
    return entry != nullptr ? static_cast<const RTClassEntry*>(entry)->status : RTClassStatus::kDrawn;
}

GvNode* GTelvoraNodeFactory::create(GAtom name)
{
    // The result of the lookup is not tested: value starts as null, and for an unknown name that
    // null reaches createWith, which answers null.
    void* value = nullptr;
    creators_.lookup(name.text(), value);
    return createWith<GvNode>(reinterpret_cast<GvCreateFunction>(value));
}

GvNode* GTelvoraNodeFactory::createByIndex(int32_t index)
{
    // The negative test has to come first, because casting -1 to size_t would give a huge number.
    // An index equal to the size is already out of range.
    if (index < 0 || static_cast<size_t>(index) >= creatorsByIndex_.size())
        return nullptr;
    return createWith<GvNode>(creatorsByIndex_[static_cast<size_t>(index)]);
}

// Unlike the node version there is no base list, so flags 0 give an empty factory. kStandard and
// kStandardToo have the same effect here.
std::vector<GvFactoryName> GTelvoraFieldFactory::namesFor(uint32_t flags)
{
    using namespace GvFieldFactoryFlags;
    std::vector<GvFactoryName> names;
    if (flags & (kStandard | kStandardToo))
        appendNames(names, kStandardFields);
    if (flags & (kExtended | kAliases))
        appendNames(names, kDoubleAndRgbaFields);
    if (flags & kAliases)
        appendNames(names, kFieldAliases);
    if (flags & kExtended)
        appendNames(names, kExtensionFields);
    return names;
}

GTelvoraFieldFactory::GTelvoraFieldFactory(uint32_t flags, RTClassTables tables)
{
    // Filtering by kField keeps node classes out even if a table lists both families. Fields have
    // no status map, so the create function is all that is taken from the entry.
    for (const auto& [name, entry] : classesFor(GvClassFlags::kField, tables, namesFor(flags)))
        registerCreator(name, entry->type->create);
}

GTelvoraFieldFactory::~GTelvoraFieldFactory() = default;

void GTelvoraFieldFactory::registerCreator(GAtom name, GvCreateFunction creator)
{
    creators_.set(name.text(), reinterpret_cast<void*>(creator));
}

bool GTelvoraFieldFactory::knows(GAtom name) const
{
    return creators_.contains(name.text());
}

GvField* GTelvoraFieldFactory::create(GAtom name)
{
    void* value = nullptr;
    creators_.lookup(name.text(), value);
    return createWith<GvField>(reinterpret_cast<GvCreateFunction>(value));
}

GvField* GTelvoraFieldFactory::createByIndex(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= creatorsByIndex_.size())
        return nullptr;
    return createWith<GvField>(creatorsByIndex_[static_cast<size_t>(index)]);
}

// May be called again: each call builds a fresh set and redirects the pointers, while earlier sets
// stay alive for code that still holds them. The tables must outlive the factories, since the node
// factories keep pointers to their entries.
void createEngineFactories(RTClassTables tables)
{
    probeSimdSupport();

    // Held until the last store, so two concurrent calls cannot interleave, and the five pointers
    // end up from the same call. A reader without the lock may still meet a mix of old and new
    // while the stores are under way.
    GCriticalSectionLock hold(g_factoriesLock);
    auto* defaultNodes = new GTelvoraNodeFactory(kDefaultNodeFactoryFlags, tables);
    auto* extendedNodes = new GTelvoraNodeFactory(kExtendedNodeFactoryFlags, tables);
    auto* fullNodes = new GTelvoraNodeFactory(kFullNodeFactoryFlags, tables);
    auto* defaultFields = new GTelvoraFieldFactory(kDefaultFieldFactoryFlags, tables);
    auto* extendedFields = new GTelvoraFieldFactory(kExtendedFieldFactoryFlags, tables);
    if (g_keptNodeFactories == nullptr) {
        g_keptNodeFactories = new std::vector<GvNodeFactory*>;
        g_keptFieldFactories = new std::vector<GvFieldFactory*>;
    }
    // The sets are recorded before they are published, and nothing here removes them again, so a
    // pointer loaded by a reader does not dangle after a later call.
    g_keptNodeFactories->insert(g_keptNodeFactories->end(), {defaultNodes, extendedNodes, fullNodes});
    g_keptFieldFactories->insert(g_keptFieldFactories->end(), {defaultFields, extendedFields});
    defaultNodeFactory.store(defaultNodes);
    extendedNodeFactory.store(extendedNodes);
    fullNodeFactory.store(fullNodes);
    defaultFieldFactory.store(defaultFields);
    extendedFieldFactory.store(extendedFields);
}

// Case counts, and registration in a factory does not: LOD2 is in kBaseList but answers false
// here. A null name answers false, and it must be caught first because a wstring_view cannot be
// built from a null pointer.
bool isVrml97NodeName(const wchar_t* name)
{
    if (name == nullptr)
        return false;
    return std::ranges::binary_search(kVrml97Names, std::wstring_view(name));
}
