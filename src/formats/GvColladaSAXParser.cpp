/*
 * Turns a COLLADA XML document into metadata and scene nodes through SAX callbacks, and hands the
 * result to a target scene. Start tags are mapped to numeric codes and become typed elements
 * linked into a tree and an id map; text is gathered while an element is open and converted when
 * it closes. The open elements sit on a stack whose bottom entry stands for the document, and the
 * closing COLLADA tag starts the building of nodes from the finished tree. Elements, ids and text
 * last for one run, while built nodes reach the target if the whole read succeeds. Memory is
 * charged before it is taken, in separate tallies for parse data and for nodes, and a refused
 * charge stops the parse.
 */
#include "formats/GvColladaSAXParser.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <exception>
#include <new>

#include <Poco/Exception.h>
#include <Poco/SAX/SAXException.h>

#include "base/GNumericLocaleGuard.h"
#include "base/GString.h"
#include "formats/GvXmlStreamRead.h"
#include "formats/collada/Accessor.h"
#include "formats/collada/Altitude.h"
#include "formats/collada/BindVertexInput.h"
#include "formats/collada/Color.h"
#include "formats/collada/ColladaElement.h"
#include "formats/collada/FloatArray.h"
#include "formats/collada/Geometry.h"
#include "formats/collada/Image.h"
#include "formats/collada/InitFrom.h"
#include "formats/collada/Input.h"
#include "formats/collada/Instance.h"
#include "formats/collada/InstanceMaterial.h"
#include "formats/collada/Matrix_.h"
#include "formats/collada/P.h"
#include "formats/collada/Param.h"
#include "formats/collada/Ref.h"
#include "formats/collada/Sampler2D.h"
#include "formats/collada/Skin.h"
#include "formats/collada/Source.h"
#include "formats/collada/Surface.h"
#include "formats/collada/Texture.h"
#include "formats/collada/Unit.h"
#include "formats/collada/VCount.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "vrml/GvMetadataObject.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvStatements.h"

// One open element on the stack, pushed at its start tag and popped at its end tag. The bottom
// entry is the document itself, so an element's entry has a parent entry below it.
struct GvColladaSAXParser::Entry {
    int32_t code = collada::kUnknown;
    // Set for metadata elements and for the document entry. A child looks at its parent's node to
    // decide whether its own metadata has somewhere to go.
    GvNodeHandle node;
    // Borrowed from elements_, which owns it. It stays null for the document entry and for tags
    // without a code, and children of such an entry get no parent link.
    ColladaElement* element = nullptr;
    // Only the elements whose text is read keep it.
    bool keepsText = false;
    // Pieces of character data joined in order; complete once the end tag arrives.
    std::string text;
};

namespace {

// Stack room taken at the start of a run without a charge. Growth beyond it goes through
// reserveCharged: the 65th entry takes the capacity from 64 to 128 and charges 64 entries.
constexpr size_t kColladaReservedLevels = 64;
// What an element takes besides its object and strings: its place in its parent's list, the id map's entry.
constexpr int64_t kElementOverhead = 64;

// XML white space plus the comma, so "1,2 3" splits into three tokens just as "1 2 3" does.
bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}

// Calls read(token) for each token of text.
template <class Read>
bool forEachToken(std::string_view text, Read&& read)
{
    // The tokens are views into text, so nothing is copied and they are valid as long as the text
    // is. A read that returns false ends the walk, and the caller gets false too.
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text[at]))
            ++at;
        const size_t begin = at;
        while (at < text.size() && !isSeparator(text[at]))
            ++at;
        // Trailing separators leave begin and at both at the end of the text. For "1, 2 " the
        // third round finds no characters, and this test keeps an empty token from reaching read.
        if (at > begin && !read(text.substr(begin, at - begin)))
            return false;
    }
    return true;
}

// The token's leading number as "%f" reads it: false when it starts with none. Values past the float range
// become the largest float, NaN 0.
bool readFloat(std::string_view token, float& value)
{
    const char* begin = token.data();
    const char* end = begin + token.size();
    // std::from_chars does not accept a leading plus sign, so "+1.5" would otherwise count as no
    // number.
    if (begin != end && *begin == '+')
        ++begin;
    double number = 0.0;
    const auto [ptr, error] = std::from_chars(begin, end, number);
    // Without a number the caller's value is left untouched; parseFloatList relies on this to
    // repeat the previous value.
    if (ptr == begin)
        return false;
    const bool negative = *begin == '-';
    if (error == std::errc::result_out_of_range)
        number = negative ? -DBL_MAX : DBL_MAX;
    // from_chars also accepts "inf" and "nan". Infinity is caught by the clamp, but NaN compares
    // false with both bounds and would pass through it. Clamping comes before the cast because
    // converting a double outside the float range is undefined.
    if (std::isnan(number))
        value = 0.0f;
    else
        value = static_cast<float>(std::clamp(number, double{-FLT_MAX}, double{FLT_MAX}));
    return true;
}

// Reads the integer at the front of the token and ignores what follows, so "12abc" gives 12 and
// "3.7" gives 3. A token without a number, or one outside the int32_t range, returns false and
// leaves value as it was; nothing is clamped here, unlike in readFloat.
bool readInt(std::string_view token, int32_t& value)
{
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (begin != end && *begin == '+')
        ++begin;
    int32_t number = 0;
    const auto [ptr, error] = std::from_chars(begin, end, number);
    if (ptr == begin || error != std::errc())
        return false;
    value = number;
    return true;
}

// A missing attribute and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string attributeText(const GvXmlAttributes& attributes, const char* name)
{
    const char* value = attributes.find(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A missing or unreadable attribute leaves value alone, so the default set by the element's class
// survives.
void readInt(const GvXmlAttributes& attributes, const char* name, int32_t& value)
{
    if (const char* text = attributes.find(name))
        readInt(std::string_view(text), value);
}

// Whether an element of that code keeps its text for its end.
bool keepsText(int32_t code)
{
    // Text of other elements, such as the line breaks between the tags inside a mesh, is dropped
    // on arrival and costs nothing. A code whose text finishElement reads has to be listed here,
    // or it would find an empty string.
    switch (code) {
    case collada::kFloat: case collada::kColor: case collada::kMatrix: case collada::kFloatArray: case collada::kLookat: case collada::kRotate: case collada::kScale:
    case collada::kTranslate: case collada::kP: case collada::kVcount: case collada::kInitFrom: case collada::kRef: case collada::kSource: case collada::kAuthor:
    case collada::kAuthoringTool: case collada::kComments: case collada::kCopyright: case collada::kCreated: case collada::kKeywords: case collada::kModified:
    case collada::kRevision: case collada::kSourceData: case collada::kSubject: case collada::kTitle: case collada::kUnit: case collada::kUpAxis:
        return true;
    default:
        return false;
    }
}

// These elements contain other metadata. Their node is made at the start tag, because the children
// end first and need a node to be added to.
bool isMetadataSetKind(int32_t code)
{
    return code == collada::kAsset || code == collada::kContributor || code == collada::kCoverage || code == collada::kGeographicLocation;
}

// These hold a value rather than children, so their node is made at the end tag, when the text is
// complete. A code added here also belongs in keepsText if its value comes from the text.
bool isMetadataStringKind(int32_t code)
{
    switch (code) {
    case collada::kAuthor: case collada::kAuthoringTool: case collada::kComments: case collada::kCopyright: case collada::kCreated: case collada::kKeywords:
    case collada::kModified: case collada::kRevision: case collada::kSourceData: case collada::kSubject: case collada::kTitle: case collada::kUnit: case collada::kUpAxis:
        return true;
    default:
        return false;
    }
}

}  // namespace

GvColladaSAXParser::GvColladaSAXParser()
{
    x3d = 1;
    // Tag names are matched exactly, upper and lower case included. A tag that is not in this
    // table gets kUnknown and produces no element.
    codes_ = {
    {"float", collada::kFloat},
    {"COLLADA", collada::kCollada},
    {"accessor", collada::kAccessor},
    {"altitude", collada::kAltitude},
    {"ambient", collada::kAmbient},
    {"animation", collada::kAnimation},
    {"animation_clip", collada::kAnimationClip},
    {"asset", collada::kAsset},
    {"author", collada::kAuthor},
    {"authoring_tool", collada::kAuthoringTool},
    {"bind_material", collada::kBindMaterial},
    {"bind_vertex_input", collada::kBindVertexInput},
    {"blinn", collada::kBlinn},
    {"bool_array", collada::kBoolArray},
    {"camera", collada::kCamera},
    {"channel", collada::kChannel},
    {"color", collada::kColor},
    {"comments", collada::kComments},
    {"constant", collada::kConstant},
    {"contributor", collada::kContributor},
    {"controller", collada::kController},
    {"convex_mesh", collada::kConvexMesh},
    {"copyright", collada::kCopyright},
    {"coverage", collada::kCoverage},
    {"created", collada::kCreated},
    {"diffuse", collada::kDiffuse},
    {"effect", collada::kEffect},
    {"emission", collada::kEmission},
    {"extra", collada::kExtra},
    {"float_array", collada::kFloatArray},
    {"geometry", collada::kGeometry},
    {"geographic_location", collada::kGeographicLocation},
    {"image", collada::kImage},
    {"init_from", collada::kInitFrom},
    {"instance_animation", collada::kInstanceAnimation},
    {"instance_camera", collada::kInstanceCamera},
    {"instance_controller", collada::kInstanceController},
    {"instance_effect", collada::kInstanceEffect},
    {"instance_geometry", collada::kInstanceGeometry},
    {"instance_image", collada::kInstanceImage},
    {"instance_light", collada::kInstanceLight},
    {"instance_material", collada::kInstanceMaterial},
    {"instance_node", collada::kInstanceNode},
    {"instance_physics_scene", collada::kInstancePhysicsScene},
    {"instance_visual_scene", collada::kInstanceVisualScene},
    {"instance_physics_material", collada::kInstancePhysicsMaterial},
    {"instance_force_field", collada::kInstanceForceField},
    {"instance_rigid_body", collada::kInstanceRigidBody},
    {"int_array", collada::kIntArray},
    {"IDREF_array", collada::kIdrefArray},
    {"input", collada::kInput},
    {"keywords", collada::kKeywords},
    {"lambert", collada::kLambert},
    {"latitude", collada::kLatitude},
    {"library_animations", collada::kLibraryAnimations},
    {"library_animation_clips", collada::kLibraryAnimationClips},
    {"library_cameras", collada::kLibraryCameras},
    {"library_controllers", collada::kLibraryControllers},
    {"library_geometries", collada::kLibraryGeometries},
    {"library_effects", collada::kLibraryEffects},
    {"library_force_fields", collada::kLibraryForceFields},
    {"library_images", collada::kLibraryImages},
    {"library_lights", collada::kLibraryLights},
    {"library_materials", collada::kLibraryMaterials},
    {"library_nodes", collada::kLibraryNodes},
    {"library_physics_materials", collada::kLibraryPhysicsMaterials},
    {"library_physics_models", collada::kLibraryPhysicsModels},
    {"library_physics_scenes", collada::kLibraryPhysicsScenes},
    {"library_visual_scenes", collada::kLibraryVisualScenes},
    {"light", collada::kLight},
    {"lines", collada::kLines},
    {"linestrips", collada::kLinestrips},
    {"longitude", collada::kLongitude},
    {"lookat", collada::kLookat},
    {"mass_frame", collada::kMassFrame},
    {"material", collada::kMaterial},
    {"matrix", collada::kMatrix},
    {"mesh", collada::kMesh},
    {"modified", collada::kModified},
    {"morph", collada::kMorph},
    {"Name_array", collada::kNameArray},
    {"newparam", collada::kNewparam},
    {"node", collada::kNode},
    {"p", collada::kP},
    {"param", collada::kParam},
    {"pass", collada::kPass},
    {"phong", collada::kPhong},
    {"physics_material", collada::kPhysicsMaterial},
    {"physics_model", collada::kPhysicsModel},
    {"polygons", collada::kPolygons},
    {"polylist", collada::kPolylist},
    {"profile_COMMON", collada::kProfileCommon},
    {"profile_CG", collada::kProfileCg},
    {"profile_GLES", collada::kProfileGles},
    {"profile_GLSL", collada::kProfileGlsl},
    {"ref", collada::kRef},
    {"reflective", collada::kReflective},
    {"revision", collada::kRevision},
    {"rigid_body", collada::kRigidBody},
    {"rigid_constraint", collada::kRigidConstraint},
    {"rotate", collada::kRotate},
    {"sampler", collada::kSampler},
    {"sampler2D", collada::kSampler2D},
    {"scale", collada::kScale},
    {"scene", collada::kScene},
    {"shader", collada::kShader},
    {"shape", collada::kShape},
    {"shininess", collada::kShininess},
    {"skew", collada::kSkew},
    {"skin", collada::kSkin},
    {"specular", collada::kSpecular},
    {"source", collada::kSource},
    {"source_data", collada::kSourceData},
    {"subject", collada::kSubject},
    {"surface", collada::kSurface},
    {"technique", collada::kTechnique},
    {"technique_common", collada::kTechniqueCommon},
    {"texture", collada::kTexture},
    {"title", collada::kTitle},
    {"translate", collada::kTranslate},
    {"transparency", collada::kTransparency},
    {"transparent", collada::kTransparent},
    {"triangles", collada::kTriangles},
    {"trifans", collada::kTrifans},
    {"tristrips", collada::kTristrips},
    {"unit", collada::kUnit},
    {"up_axis", collada::kUpAxis},
    {"UpAxisType", collada::kUpAxisTypeName},
    {"vcount", collada::kVcount},
    {"vertices", collada::kVertices},
    {"visual_scene", collada::kVisualScene},
    };
    // Builds the reverse table from code to tag name, which metadataNode uses to name its nodes.
    // The codes serve as indexes and may come in any order, so the table grows on demand: code 7
    // needs 8 places, and unused places stay empty.
    for (const auto& [name, code] : codes_) {
        if (names_.size() <= static_cast<size_t>(code))
            names_.resize(static_cast<size_t>(code) + 1);
        names_[static_cast<size_t>(code)] = name;
    }
}

GvColladaSAXParser::~GvColladaSAXParser() = default;

// While a document is being parsed its own position wins. Otherwise, or when it reports a negative
// line, the stored line is used, which run resets to -1 when it ends.
int32_t GvColladaSAXParser::messageLine()
{
    const int parsed = document_ != nullptr ? document_->currentLine() : -1;
    return parsed >= 0 ? parsed : line;
}

// Returns 0 on success and -1 on failure. A null stream or target fails before anything is
// charged.
int32_t GvColladaSAXParser::parse(IStream* stream, GvScene* target)
{
    if (stream == nullptr || target == nullptr)
        return -1;
    // The text counts against the world's memory limit while it is parsed.
    target->prepareReader(*this);
    // The document has to outlive run, which parses out of it. The charge for its text is given
    // back after run on success and failure alike, since nothing built keeps using the document.
    GvXmlDocument document;
    int64_t charged = 0;
    const int32_t result = readXmlDocument(*this, stream, document, charged) == 0 ? run(document, target) : -1;
    chargeMemory(-charged);
    return result;
}

int32_t GvColladaSAXParser::parseText(std::string_view text, GvScene* target)
{
    if (target == nullptr)
        return -1;
    GvXmlDocument document;
    // The document supplies the buffer. It is filled with exactly text.size() bytes and then
    // committed with the same size, both before run parses it.
    char* buffer = document.reserve(text.size());
    if (buffer == nullptr) {
        reportSyntaxError(this, kGvLevelOutOfMemory, L"out of memory");
        return -1;
    }
    std::copy(text.begin(), text.end(), buffer);
    document.commit(text.size());
    return run(document, target);
}

// Shared by parse and parseText. It sets up the state, parses, hands over or gives up the nodes,
// and then clears everything so that the same parser can read another document.
int32_t GvColladaSAXParser::run(GvXmlDocument& document, GvScene* target)
{
    // Held until run returns, so it spans the "%lg" formatting of the unit in finishElement, which
    // depends on the locale. std::from_chars, used for reading numbers, does not look at the
    // locale.
    GNumericLocaleGuard locale;
    x3d = 1;
    // A factory that was set beforehand is kept; the shared default fills in when there is none.
    if (nodeFactory == nullptr)
        nodeFactory = defaultNodeFactory.load();
    target->prepareReader(*this);
    // Must be matched by the pop near the end. Poco and standard exceptions from the parse are
    // caught below so that control still gets there.
    GvNameSpace::push(*this, target->getNameSpace());
    stack_.clear();
    stack_.reserve(kColladaReservedLevels);
    stopped_ = false;
    // 1 stands for Y_UP, the COLLADA default, and holds unless an up_axis element says otherwise.
    upAxis_ = 1;
    // Set for the length of the parse, so that messageLine can ask for the current line and stop
    // can reach the document.
    document_ = &document;

    int32_t result = 0;
    // The handlers go from the most derived class to the base: a SAXParseException is a
    // Poco::Exception, which is a std::exception. In another order the line number would be lost.
    // The last handler also takes std::bad_alloc from the containers.
    try {
        // Documents come from outside: the parser refuses external entities, so none can make it open a
        // file or a URL.
        document.parse(*this);
    } catch (const Poco::XML::SAXParseException& error) {
        line = error.getLineNumber();
        // The message goes through "%s" because it may quote the document, and a percent sign in
        // it must not be read as a format directive.
        reportSyntaxError(this, 1, L"%s", stringFromUtf8(error.message()).text());
        result = -1;
    } catch (const Poco::Exception& error) {
        reportSyntaxError(this, 1, L"%s", stringFromUtf8(error.displayText()).text());
        result = -1;
    } catch (const std::exception& error) {
        reportSyntaxError(this, 1, L"%s", stringFromUtf8(error.what()).text());
        result = -1;
    }
    document_ = nullptr;
    // stop() may end the parse without an exception, in which case result is still 0. The flag
    // turns that into a failure, so a partly read document is not handed over.
    if (stopped_)
        result = -1;
    // The nodes wait in built_ until the outcome is known, so those of a failed read are not added
    // to the target.
    if (result == 0) {
        for (const GvNodeHandle& node : built_)
            target->addChild(node.get());
    } else {
        // Nothing of a failed read stays, nor its share of the budget.
        chargeMemory(-nodesCharged_);
    }
    built_.clear();
    // On success this forgets the tally without giving the memory back: the nodes now live in the
    // target and stay charged.
    nodesCharged_ = 0;
    stack_.clear();
    // The stack, unit_ and the id map hold plain pointers into elements_, so they are cleared
    // before the elements are destroyed.
    unit_ = nullptr;
    materialBinding_ = nullptr;
    boundAppearance_ = nullptr;
    boundSymbols_.clear();
    idMap_.clear();
    elements_.clear();
    // Refunds what charge() recorded for elements, lists and text. These are gone after either
    // outcome, unlike the nodes.
    chargeMemory(-charged_);
    charged_ = 0;
    GvNameSpace::pop(*this);
    scene = nullptr;
    line = -1;
    return result;
}

// The flag is set first and makes later callbacks return at once, even if some still arrive after
// the document has been asked to stop.
void GvColladaSAXParser::stop()
{
    stopped_ = true;
    if (document_ != nullptr)
        document_->stop();
}

// Takes memory for data that lasts no longer than the run. A refusal stops the whole parse, so
// callers just return on false, and once stopped further requests are refused without being
// counted.
bool GvColladaSAXParser::charge(int64_t bytes)
{
    if (stopped_ || !chargeMemory(bytes)) {
        stop();
        return false;
    }
    charged_ += bytes;
    return true;
}

// Makes room for n items in total, not n more. The charge comes before the allocation, so a
// refused request allocates nothing.
template <class T>
bool GvColladaSAXParser::reserveCharged(std::vector<T>& list, size_t n)
{
    if (n <= list.capacity())
        return true;
    // Doubling keeps appending cheap when callers ask for one more item at a time. With 8 floats
    // of capacity and n = 9 the list grows to 16 and is charged for 8 more floats, 32 bytes.
    const size_t grown = std::max(n, 2 * list.capacity());
    // The max_size test comes first, so the byte count multiplied out after it cannot overflow.
    if (grown > list.max_size() || !charge(static_cast<int64_t>((grown - list.capacity()) * sizeof(T))))
        return false;
    list.reserve(grown);
    return true;
}

bool GvColladaSAXParser::parseFloatList(std::string_view text, std::vector<float>& list)
{
    // Declared outside the lambda so that a token without a number repeats the value before it, or
    // 0 at the start. "1 x 3" gives 1, 1, 3, which keeps one value per token and later values in
    // their places.
    float value = 0.0f;
    return forEachToken(text, [&](std::string_view token) {
        readFloat(token, value);
        // Room reserved from a count attribute is used up first; a charge is made when the list is
        // full.
        if (list.size() == list.capacity() && !reserveCharged(list, list.size() + 1))
            return false;
        list.push_back(value);
        return true;
    });
}

bool GvColladaSAXParser::parseIntList(std::string_view text, std::vector<int32_t>& list)
{
    // Carried from token to token as in parseFloatList. Here a number out of range repeats the
    // previous value too: "4 9999999999 7" gives 4, 4, 7.
    int32_t value = 0;
    return forEachToken(text, [&](std::string_view token) {
        readInt(token, value);
        if (list.size() == list.capacity() && !reserveCharged(list, list.size() + 1))
            return false;
        list.push_back(value);
        return true;
    });
}

// Accepts an id with or without a leading "#", so "#mesh1" and "mesh1" find the same element. The
// map fills as start tags arrive, so during the parse a reference to a later element still gives
// null. Blank text or a lone "#" gives null as well.
ColladaElement* GvColladaSAXParser::findElement(std::string_view reference) const
{
    while (!reference.empty() && isSeparator(reference.front()))
        reference.remove_prefix(1);
    while (!reference.empty() && isSeparator(reference.back()))
        reference.remove_suffix(1);
    if (!reference.empty() && reference.front() == '#')
        reference.remove_prefix(1);
    if (reference.empty())
        return nullptr;
    const auto found = idMap_.find(std::string(reference));
    return found != idMap_.end() ? found->second : nullptr;
}

// Gives null when the id belongs to another kind of element. A caller can therefore cast a result
// that is not null to the class createElement makes for that code.
ColladaElement* GvColladaSAXParser::findElementOfType(std::string_view reference, int32_t code) const
{
    ColladaElement* element = findElement(reference);
    return element != nullptr && element->type == code ? element : nullptr;
}

// Pushes the bottom entry, which gives the root element a parent entry like any other. Its element
// stays null, so the root is linked to no parent.
void GvColladaSAXParser::startDocument()
{
    Entry& entry = stack_.emplace_back();
    entry.code = collada::kDocument;
    // With a node here, metadata directly under the document passes the parent->node test in
    // finishElement, which then passes null to addTo instead of the scene.
    entry.node.set(scene);
}

void GvColladaSAXParser::endDocument()
{
    stack_.clear();
}

// Picks the class by code and fills it from the attributes. The caller takes ownership, and null
// means that memory ran out or was refused. finishElement casts by the same code without checking,
// so the class chosen here has to fit the cast made there.
ColladaElement* GvColladaSAXParser::createElement(int32_t code, const GvXmlAttributes& attributes)
{
    switch (code) {
    case collada::kFloat:
    case collada::kLatitude:
    case collada::kLongitude:
        return new (std::nothrow) collada::Float;
    case collada::kAltitude: {
        auto* element = new (std::nothrow) collada::Altitude;
        if (element != nullptr)
            element->mode = attributeText(attributes, "mode");
        return element;
    }
    case collada::kAccessor: {
        auto* element = new (std::nothrow) collada::Accessor;
        if (element != nullptr) {
            readInt(attributes, "count", element->count);
            element->source = attributeText(attributes, "source");
            readInt(attributes, "stride", element->stride);
        }
        return element;
    }
    case collada::kBindVertexInput: {
        auto* element = new (std::nothrow) collada::BindVertexInput;
        if (element != nullptr) {
            element->semantic = attributeText(attributes, "semantic");
            element->inputSemantic = attributeText(attributes, "input_semantic");
            readInt(attributes, "input_set", element->inputSet);
        }
        return element;
    }
    case collada::kColor:
        return new (std::nothrow) collada::Color;
    case collada::kMatrix:
        return new (std::nothrow) collada::Matrix_;
    case collada::kFloatArray:
    case collada::kLookat:
    case collada::kRotate:
    case collada::kScale:
    case collada::kTranslate: {
        auto* element = new (std::nothrow) collada::FloatArray;
        // The other codes in this group share the class but have no count to read.
        if (element != nullptr && code == collada::kFloatArray) {
            // The count sets aside room and does not set the length, which comes from the text.
            // count="12" charges 48 bytes ahead; zero or a negative number reserves nothing, and
            // the list then grows as values are read.
            readInt(attributes, "count", element->count);
            // The count is the document's word: the room it asks for is charged before it is taken.
            if (element->count > 0 && !reserveCharged(element->values, static_cast<size_t>(element->count))) {
                // The element is still a plain pointer at this point, so it has to be freed by
                // hand before null is returned.
                delete element;
                return nullptr;
            }
        }
        return element;
    }
    case collada::kLines:
    case collada::kLinestrips:
    case collada::kPolygons:
    case collada::kPolylist:
    case collada::kTriangles:
    case collada::kTrifans:
    case collada::kTristrips: {
        auto* element = new (std::nothrow) collada::Geometry;
        if (element != nullptr) {
            readInt(attributes, "count", element->count);
            element->material = attributeText(attributes, "material");
        }
        return element;
    }
    case collada::kImage: {
        auto* element = new (std::nothrow) collada::Image;
        if (element != nullptr)
            element->format = attributeText(attributes, "format");
        return element;
    }
    case collada::kInitFrom:
        return new (std::nothrow) collada::InitFrom;
    case collada::kInstanceAnimation:
    case collada::kInstanceCamera:
    case collada::kInstanceController:
    case collada::kInstanceEffect:
    case collada::kInstanceGeometry:
    case collada::kInstanceImage:
    case collada::kInstanceLight:
    case collada::kInstanceNode:
    case collada::kInstancePhysicsScene:
    case collada::kInstanceVisualScene:
    case collada::kInstancePhysicsMaterial:
    case collada::kInstanceForceField: {
        auto* element = new (std::nothrow) collada::Instance;
        if (element != nullptr)
            element->url = attributeText(attributes, "url");
        return element;
    }
    case collada::kInstanceMaterial: {
        auto* element = new (std::nothrow) collada::InstanceMaterial;
        if (element != nullptr) {
            element->symbol = attributeText(attributes, "symbol");
            element->target = attributeText(attributes, "target");
        }
        return element;
    }
    case collada::kInput: {
        auto* element = new (std::nothrow) collada::Input;
        if (element != nullptr) {
            element->semantic = attributeText(attributes, "semantic");
            element->source = attributeText(attributes, "source");
            readInt(attributes, "offset", element->offset);
            // Offsets below -1 are raised to -1, so offset="-5" is stored as -1.
            element->offset = std::max(element->offset, -1);
        }
        return element;
    }
    case collada::kP:
        return new (std::nothrow) collada::P;
    case collada::kVcount:
        return new (std::nothrow) collada::VCount;
    case collada::kParam: {
        auto* element = new (std::nothrow) collada::Param;
        // This is the class's own text member, which hides the numeric type of ColladaElement.
        // registerElement sets the numeric one through a base pointer, so the two do not collide.
        if (element != nullptr)
            element->type = attributeText(attributes, "type");
        return element;
    }
    case collada::kRef:
        return new (std::nothrow) collada::Ref;
    case collada::kSampler2D: {
        auto* element = new (std::nothrow) collada::Sampler2D;
        if (element != nullptr) {
            element->source = attributeText(attributes, "source");
            element->wrapS = attributeText(attributes, "wrap_s");
            element->wrapT = attributeText(attributes, "wrap_t");
            element->minFilter = attributeText(attributes, "minfilter");
            element->magFilter = attributeText(attributes, "magfilter");
            element->mipFilter = attributeText(attributes, "mipfilter");
        }
        return element;
    }
    case collada::kSkin: {
        auto* element = new (std::nothrow) collada::Skin;
        if (element != nullptr)
            element->source = attributeText(attributes, "source");
        return element;
    }
    case collada::kSource:
        return new (std::nothrow) collada::Source;
    case collada::kSurface: {
        auto* element = new (std::nothrow) collada::Surface;
        if (element != nullptr) {
            element->format = attributeText(attributes, "format");
            element->formatHint = attributeText(attributes, "format_hint");
            element->surfaceType = attributeText(attributes, "type");
        }
        return element;
    }
    case collada::kTexture: {
        auto* element = new (std::nothrow) collada::Texture;
        if (element != nullptr) {
            element->texture = attributeText(attributes, "texture");
            element->texcoord = attributeText(attributes, "texcoord");
        }
        return element;
    }
    case collada::kUnit: {
        auto* element = new (std::nothrow) collada::Unit;
        if (const char* meter = attributes.find("meter"); element != nullptr && meter != nullptr) {
            double value = 0.0;
            const std::string_view text(meter);
            const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
            // The default is replaced when the text starts with a finite number that fits a
            // double. meter="abc" or meter="inf" leaves it as it was.
            if (const auto [ptr, error] = std::from_chars(begin, text.data() + text.size(), value);
                ptr != begin && error == std::errc() && std::isfinite(value))
                element->meter = value;
        }
        return element;
    }
    // Known tags without data of their own still get a plain element, so that they carry children
    // and can be found in the tree.
    default:
        return new (std::nothrow) ColladaElement;
    }
}

void GvColladaSAXParser::startElement(std::string_view localName, const GvXmlAttributes& attributes)
{
    if (stopped_)
        return;
    const auto found = codes_.find(localName);
    const int32_t code = found != codes_.end() ? found->second : collada::kUnknown;
    // The document entry plus the nesting limit every XML reader keeps.
    if (stack_.size() > static_cast<size_t>(kGvMaxNestingDepth)) {
        reportSyntaxError(this, kGvLevelSyntax, L"(%s) elements nested deeper than %d levels",
                          stringFromUtf8(localName).text(), kGvMaxNestingDepth);
        stop();
        return;
    }
    // Open elements, known or not, take their entries: deep nesting is charged as it grows.
    if (stack_.size() == stack_.capacity() && !reserveCharged(stack_, stack_.size() + 1))
        return;
    // The entry is pushed before the returns for unknown tags, because endElement pops one entry
    // per end tag whether or not the tag is known.
    stack_.emplace_back().code = code;
    stack_.back().keepsText = keepsText(code);
    // No element is made, but known elements inside this one still are. They can be found by id,
    // though they appear in no parent's children.
    if (code == collada::kUnknown)
        return;
    if (!charge(kElementOverhead))
        return;
    std::unique_ptr<ColladaElement> element(createElement(code, attributes));
    if (element == nullptr) {
        // A refused charge inside createElement has already stopped the parse. The message covers
        // the other case, an allocation that failed.
        if (!stopped_)
            reportSyntaxError(this, kGvLevelOutOfMemory, L"out of memory");
        stop();
        return;
    }
    std::string_view id;
    // A newparam goes by its sid if it has one and by its id otherwise; other elements use id. The
    // view points at the attribute's text and is copied in registerElement.
    if (const char* value = attributes.find(code == collada::kNewparam && attributes.find("sid") != nullptr ? "sid" : "id"))
        id = value;
    switch (code) {
    case collada::kGeometry: case collada::kLines: case collada::kLinestrips: case collada::kPolygons: case collada::kPolylist: case collada::kTriangles: case collada::kTrifans:
    case collada::kTristrips: case collada::kImage: case collada::kMaterial: case collada::kNode: case collada::kParam: case collada::kUnit: case collada::kVertices:
        element->name = attributeText(attributes, "name");
        break;
    default:
        break;
    }
    // The node goes into both the element, where finishDocument finds it after the parse, and the
    // stack entry, where children look for it. If it cannot be made, metadataNode has already
    // stopped the parse.
    if (isMetadataSetKind(code)) {
        element->node = metadataNode(L"MetadataSet", code);
        if (!element->node)
            return;
        stack_.back().node = element->node;
    }
    // The lengths of these strings are set by the document, so they are charged on top of the
    // fixed cost per element.
    if (!charge(static_cast<int64_t>(id.size() + element->name.size())))
        return;
    // The pointer is taken before the move empties the unique_ptr. elements_ becomes the owner
    // first, and the stack, the id map and the parent then borrow the pointer.
    ColladaElement* held = element.get();
    elements_.push_back(std::move(element));
    registerElement(code, id, held);
}

// Expects the element's own entry on top of the stack, with its parent's entry directly below.
void GvColladaSAXParser::registerElement(int32_t code, std::string_view id, ColladaElement* element)
{
    element->type = code;
    element->id = id;
    stack_.back().element = element;
    // Elements without an id stay out of the map. emplace does not overwrite, so when an id is
    // repeated the first element keeps it.
    if (!element->id.empty())
        idMap_.emplace(element->id, element);
    if (stack_.size() >= 2) {
        if (ColladaElement* parent = stack_[stack_.size() - 2].element)
            parent->children.push_back(element);
    }
}

// Makes a metadata node named after the tag, for example "asset". typeName has to name a class
// derived from GvMetadataObject because of the cast below, and code has to be one from the table
// in the constructor. On failure the parse is stopped and the handle is empty.
GvNodeHandle GvColladaSAXParser::metadataNode(const wchar_t* typeName, int32_t code)
{
    GvNodeHandle node(gvNewMetadataNode(typeName));
    const int64_t bytes = node ? static_cast<int64_t>(node->getType().info().instanceSize) : 0;
    // Uses chargeMemory instead of charge because a node can outlive the run. Its bytes go to
    // nodesCharged_, which is refunded if the read fails.
    if (!node || !chargeMemory(bytes)) {
        stop();
        return GvNodeHandle();
    }
    nodesCharged_ += bytes;
    static_cast<GvMetadataObject*>(node.get())->name.setValue(stringFromUtf8(names_[static_cast<size_t>(code)]));
    return node;
}

// The text of one element may arrive in several pieces, so they are appended rather than assigned.
void GvColladaSAXParser::characters(std::string_view text)
{
    if (stopped_ || stack_.empty() || !stack_.back().keepsText)
        return;
    std::string& kept = stack_.back().text;
    const size_t capacity = kept.capacity();
    if (kept.size() + text.size() > capacity) {
        // Grows to twice the capacity or to the size needed, whichever is larger. With 90
        // characters in a capacity of 100, a piece of 20 needs 110, so the string grows to 200 and
        // 100 bytes are charged.
        const size_t grown = std::max(kept.size() + text.size(), 2 * capacity);
        if (!charge(static_cast<int64_t>(grown - capacity)))
            return;
        kept.reserve(grown);
    }
    kept.append(text);
}

// The text of a CDATA section reaches characters as any other text; nothing reads it apart.
void GvColladaSAXParser::startCDATA() {}

void GvColladaSAXParser::endCDATA() {}

void GvColladaSAXParser::endElement()
{
    // The document entry is left in place; endDocument removes it.
    if (stopped_ || stack_.size() <= 1)
        return;
    Entry& entry = stack_.back();
    // Runs before the pop because finishDocument reads the root from the top of the stack. Both
    // arguments point into stack_, so nothing called from here may push onto it.
    finishElement(entry, &stack_[stack_.size() - 2]);
    // The text's charge goes with it.
    if (entry.text.capacity() > 0 && !stopped_) {
        chargeMemory(-static_cast<int64_t>(entry.text.capacity()));
        charged_ -= static_cast<int64_t>(entry.text.capacity());
    }
    stack_.pop_back();
}

// Converts the gathered text into the element's values, or into a metadata node, once the
// element's children are done. Codes without a case that are not metadata strings need no work
// here.
void GvColladaSAXParser::finishElement(Entry& entry, Entry* parent)
{
    ColladaElement* element = entry.element;
    const std::string& text = entry.text;
    switch (entry.code) {
    case collada::kCollada:
        finishDocument();
        return;
    case collada::kAsset:
    case collada::kContributor:
    case collada::kCoverage:
    case collada::kGeographicLocation:
        // A contributor inside an asset is added to the asset's node. An asset inside COLLADA is
        // not added here, because that entry has no node; finishDocument picks it up instead.
        if (parent->node && entry.node)
            addTo(parent->code == collada::kDocument ? nullptr : parent->node.get(), entry.node.get());
        return;
    case collada::kFloat:
        // As "%f" reads the text: its first number, when it starts with one.
        if (element != nullptr)
            forEachToken(text, [&](std::string_view token) {
                // Returning false ends the walk after the first token, so "2.5 7" gives 2.5. If
                // that token is no number, the element keeps its default.
                readFloat(token, static_cast<collada::Float*>(element)->value);
                return false;
            });
        return;
    case collada::kColor:
    case collada::kMatrix:
    case collada::kFloatArray:
    case collada::kLookat:
    case collada::kRotate:
    case collada::kScale:
    case collada::kTranslate:
        // The cast covers Color and Matrix_ as well, so both have to derive from FloatArray.
        if (element != nullptr)
            parseFloatList(text, static_cast<collada::FloatArray*>(element)->values);
        return;
    case collada::kP:
    case collada::kVcount:
        // A vcount element is a VCount and is used here as a P, so it has to derive from that
        // class.
        if (element != nullptr)
            parseIntList(text, static_cast<collada::P*>(element)->values);
        return;
    case collada::kInitFrom:
        // This copy is charged separately because the entry's text goes away when the entry is
        // popped, while the element stays until the end of the run.
        if (element != nullptr && charge(static_cast<int64_t>(text.size())))
            static_cast<collada::InitFrom*>(element)->text = text;
        return;
    case collada::kRef:
        if (element != nullptr && charge(static_cast<int64_t>(text.size())))
            static_cast<collada::Ref*>(element)->text = text;
        return;
    case collada::kSource:
        if (element != nullptr && charge(static_cast<int64_t>(text.size())))
            static_cast<collada::Source*>(element)->text = text;
        return;
    default:
        break;
    }
    if (!isMetadataStringKind(entry.code) || element == nullptr)
        return;
    const GvNodeHandle held = metadataNode(L"MetadataString", entry.code);
    auto* metadata = static_cast<GvMetadataString*>(held.get());
    if (metadata == nullptr)
        return;
    // A unit carries its data in attributes, so it is stored as two strings: name="inch"
    // meter="0.0254" gives "inch" and "0.0254". The values array has to stay alive while the
    // pointers in texts are used.
    if (entry.code == collada::kUnit) {
        GString meter;
        meter.format(L"%lg", static_cast<collada::Unit*>(element)->meter);
        const GString values[] = {stringFromUtf8(element->name), meter};
        const wchar_t* texts[] = {values[0].text(), values[1].text()};
        metadata->value.setValues(2, texts);
    } else {
        metadata->value.setValue(stringFromUtf8(text));
        if (entry.code == collada::kUpAxis) {
            // The comparison is exact. Other text leaves the axis at its earlier value, though the
            // text is still stored in the metadata.
            if (text == "X_UP")
                upAxis_ = 0;
            else if (text == "Y_UP")
                upAxis_ = 1;
            else if (text == "Z_UP")
                upAxis_ = 2;
        }
    }
    // The node itself was charged in metadataNode; this adds an estimate for its values. One value
    // from 10 characters counts 16 + 40 = 56 bytes where wchar_t has 4 bytes.
    const int64_t bytes = static_cast<int64_t>(metadata->value.getCount()) * 16 +
                          static_cast<int64_t>(text.size() * sizeof(wchar_t));
    if (!chargeMemory(bytes)) {
        stop();
        return;
    }
    // Counted with the nodes, so that a later failure refunds the values together with the node
    // that holds them.
    nodesCharged_ += bytes;
    element->node = held;
    entry.node = held;
    if (parent->node)
        addTo(parent->code == collada::kDocument ? nullptr : parent->node.get(), metadata);
}

// Runs at the end tag of the COLLADA element, when the elements inside it are registered.
// References therefore resolve whether their target stands before or after them in the document.
void GvColladaSAXParser::finishDocument()
{
    ColladaElement* root = stack_.back().element;
    if (root == nullptr)
        return;
    if (ColladaElement* asset = root->findChild(collada::kAsset); asset != nullptr && asset->node) {
        // createElement makes a Unit for this code, which the cast relies on; with no unit in the
        // asset the pointer is null. It is borrowed from elements_ and cleared at the end of run.
        unit_ = static_cast<collada::Unit*>(asset->findChild(collada::kUnit));
        built_.push_back(asset->node);
    }
    // Comes last, when the unit and the up axis are settled. A document without a scene element
    // still delivers its asset metadata.
    if (ColladaElement* sceneElement = root->findChild(collada::kScene))
        buildScene(sceneElement, nullptr);
}
