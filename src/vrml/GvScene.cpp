/*
 * Holds a world: its root nodes, names, prototypes, routes, sensors and metadata, and the ways to
 * fill, clear, walk and query them. Reading calls pick a reader by the first characters or the
 * file type. Classic text goes through parseClassic or readScene, which set up the parser's scopes
 * and statement sink, and the sink feeds declarations back into the scene. Content can be read
 * into a separate scene and moved over with takeContent. Much of the work runs under the scene
 * lock, which is taken again by nested calls. The automation methods look nodes up by name and
 * answer S_OK for unknown names.
 */
#include "vrml/GvScene.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "io/GBufferedInputStream.h"
#include "io/GFileType.h"
#include "io/GMemoryStreams.h"
#include "io/GReporter.h"
#include "io/GStreamOpen.h"
#include "platform/com/IStream.h"
#include "vrml/GTraversal.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvExternProto.h"
#include "vrml/GvField.h"
#include "vrml/GvImportExport.h"
#include "vrml/GvMetadataObject.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvParser.h"
#include "vrml/GvProto.h"
#include "vrml/GvReader.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvTextParser.h"

RT_DEFINE_TYPE(GvScene, GvGroupingNode)
RT_DEFINE_TYPE(GvDummyNode_NameSpaceHelper, GvNode)
GV_DEFINE_FIELD_TABLE(GvScene)
GV_DEFINE_FIELD_TABLE(GvDummyNode_NameSpaceHelper)

const IID IID_NameSpace = {0x6c1d3f52, 0x93a4, 0x4e0b, {0x8f, 0x27, 0x51, 0xc4, 0x0e, 0x9a, 0x2d, 0x73}};


namespace {

// VARIANT type tags as COM defines them; the tag tells which member of the union is valid.
constexpr VARTYPE kVtEmpty = 0;
constexpr VARTYPE kVtI4 = 3;
constexpr VARTYPE kVtR4 = 4;
constexpr VARTYPE kVtR8 = 5;
constexpr VARTYPE kVtBstr = 8;
constexpr VARTYPE kVtDispatch = 9;
constexpr VARTYPE kVtBool = 11;
constexpr VARTYPE kVtUnknown = 13;

// Counts the whole name in characters, operation and separator included.
constexpr int32_t kMaxSourceNameLength = 300;

bool looksGzipped(const wchar_t* text)
{
    // The two gzip magic bytes, one per character. For an empty text the first test fails on the
    // terminator, so the second character is not read.
    return text[0] == 0x1F && text[1] == 0x8B;
}

// Source names of text reads: the operation, then the caller's name.
GString sourceNameFor(const wchar_t* operation, const wchar_t* sourceName)
{
    // With "createVrmlFromString()" and "menu" the name is "createVrmlFromString(), menu"; a null
    // or empty caller's name leaves the operation alone.
    GString name(operation);
    if (sourceName != nullptr && sourceName[0] != 0) {
        name.append(L", ");
        name.append(sourceName);
    }
    if (name.length() > kMaxSourceNameLength)
        name.truncate(kMaxSourceNameLength);
    return name;
}

// The names as UTF-16 code units, so that supplementary characters sort as their surrogates do.
std::u16string utf16Units(const wchar_t* text)
{
    std::u16string units;
    for (; *text != 0; ++text) {
        const auto c = static_cast<uint32_t>(*text);
        // Where wchar_t has 32 bits, U+1F600 becomes D83D DE00: 0xF600 shifted right by 10 is
        // 0x3D, and its low ten bits are 0x200. It then sorts before U+FF5E, although its code
        // point is higher. Units of 16 bits pass through unchanged.
        if (c > 0xFFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

// How many of the node's own node slots hold the node itself.
int32_t selfReferences(GvNode& node)
{
    const GvFieldTable* table = node.getFieldTable();
    if (table == nullptr)
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < table->getNumFields(); ++i) {
        GvField* field = node.getField(i);
        const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        // Counts slots, not fields: a node that stands twice in its own list counts 2, matching
        // the two references those slots hold.
        for (int32_t j = 0; j < access->count(*field); ++j) {
            if (access->node(*field, j) == &node)
                ++count;
        }
    }
    return count;
}

// Empties the list from the end. A node held only by the list, or besides only from inside itself, has
// its children disposed first so that a loop through itself does not keep it alive.
void clearDisposingCycles(GvMFNode& nodes)
{
    while (nodes.getCount() > 0) {
        const int32_t last = nodes.getCount() - 1;
        GvNode* node = nodes.get1Value(last);
        // One reference is the list's own. With a count of 3 and two slots holding the node
        // itself, 2 <= 2 and the children are disposed. One more holder outside makes it 3 > 2,
        // and the node is merely taken off the list.
        if (node != nullptr && node->refCount() - 1 <= selfReferences(*node)) {
            // Keeps the node alive through disposeChildren and the removal; it may go when this
            // handle does.
            const GvNodeHandle hold(node);
            node->disposeChildren();
            nodes.removeAt(last);
        } else {
            nodes.removeAt(last);
        }
    }
}

// The scope keeps the nodes defined while reading alive; once read, the scene's fields hold what
// belongs to the world, and the names stay as weak links. A node nothing else holds goes, and its name
// with it.
void releaseRememberedNodes(GvNameSpace& scope)
{
    scope.forgetNodes();
}

void markSetAndTouch(GvField& field)
{
    // The default mark is cleared first, so whoever reacts to the touch already sees a field that
    // has been set.
    field.setDefault(false);
    field.touch();
}

// Holds the scene lock for a scope.
using SceneLock = std::lock_guard<GvScene>;

// One traversal level for a walk through the scene, with the scene as the base-URL element when the
// traversal keeps that kind.
class SceneLevel {
public:
    SceneLevel(GTraversal& traversal, GvScene& scene) : traversal_(traversal)
    {
        // The depth is raised before the element is pushed, so the element belongs to the new
        // level. The destructor's popAttributes is the only counterpart here to both steps. An
        // element is pushed only if the traversal hands one out.
        ++traversal_.depth;
        if (auto* element = traversal_.allocateElement<GvWWWInlineElement>()) {
            element->node = &scene;
            traversal_.pushAttribute(GvWWWInlineElement::stackIndex(), element);
        }
    }
    ~SceneLevel() { traversal_.popAttributes(); }
    // A copy would pop the level a second time.
    SceneLevel(const SceneLevel&) = delete;
    SceneLevel& operator=(const SceneLevel&) = delete;

private:
    GTraversal& traversal_;
};

// The reader of a whole stream's bytes, for the X3D XML reader that wants them in memory.
bool readWholeStream(IStream* stream, std::string& bytes)
{
    char buffer[16384];
    for (;;) {
        uint32_t got = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr))
            return false;
        // Appends before testing for the end, because a last, short block may arrive together with
        // S_FALSE.
        bytes.append(buffer, got);
        if (got == 0 || hr == S_FALSE)
            return true;
    }
}

GvMFNode* childrenOf(GvNode* node)
{
    // Null for a null node, a node without such a field, or a field of another type; callers test
    // the result.
    return node != nullptr ? rtCast<GvMFNode>(node->getFieldByName(L"children")) : nullptr;
}

// VARIANT values of fields: numbers and texts as themselves, nodes as their Node object, other types as
// their field text.
void variantFromField(const GvField& field, VARIANT* value)
{
    // Goes by the exact type id, so SFDouble, for instance, is handed out as text. The receiver
    // owns the string or object reference placed in the value.
    switch (field.getTypeId()) {
    case GvFieldTypeId::SFBool:
        value->vt = kVtBool;
        // COM's true is -1, with all bits set, not 1.
        value->boolVal = static_cast<const GvSFBool&>(field).getValue() != 0 ? -1 : 0;
        return;
    case GvFieldTypeId::SFInt32:
        value->vt = kVtI4;
        value->lVal = static_cast<const GvSFInt32&>(field).getValue();
        return;
    case GvFieldTypeId::SFFloat:
        value->vt = kVtR4;
        value->fltVal = static_cast<const GvSFFloat&>(field).getValue();
        return;
    case GvFieldTypeId::SFTime:
        value->vt = kVtR8;
        value->dblVal = static_cast<const GvSFTime&>(field).getValue();
        return;
    case GvFieldTypeId::SFString:
        value->vt = kVtBstr;
        value->bstrVal = SysAllocString(static_cast<const GvSFString&>(field).getValue().text());
        return;
    case GvFieldTypeId::SFNode: {
        GvNode* node = static_cast<const GvSFNode&>(field).getValue();
        value->vt = kVtDispatch;
        // A null node is answered as a dispatch value with a null pointer, which differs from the
        // empty value given for an unknown name.
        value->pdispVal = nullptr;
        if (node != nullptr) {
            void* object = nullptr;
            // QueryInterface has already counted the reference that the receiver gets.
            if (SUCCEEDED(node->QueryInterface(IID_IDispatch, &object)))
                value->pdispVal = static_cast<IDispatch*>(object);
        }
        return;
    }
    default: {
        GString text;
        field.toText(text);
        value->vt = kVtBstr;
        value->bstrVal = SysAllocString(text.text());
        return;
    }
    }
}

bool fieldFromVariant(GvField& field, const VARIANT& value)
{
    // GString formats numbers in the "C" locale, as the field reads them, whatever the process locale is.
    GString number;
    // Numbers and booleans travel as text through the field's own fromText, so one conversion
    // serves every field type that parses such text. Unlisted tags, IUnknown among them, are
    // refused.
    switch (value.vt) {
    case kVtBstr:
        // COM treats a null BSTR as an empty string.
        return field.fromText(value.bstrVal != nullptr ? value.bstrVal : L"");
    case kVtBool:
        return field.fromText(value.boolVal != 0 ? L"TRUE" : L"FALSE");
    case kVtI4:
        number.format(L"%d", value.lVal);
        return field.fromText(number.text());
    case kVtR4:
        // Nine significant digits are enough to bring back the same float; the double below needs
        // seventeen.
        number.format(L"%.9g", static_cast<double>(value.fltVal));
        return field.fromText(number.text());
    case kVtR8:
        number.format(L"%.17g", value.dblVal);
        return field.fromText(number.text());
    case kVtDispatch:
        // Objects go into single-node fields only; an event of another type, such as a node list,
        // refuses them.
        if (auto* node = rtCast<GvSFNode>(&field))
            return SUCCEEDED(node->setValueFromObject(value.pdispVal));
        return false;
    default:
        return false;
    }
}

}  // namespace

// The statement sink.

GvBrowserServices* GvSceneStatementSink::browser() const
{
    return scene_.getBrowser();
}

bool GvSceneStatementSink::addMeta(const GString& key, const GString& value)
{
    return scene_.addMetadataString(key.text(), value.text());
}

void GvSceneStatementSink::setProfile(GAtom name)
{
    scene_.profile.setValue(name.text());
}

void GvSceneStatementSink::addComponent(GAtom component)
{
    // Appends silently, so observers get one notification, after the default mark is cleared.
    scene_.components.appendWithoutTouch(GString(component.text()));
    markSetAndTouch(scene_.components);
}

void GvSceneStatementSink::addProto(GvNode* proto)
{
    scene_.addProto(proto);
}

bool GvSceneStatementSink::addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex)
{
    // The handle holds the new route while it is being added. If the scene does not take it into
    // its list, the route goes when this function returns.
    const GvNodeHandle route(new GvRoute);
    static_cast<GvRoute&>(*route).set(source, sourceIndex, target, targetIndex);
    return scene_.addRouteNode(static_cast<GvRoute*>(route.get()), scene_.traceRoutes.getValue() != 0);
}

// Construction.

GvScene::GvScene()
{
    clearFlag(kGrouping);
    worldStartTime.setValue(-1.0);
    worldEndTime.setValue(-1.0);
    vrml2.setValue(true);
    x3d.setValue(true);
    // Puts the default mark back on the four fields set above, so their starting values count as
    // defaults and not as content.
    for (GvField* field : {static_cast<GvField*>(&worldStartTime), static_cast<GvField*>(&worldEndTime),
                           static_cast<GvField*>(&vrml2), static_cast<GvField*>(&x3d)})
        field->setDefault(true);

    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag);
    constexpr int32_t exposed = GvFieldEntry::kExposedField;
    table.addField(L"bboxSize", bboxSize, exposed);
    table.addField(L"bboxCenter", bboxCenter, exposed);
    table.addField(L"metadata", metadata, exposed);
    table.addField(L"version", version, exposed);
    table.addField(L"profile", profile, exposed);
    table.addField(L"components", components, exposed);
    table.addField(L"children", children, exposed);
    // Events reach the root list through the handlers of the grouping base class.
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
    table.addField(L"protos", protos, exposed);
    table.addField(L"routes", routes, exposed);
    table.addField(L"timeSensors", timeSensors, exposed);
    table.addField(L"loadSensors", loadSensors, exposed);
    table.addField(L"viewpoints", viewpoints, exposed);
    table.addField(L"createVrmlFromUrls", createVrmlFromUrls, exposed);
    table.addField(L"worldUrl", worldUrl, exposed);
    table.addField(L"baseUrl", baseUrl, exposed);
    table.addField(L"worldInfo", worldInfo, exposed);
    table.addField(L"worldStartTime", worldStartTime, exposed);
    table.addField(L"worldEndTime", worldEndTime, exposed);
    table.addField(L"vrml2", vrml2, exposed);
    table.addField(L"x3d", x3d, exposed);
    table.addField(L"is2D", is2D, exposed);
    table.addField(L"traceRoutes", traceRoutes, exposed);
    table.addField(L"skipGeometry", skipGeometry, exposed);
    table.addField(L"updates", updates, exposed);
    table.addField(L"imports", imports, exposed);
    table.addField(L"exports", exports, exposed);

    nameSpace_ = new GvNameSpace;
    // The pointer owns a reference of its own beside the holder field, and takeContent relies on
    // this when it swaps scopes. The destructor gives the two up one after the other.
    nameSpace_->addReference();
    nameSpaceHolder_.setValue(nameSpace_, false);
}

GvScene::~GvScene()
{
    // Runs on the browser's thread: the loader never lets go of the last hold of a scene it read, it hands
    // the scene back with its result (GSceneFile), so the unload queue is only written there.
    releaseCycles();
    clear(true);
    nameSpaceHolder_.setValue(nullptr, false);
    nameSpace_->releaseReference();
    nameSpace_ = nullptr;
    // clear has already emptied this queue, so anything in it now was added afterwards and is left
    // to the browser to unload.
    if (releaseNodes_.getCount() > 0 && getBrowser() != nullptr)
        getBrowser()->queueNodesForUnload(releaseNodes_);
}

void GvScene::releaseCycles()
{
    // The roots are what the scene holds and the nodes queued for release by the browser, which are left to
    // it as if held from outside. Other scenes are reached but not entered: each breaks its own loops when
    // it ends. Routes keep their ends, so that the scene's clearing still undoes them.
    std::vector<GvNode*> roots;
    std::vector<const GvField*> seenFields;
    gvForEachHeldNode(*this, seenFields, [&](GvNode* node) { roots.push_back(node); });
    // These lists are added by hand beside the nodes found through the scene's own fields. A node
    // may be collected more than once, for example as a root and by its name.
    const GvMFNode* const lists[] = {&timeNodes_, &nameSpace_->getNodes(), &nameSpace_->getProtoList()};
    for (const GvMFNode* list : lists) {
        for (int32_t i = 0; i < list->getCount(); ++i) {
            if (GvNode* node = list->get1Value(i))
                roots.push_back(node);
        }
    }
    gvReleaseCyclesFrom(roots, this);
}

// Content.

void GvScene::clear(bool withMetadata)
{
    // pruneRoutes and removeAllRoutes lock again further down, so the scene lock has to allow
    // repeated locking by the same thread.
    const SceneLock hold(*this);
    timeSensors.removeAll();
    loadSensors.removeAll();
    viewpoints.removeAll();
    worldInfo.setValue(nullptr, false);
    // takeContent passes false, so metadata and the pixel settings survive its clearing step.
    if (withMetadata) {
        metadata.setValue(nullptr, false);
        metadata.setDefault(true);
        pixelMetric = false;
        pixelWidth = 0;
        pixelHeight = 0;
    }
    // The scope and the lists let go of their nodes before the routes are examined. pruneRoutes
    // looks for nodes with a single reference left, and a name or list entry still holding a node
    // would hide that.
    nameSpace_->clear();
    protos.removeAll();
    createVrmlFromUrls.removeAll();
    imports.removeAll();
    exports.removeAll();
    updates.removeAll();
    children.removeAll();
    pruneRoutes();
    // Drops the entries pruneRoutes kept because both ends are still held elsewhere.
    removeAllRoutes();
    if (releaseNodes_.getCount() > 0)
        clearDisposingCycles(releaseNodes_);
}

// A lighter clear: names, prototypes, world info and metadata stay, and routes are dropped without
// the pruning pass.
void GvScene::clearContent()
{
    const SceneLock hold(*this);
    timeSensors.removeAll();
    loadSensors.removeAll();
    viewpoints.removeAll();
    createVrmlFromUrls.removeAll();
    children.removeAll();
    removeAllRoutes();
    updates.removeAll();
    imports.removeAll();
    exports.removeAll();
    if (releaseNodes_.getCount() > 0)
        clearDisposingCycles(releaseNodes_);
}

void GvScene::takeContent(GvScene& from)
{
    // Taking from itself would clear the very content that is to be moved.
    if (&from == this)
        return;
    // Empties this scene first, so the copies below replace its content; metadata is kept because
    // it is not among the fields moved.
    clear(false);
    const SceneLock hold(*this);
    const SceneLock holdFrom(from);
    // The DEF names go with their scope; each scene keeps holding one scope.
    std::swap(nameSpace_, from.nameSpace_);
    nameSpaceHolder_.setValue(nameSpace_, false);
    from.nameSpaceHolder_.setValue(from.nameSpace_, false);
    nameSpace_->setNameTable(nameTable());
    // Each pair must name the same field on both sides, since copyFrom may cast without checking.
    // The URLs, metadata and start and end times are not in the table and stay with their scenes.
    GvField* const moved[][2] = {{&children, &from.children}, {&protos, &from.protos}, {&routes, &from.routes},
                                 {&timeSensors, &from.timeSensors}, {&loadSensors, &from.loadSensors},
                                 {&viewpoints, &from.viewpoints}, {&createVrmlFromUrls, &from.createVrmlFromUrls},
                                 {&worldInfo, &from.worldInfo}, {&updates, &from.updates},
                                 {&imports, &from.imports}, {&exports, &from.exports},
                                 {&version, &from.version}, {&profile, &from.profile},
                                 {&components, &from.components}, {&vrml2, &from.vrml2}, {&x3d, &from.x3d},
                                 {&is2D, &from.is2D}};
    for (const auto& [to, source] : moved)
        to->copyFrom(*source);
    pixelMetric = from.pixelMetric;
    pixelWidth = from.pixelWidth;
    pixelHeight = from.pixelHeight;
    // The routes stay connected: only from's lists let go, nothing is undone.
    GvMFNode* const emptied[] = {&from.children, &from.protos, &from.routes, &from.timeSensors, &from.loadSensors,
                                 &from.viewpoints, &from.createVrmlFromUrls, &from.updates, &from.imports,
                                 &from.exports};
    for (GvMFNode* list : emptied)
        list->removeAll();
    from.worldInfo.setValue(nullptr, false);
    // Appended rather than copied over, because clear does not empty timeNodes_ and nodes
    // registered here before must keep their ticks.
    for (int32_t i = 0; i < from.timeNodes_.getCount(); ++i)
        timeNodes_.append(from.timeNodes_.get1Value(i));
    from.timeNodes_.removeAll();
    // The nodes waiting for release move too, so this scene's next clear disposes of them.
    for (int32_t i = 0; i < from.releaseNodes_.getCount(); ++i)
        releaseNodes_.append(from.releaseNodes_.get1Value(i));
    from.releaseNodes_.removeAll();
}

bool GvScene::addRootNode(GvNode* node)
{
    // A node can be a root once; a null or repeated node changes nothing and sends no
    // notification.
    if (node == nullptr || children.indexOf(node) >= 0)
        return false;
    children.append(node);
    if (node->hasName()) {
        // The scope looks names up in this browser's table from now on.
        nameTable();
        nameSpace_->defineName(node->getName(), node, false);
    }
    // Comes after the name is defined, so whoever reacts to the change can already find the node
    // by name.
    fieldChanged(&children);
    setRedraw();
    return true;
}

bool GvScene::removeRootNode(GvNode* node)
{
    const int32_t index = node != nullptr ? children.indexOf(node) : -1;
    if (index < 0)
        return false;
    // The list may hold the last reference, and the node is still needed for its name after the
    // removal.
    const GvNodeHandle hold(node);
    children.removeAt(index);
    if (node->hasName())
        nameSpace_->undefineName(node->getName(), node, false);
    fieldChanged(&children);
    setRedraw();
    return true;
}

bool GvScene::setNodeName(GvNode* node, GAtom name)
{
    if (node == nullptr)
        return false;
    // Called for its effect: it binds the scope to the browser's name table before names are
    // changed.
    nameTable();
    // Has to precede setName, because the old name is read from the node.
    if (node->hasName())
        nameSpace_->undefineName(node->getName(), node, false);
    node->setName(name);
    // An empty name means the node is to have none, so removing the old one completes the job.
    if (name.text()[0] == 0)
        return true;
    return nameSpace_->defineName(name, node, false);
}

bool GvScene::addProto(GvNode* proto)
{
    if (proto == nullptr || protos.indexOf(proto) >= 0)
        return false;
    protos.append(proto);
    // An external prototype records the base URL in force at its declaration, before observers of
    // the list are told.
    if (auto* declaration = rtCast<GvExternProto>(proto))
        declaration->declaringBaseUrl = baseUrl.getValue();
    markSetAndTouch(protos);
    return true;
}

GvNode* GvScene::findProto(GAtom name) const
{
    if (name.text()[0] != 0)
        return nameSpace_->findProto(name, true);
    // For an empty name the first prototype that is not external wins. A list of external A and
    // then B gives B; external A alone gives A; an empty list gives null.
    GvNode* first = nullptr;
    for (int32_t i = 0; i < protos.getCount(); ++i) {
        GvNode* proto = protos.get1Value(i);
        if (proto == nullptr)
            continue;
        if (first == nullptr)
            first = proto;
        if (rtCast<GvExternProto>(proto) == nullptr)
            return proto;
    }
    return first;
}

GvNode* GvScene::createNode(GAtom typeName)
{
    GvNode* node = nullptr;
    // A prototype known to the scope takes precedence over a factory type of the same name. The
    // factories are asked when there is none or it yields no instance.
    if (auto* proto = rtCast<GvProto>(nameSpace_->findProto(typeName, true)))
        node = proto->instantiate();
    if (node == nullptr) {
        // The extended factory replaces the default one if it is set; a name it does not know is
        // not passed on to the default.
        GvNodeFactory* factory = extendedNodeFactory.load();
        if (factory == nullptr)
            factory = defaultNodeFactory.load();
        if (factory != nullptr)
            node = factory->create(typeName);
    }
    if (node != nullptr)
        node->setBrowser(getBrowser());
    return node;
}

bool GvScene::addMetadataString(const wchar_t* name, const wchar_t* value)
{
    // The set is made on first use. If the metadata field holds another kind of node, that node is
    // left alone and the string is refused.
    if (metadata.getValue() == nullptr)
        metadata.setValue(gvNewMetadataNode(L"MetadataSet"));
    GvNode* set = metadata.getValue();
    if (!gvIsMetadataOfClass(set, L"GvMetadataSet"))
        return false;
    return gvAddMetadataString(*set, name != nullptr ? name : L"", value != nullptr ? value : L"");
}

bool GvScene::addImport(GAtom inlineName, GAtom exportedName, GAtom localName, GvImport*& import)
{
    auto* made = new GvImport(inlineName, exportedName, localName);
    // This reference goes to the caller along with import; the list's hold is separate.
    made->addReference();
    imports.addUnique(made);
    import = made;
    return true;
}

bool GvScene::addExport(GAtom localName, GAtom exportedName, GvExport*& exported)
{
    auto* made = new GvExport(localName, exportedName);
    // Counted for the caller, as in addImport.
    made->addReference();
    exports.append(made);
    exported = made;
    return true;
}

bool GvScene::addCreateVrmlFromUrl(GvNode* node)
{
    // A node already listed gives false and causes no touch.
    if (!createVrmlFromUrls.addUnique(node))
        return false;
    markSetAndTouch(createVrmlFromUrls);
    return true;
}

// Routes.

bool GvScene::addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex, bool trace)
{
    // The scope operator selects the free function; without it the method would call itself. This
    // only connects the ends, while addRouteNode also records the route in the scene.
    return ::addRoute(source, sourceIndex, target, targetIndex, trace);
}

bool GvScene::addRouteNode(GvRoute* route, bool trace)
{
    if (route == nullptr)
        return false;
    const SceneLock hold(*this);
    const bool made = addRoute(route->from.getValue(), route->fromEventIndex.getValue(), route->to.getValue(),
                               route->toEventIndex.getValue(), trace);
    // A route that could not be connected is not recorded, and connecting a listed one again adds
    // no second entry.
    if (made && routes.indexOf(route) < 0) {
        routes.append(route);
        routes.touch();
    }
    return made;
}

bool GvScene::deleteRouteNode(GvRoute* route)
{
    if (route == nullptr)
        return false;
    const SceneLock hold(*this);
    // The list may be the route's only holder, and the route is used after its ends are let go.
    const GvNodeHandle keep(route);
    const bool deleted = deleteRoute(route->from.getValue(), route->fromEventIndex.getValue(),
                                     route->to.getValue(), route->toEventIndex.getValue());
    // The ends are cleared after deleteRoute, which needs them. From here on the route object no
    // longer keeps either node alive.
    route->from.setValue(nullptr, false);
    route->to.setValue(nullptr, false);
    if (routes.remove(route))
        routes.touch();
    return deleted;
}

GvRoute* GvScene::findRouteNode(const GvRoute* route) const
{
    if (route == nullptr)
        return nullptr;
    for (int32_t i = 0; i < routes.getCount(); ++i) {
        auto* candidate = rtCast<GvRoute>(routes.get1Value(i));
        // Compares both ends and both event indexes, not the object's identity, so a temporary
        // route can serve as the search key.
        if (candidate != nullptr &&
            candidate->sameAs(route->from.getValue(), route->fromEventIndex.getValue(), route->to.getValue(),
                              route->toEventIndex.getValue()))
            return candidate;
    }
    return nullptr;
}

bool GvScene::deleteRouteByNames(GvNode* fromNode, const wchar_t* fromName, GvNode* toNode, const wchar_t* toName)
{
    if (fromNode == nullptr || toNode == nullptr)
        return false;
    const GvNodeHandle probeHolder(new GvRoute);
    auto& probe = static_cast<GvRoute&>(*probeHolder);
    bool deleted = false;
    // Turns the event names into indexes; if a name does not resolve, nothing is deleted.
    if (probe.setByNames(fromNode, fromName, toNode, toName)) {
        // A connection made without a route node has no entry in the list, so it is undone
        // directly by its ends and indexes.
        if (GvRoute* existing = findRouteNode(&probe))
            deleted = deleteRouteNode(existing);
        else
            deleted = deleteRoute(fromNode, probe.fromEventIndex.getValue(), toNode, probe.toEventIndex.getValue());
    }
    // The probe lets go of the ends itself, so its destruction never touches their routes.
    probe.from.setValue(nullptr, false);
    probe.to.setValue(nullptr, false);
    return deleted;
}

bool GvScene::pruneRoutes()
{
    const SceneLock hold(*this);
    bool removed = false;
    // Runs backwards, so a removal does not shift entries still to be visited.
    for (int32_t i = routes.getCount() - 1; i >= 0; --i) {
        GvNode* entry = routes.get1Value(i);
        if (entry == nullptr) {
            routes.removeAt(i);
            removed = true;
            continue;
        }
        auto* route = rtCast<GvRoute>(entry);
        if (route == nullptr)
            continue;
        GvNode* from = route->from.getValue();
        GvNode* to = route->to.getValue();
        // A count of 1 means the route itself is the node's last holder. Counts of 1 and 3 remove
        // the route; 2 and 2 keep it. A missing end does not count as abandoned, so a route with
        // both ends null stays.
        if ((from == nullptr || from->refCount() != 1) && (to == nullptr || to->refCount() != 1))
            continue;
        const GvNodeHandle keep(route);
        // Must run before the ends are cleared: clearing them may free a node whose last holder is
        // this route, leaving from or to dangling.
        deleteRoute(from, route->fromEventIndex.getValue(), to, route->toEventIndex.getValue());
        route->from.setValue(nullptr, false);
        route->to.setValue(nullptr, false);
        routes.removeAt(i);
        removed = true;
    }
    if (removed)
        routes.touch();
    return removed;
}

void GvScene::removeAllRoutes()
{
    const SceneLock hold(*this);
    // Only lets go of the list's entries. Unlike deleteRouteNode it does not disconnect the ends
    // itself, and it does not touch the list.
    for (int32_t i = routes.getCount() - 1; i >= 0; --i)
        routes.removeAt(i);
}

// Reading.

std::shared_ptr<GAtomTable> GvScene::nameTable() const
{
    // Locking changes the scene's lock, hence the cast in this const method.
    const SceneLock hold(const_cast<GvScene&>(*this));
    // Without a browser the names go to the process table within its bound: a scene of its own would free
    // them while nodes read into it may still be held elsewhere.
    if (!names_) {
        if (GvBrowserServices* browser = getBrowser())
            names_ = browser->nameTable();
        // A table once found is kept. Without one the next call asks again, so a scene that gets
        // its browser later picks up the table then.
        if (names_)
            nameSpace_->setNameTable(names_);
    }
    return names_;
}

void GvScene::setNameTable(std::shared_ptr<GAtomTable> names)
{
    const SceneLock hold(*this);
    names_ = std::move(names);
    nameSpace_->setNameTable(names_);
}

void GvScene::prepareReader(GvParser& parser)
{
    parser.scene = this;
    // A memory limit of 0 or less is not passed on, so the budget keeps what it had.
    if (const GvBrowserServices* browser = getBrowser(); browser != nullptr && browser->memoryLimit() > 0)
        memoryBudget_->takeBrowserLimit(browser->memoryLimit());
    if (const GvBrowserServices* browser = getBrowser())
        memoryBudget_->takeBrowserFileLimit(browser->maxWorldFiles());
    // Reads into the same scene hand the same budget object to their parsers.
    parser.setMemoryBudget(memoryBudget_);
    parser.setNameTable(nameTable());
}

int32_t GvScene::readScene(GvTextParser& parser)
{
    // The parser may be in the middle of another read, so its scene and sink are noted here and
    // put back at the end.
    GvScene* previousScene = parser.scene;
    GvStatementSink* previousSink = parser.statementSink;
    prepareReader(parser);
    parser.statementSink = &statementSink_;
    GvNameSpace::push(parser, nameSpace_);
    bool read;
    {
        const SceneLock hold(*this);
        read = children.readValues(parser, -1);
        children.setDefault(false);
    }
    GvNameSpace::pop(parser);
    // Follows the pop, once the fields hold what was read; releasing earlier would let go of nodes
    // the parser may still look up by name.
    releaseRememberedNodes(*nameSpace_);
    parser.scene = previousScene;
    parser.statementSink = previousSink;
    // Records what the parser settled on during the read, replacing the values set by the
    // constructor.
    vrml2.setValue(parser.vrml2 != 0);
    markSetAndTouch(vrml2);
    x3d.setValue(parser.x3d != 0);
    markSetAndTouch(x3d);
    return read ? 0 : -1;
}

GvScene* GvScene::makeScene() const
{
    // The new scene comes without a reference, so callers put it in a handle at once. It shares
    // this scene's browser, URLs and name table.
    auto* scene = new GvScene;
    scene->setBrowser(getBrowser());
    scene->names_ = nameTable();
    scene->nameSpace_->setNameTable(scene->names_);
    scene->vrml2.setValue(true);
    scene->worldUrl.setValue(worldUrl.getValue());
    scene->baseUrl.setValue(baseUrl.getValue());
    return scene;
}

int32_t GvScene::parseClassic(GvTextParser& parser, GvScene& into, GvMFNode& target, GvNameSpace* extraNameSpace)
{
    // The scopes from the outside in: this scene's names, the caller's extra scope, the new content's scope.
    std::vector<GvNameSpace*> chain;
    // When reading into this scene itself, its scope appears once, as the last entry. A new scene
    // with an extra scope gives a chain of three; adding to this scene without one gives a chain
    // of one and nothing is lent.
    if (&into != this)
        chain.push_back(nameSpace_);
    if (extraNameSpace != nullptr && extraNameSpace != nameSpace_ && extraNameSpace != into.nameSpace_)
        chain.push_back(extraNameSpace);
    chain.push_back(into.nameSpace_);

    // USE looks in the current scope only, so the outer scopes' DEF names are lent to it for the read.
    std::vector<std::pair<GAtom, GvNodeHandle>> lent;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        GvMFString names;
        chain[i]->listNames(names);
        for (int32_t j = 0; j < names.getCount(); ++j) {
            // The names are searched in the target's table, since that is where the parser's names
            // will come from; a name not found there is passed over.
            const GAtomEntry* entry = atomFindName(into.nameTable().get(), names[j].text());
            if (entry == nullptr)
                continue;
            const GAtom name(entry);
            GvNode* node = chain[i]->findNode(name);
            // Names the target already has are not overridden. The chain is walked from the
            // outside in, so a name known to both outer scopes is lent from this scene.
            if (node != nullptr && into.nameSpace_->findNode(name) == nullptr) {
                into.nameSpace_->defineName(name, node, false);
                // The handle keeps the lent node alive until its name is withdrawn after the read.
                lent.emplace_back(name, GvNodeHandle(node));
            }
        }
    }

    std::vector<GvNameSpace*> parents;
    for (GvNameSpace* scope : chain) {
        // Noted before the push and put back after the matching pop, so the nesting of scopes
        // lasts only for this read.
        parents.push_back(scope->getParent());
        GvNameSpace::push(parser, scope);
    }
    GvScene* previousScene = parser.scene;
    GvStatementSink* previousSink = parser.statementSink;
    into.prepareReader(parser);
    parser.statementSink = &into.statementSink_;
    parser.vrml2 = 1;

    const bool read = target.readValues(parser, -1);
    target.setDefault(false);

    parser.scene = previousScene;
    parser.statementSink = previousSink;
    // Counts down to match the order of the pushes. The decrement inside the test lets the
    // unsigned index stop after 0.
    for (size_t i = chain.size(); i-- > 0;) {
        GvNameSpace::pop(parser);
        chain[i]->setParent(parents[i]);
    }
    // Withdrawn before the scope forgets its nodes, so the borrowed names do not stay behind in
    // the new content.
    for (auto& [name, node] : lent)
        into.nameSpace_->undefineName(name, node.get(), false);
    releaseRememberedNodes(*into.nameSpace_);
    return read ? 0 : -1;
}

GvScene* GvScene::createVrmlFromString(const wchar_t* text, GReporter* reporter, const wchar_t* sourceName,
                                       GvNameSpace* extraNameSpace)
{
    if (text == nullptr)
        return nullptr;
    // Holds the scene during the read. Null text is the one case answered with null; a failed read
    // still returns the scene with whatever was read.
    GvNodeHandle made(makeScene());
    auto& scene = static_cast<GvScene&>(*made);
    {
        const SceneLock hold(scene);
        // Looks at the very first character only: text that starts with white space goes to the
        // classic parser even if XML follows.
        if (text[0] == L'<') {
            const std::string utf8 = stringToUtf8(text);
            createX3DFromString(utf8.c_str(), -1, reporter, &scene, nameSpace_);
        } else if (looksGzipped(text)) {
            GStreamOnBSTR stream(text, static_cast<uint32_t>(std::wcslen(text)));
            readFromStream(&scene, &stream, 0, reporter);
        } else {
            GvTextParser parser;
            parser.setInputString(text);
            parser.reporter = reporter;
            const GString name = sourceNameFor(L"createVrmlFromString()", sourceName);
            parser.sourceName = name.text();
            parseClassic(parser, scene, scene.children, extraNameSpace);
        }
    }
    // The caller takes the scene over without a reference of ours: the count drops to 0 and stays alive.
    made.detach();
    scene.releaseAfterFiring();
    return &scene;
}

GvScene* GvScene::createVrmlFromData(const VARIANT& data, int32_t fileType, GReporter* reporter)
{
    GvNodeHandle made(makeScene());
    auto& scene = static_cast<GvScene&>(*made);
    if (data.vt == kVtBstr && data.bstrVal != nullptr) {
        const wchar_t* text = data.bstrVal;
        const uint32_t length = SysStringLen(data.bstrVal);
        // The length comes from the BSTR itself, so compressed data may contain zero characters.
        // The test for 2 comes first because both magic characters are examined.
        if (length >= 2 && looksGzipped(text)) {
            GStreamOnBSTR stream(text, length);
            readFromStream(&scene, &stream, fileType, reporter);
        } else {
            // Plain text becomes UTF-8 bytes behind a stream, so it takes the same path as file
            // data and fileType applies to it.
            const std::string utf8 = stringToUtf8(text, static_cast<int32_t>(length));
            GStreamOnByteArray stream(utf8.data(), static_cast<uint32_t>(utf8.size()));
            readFromStream(&scene, &stream, fileType, reporter);
        }
    } else if ((data.vt == kVtUnknown || data.vt == kVtDispatch) && data.punkVal != nullptr) {
        void* object = nullptr;
        IUnknown* unknown = data.vt == kVtUnknown ? data.punkVal : data.pdispVal;
        // An object that offers no stream, like a value of any other type, leaves the new scene
        // empty.
        if (SUCCEEDED(unknown->QueryInterface(IID_IStream, &object)) && object != nullptr) {
            auto* stream = static_cast<IStream*>(object);
            readFromStream(&scene, stream, fileType, reporter);
            // Gives back the reference QueryInterface counted; the caller keeps its own.
            stream->Release();
        }
    }
    made.detach();
    scene.releaseAfterFiring();
    return &scene;
}

bool GvScene::addVrmlFromString(const wchar_t* text, GReporter* reporter, GvNode* target)
{
    if (text == nullptr)
        return false;
    {
        const SceneLock hold(*this);
        // XML and compressed text go into this scene; target has an effect for classic text alone.
        if (text[0] == L'<') {
            const std::string utf8 = stringToUtf8(text);
            createX3DFromString(utf8.c_str(), -1, reporter, this, nameSpace_);
        } else if (looksGzipped(text)) {
            GStreamOnBSTR stream(text, static_cast<uint32_t>(std::wcslen(text)));
            readFromStream(this, &stream, 0, reporter);
        } else {
            GvTextParser parser;
            parser.setInputString(text);
            parser.reporter = reporter;
            parser.sourceName = L"addVrmlFromString";
            GvMFNode* targetChildren = childrenOf(target);
            // A null target, or one without a node list named children, means the scene's own
            // roots.
            parseClassic(parser, *this, targetChildren != nullptr ? *targetChildren : children, nullptr);
            if (targetChildren != nullptr)
                targetChildren->touch();
        }
    }
    // The lock taken in the block above has been released by now, so the browser is not called
    // while this function holds the scene.
    if (GvBrowserServices* browser = getBrowser())
        browser->sceneChanged();
    return true;
}

bool GvScene::readFromStream(GvScene* target, IStream* stream, int32_t fileType, GReporter* reporter)
{
    if (target == nullptr || stream == nullptr)
        return false;
    GBufferedInputStream* opened = nullptr;
    uint32_t flags = 0;
    // Starts as the caller's type and may be changed by opening the stream; the choice of reader
    // below goes by the result.
    int32_t type = fileType;
    // A failed open may still hand out a stream (gzip magic before a broken header): it is ours to release.
    if (FAILED(openSourceStream(stream, &opened, &flags, &type)) || opened == nullptr) {
        if (opened != nullptr)
            opened->Release();
        return false;
    }

    bool read = false;
    if (type == fileTypeCode(GFileType::X3dXml) || type == fileTypeCode(GFileType::Xml)) {
        std::string bytes;
        if (!readWholeStream(opened, bytes)) {
            reportError(reporter, L"Could not get stream-data from stream.\n");
        } else {
            read = createX3DFromString(bytes.c_str(), static_cast<int32_t>(bytes.size()), reporter, target,
                                       nameSpace_) >= 0;
        }
    } else if (type != fileTypeCode(GFileType::X3dBinary) && type != fileTypeCode(GFileType::Collada)) {
        GvByteReader reader(opened);
        GvTextParser parser;
        parser.setInputReader(&reader);
        // Read as VRML 2.0 without a header: a header line is then only a comment.
        parser.headerRead = 1;
        parser.reporter = reporter;
        parser.sourceName = L"createVrml";
        const SceneLock hold(*target);
        // The names of the scene this is called on are lent when target is another scene, so its
        // text can refer to them.
        read = parseClassic(parser, *target, target->children, nullptr) == 0;
    }
    // The reader over this stream ended with its block, so nothing here uses the stream any more.
    opened->Release();
    return read;
}

// Time and traversal.

void GvScene::addTimeNode(GvNode* node)
{
    const SceneLock hold(*this);
    timeNodes_.addUnique(node);
}

bool GvScene::removeTimeNode(GvNode* node)
{
    const SceneLock hold(*this);
    return timeNodes_.remove(node);
}

void GvScene::addReleaseNode(GvNode* node)
{
    const SceneLock hold(*this);
    // A node is queued once however often it is added, so clearDisposingCycles can count on the
    // queue holding a single reference.
    releaseNodes_.addUnique(node);
}

int32_t GvScene::tick(double time)
{
    const SceneLock hold(*this);
    bool any = false;
    // The count is read again on each pass, since a tick may change the list. Each node present is
    // ticked even after one has reported a change.
    for (int32_t i = 0; i < timeSensors.getCount(); ++i) {
        if (GvNode* node = timeSensors.get1Value(i); node != nullptr && node->tick(time) >= 1)
            any = true;
    }
    for (int32_t i = 0; i < timeNodes_.getCount(); ++i) {
        // Any nonzero answer counts here, while the sensors above must answer at least 1.
        if (GvNode* node = timeNodes_.get1Value(i); node != nullptr && node->tick(time) != 0)
            any = true;
    }
    return any ? 1 : 0;
}

int32_t GvScene::doGeneric(GTraversal& traversal)
{
    const SceneLock hold(*this);
    const SceneLevel level(traversal, *this);
    // The answer is that of the last child visited; a scene without children gives 0.
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* node = children.get1Value(i))
            result = node->traverse(traversal);
    }
    return result;
}

int32_t GvScene::doPath(GTraversal& traversal)
{
    const SceneLock hold(*this);
    const SceneLevel level(traversal, *this);
    // Declared after the level, so it is undone first and the link ends inside the level it was
    // made in.
    GPathLinkScope path(traversal, this);
    return traverseLinkedNodes(traversal, path.link, children);
}

int32_t GvScene::doRaySelect(GTraversal& traversal)
{
    const SceneLock hold(*this);
    const SceneLevel level(traversal, *this);
    // Happens inside the scene's level and before the path link is made; a traversal can switch it
    // off with noSensorPush.
    if (traversal.noSensorPush == 0)
        pushSensors(traversal);
    GPathLinkScope path(traversal, this);
    return traverseLinkedNodes(traversal, path.link, children);
}

int32_t GvScene::doRender(GTraversal& traversal)
{
    const SceneLock hold(*this);
    const SceneLevel level(traversal, *this);
    // The flag asks for one reordering, done before the first child is drawn. Clearing it keeps
    // later frames from repeating the work.
    if (hasFlag(kReorderChildren)) {
        children.moveLightsAndSensorsToFront();
        clearFlag(kReorderChildren);
    }
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* node = children.get1Value(i))
            result = node->doRender(traversal);
    }
    return result;
}

// Automation.

HRESULT GvScene::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_NameSpace) {
        *object = static_cast<NameSpace*>(this);
        AddRef();
        return S_OK;
    }
    return GvNode::QueryInterface(iid, object);
}

// The node base and the NameSpace interface both declare the counting and dispatch methods. These
// overrides send both to GvNode, so there is one reference count whichever interface is used.
uint32_t GvScene::AddRef()
{
    return GvNode::AddRef();
}

uint32_t GvScene::Release()
{
    return GvNode::Release();
}

HRESULT GvScene::GetTypeInfoCount(uint32_t* count)
{
    return GvNode::GetTypeInfoCount(count);
}

HRESULT GvScene::GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info)
{
    return GvNode::GetTypeInfo(index, locale, info);
}

HRESULT GvScene::GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids)
{
    return GvNode::GetIDsOfNames(iid, names, count, locale, ids);
}

HRESULT GvScene::Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, uint32_t* argError)
{
    return GvNode::Invoke(id, iid, locale, flags, params, result, exception, argError);
}

GvNode* GvScene::findNamedNode(BSTR name) const
{
    return name != nullptr ? nameSpace_->findNodeByText(name) : nullptr;
}

HRESULT GvScene::getNode(BSTR name, Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    // An unknown name is not an error: the answer is S_OK with a null result.
    if (GvNode* node = findNamedNode(name)) {
        void* object = nullptr;
        if (SUCCEEDED(node->QueryInterface(IID_Node, &object)))
            *result = static_cast<Node*>(object);
    }
    return S_OK;
}

HRESULT GvScene::getNames(IDispatch** names, IDispatch** nodes)
{
    if (names != nullptr)
        *names = nullptr;
    if (nodes != nullptr)
        *nodes = nullptr;
    const GvNodeHandle helperHolder(new GvDummyNode_NameSpaceHelper);
    auto& helper = static_cast<GvDummyNode_NameSpaceHelper&>(*helperHolder);

    GvMFString listed;
    nameSpace_->listNames(listed);
    std::vector<std::pair<std::u16string, GString>> sorted;
    sorted.reserve(static_cast<size_t>(listed.getCount()));
    for (int32_t i = 0; i < listed.getCount(); ++i)
        sorted.emplace_back(utf16Units(listed[i].text()), listed[i]);
    // Compares code units, without regard to language: "b", "A", "a" come out as "A", "a", "b".
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<const wchar_t*> texts;
    texts.reserve(sorted.size());
    // The pointers lead into the strings held by sorted, so sorted must stay unchanged until
    // setValues has run.
    for (const auto& entry : sorted)
        texts.push_back(entry.second.text());
    helper.Names.setValues(static_cast<int32_t>(texts.size()), texts.data());
    // Follows the same order as the names, so entry i of Nodes belongs to entry i of Names.
    for (const auto& entry : sorted)
        helper.Nodes.append(nameSpace_->findNodeByText(entry.second.text()));

    if (names != nullptr) {
        // The text must match the field name registered by the helper's constructor. The string is
        // allocated and freed here.
        BSTR field = SysAllocString(L"Names");
        helper.getEventOut(field, names);
        SysFreeString(field);
    }
    if (nodes != nullptr) {
        BSTR field = SysAllocString(L"Nodes");
        helper.getEventOut(field, nodes);
        SysFreeString(field);
    }
    return S_OK;
}

HRESULT GvScene::getNamespaceParent(IDispatch**)
{
    return E_NOTIMPL;
}

HRESULT GvScene::setNamespaceParent(IDispatch*)
{
    return E_NOTIMPL;
}

HRESULT GvScene::getEventOutValue(BSTR nodeName, BSTR eventOutName, VARIANT* value)
{
    if (value == nullptr)
        return E_POINTER;
    // The value is treated as pure output: it is set to empty without releasing earlier content,
    // and stays so for an unknown node or event.
    value->vt = kVtEmpty;
    value->byref = nullptr;
    GvNode* node = findNamedNode(nodeName);
    if (node == nullptr || eventOutName == nullptr)
        return S_OK;
    if (const GvField* field = node->getEventOutField(eventOutName))
        variantFromField(*field, value);
    return S_OK;
}

HRESULT GvScene::getEventOutValueByName(BSTR nodeName, BSTR eventOutName, VARIANT* value)
{
    return getEventOutValue(nodeName, eventOutName, value);
}

HRESULT GvScene::setEventInValue(BSTR nodeName, BSTR eventInName, VARIANT value, int16_t* ok)
{
    // ok is optional and starts as false, so each early return below reports a value that was not
    // delivered while still answering S_OK.
    if (ok != nullptr)
        *ok = 0;
    GvNode* node = findNamedNode(nodeName);
    const GvFieldTable* table = node != nullptr ? node->getFieldTable() : nullptr;
    if (table == nullptr || eventInName == nullptr)
        return S_OK;
    const int32_t index = table->findEventIn(eventInName, false);
    const GvFieldEntry* entry = table->getEntry(index);
    // An event name the table does not know shows up here as a missing entry.
    if (entry == nullptr)
        return S_OK;
    // The value travels in a field of the event's type, as a route would deliver it.
    std::unique_ptr<GvField> event(GvFieldTable::newField(*entry));
    // A value that cannot be converted to the event's type is dropped before anything is sent; the
    // temporary field is freed on each way out.
    if (event == nullptr || !fieldFromVariant(*event, value))
        return S_OK;
    // Handling the event may remove the node from the scene, so it is held until the send returns.
    const GvNodeHandle keep(node);
    const bool sent = sendEventIn(event.get(), node, index);
    if (ok != nullptr)
        *ok = sent ? -1 : 0;
    return S_OK;
}

HRESULT GvScene::setEventInValueByName(BSTR nodeName, BSTR eventInName, VARIANT value, int16_t* ok)
{
    return setEventInValue(nodeName, eventInName, value, ok);
}

// The names helper.

GvDummyNode_NameSpaceHelper::GvDummyNode_NameSpaceHelper()
{
    // getNames asks for these two fields by name, so the texts here and there have to agree.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"Names", Names, GvFieldEntry::kExposedField);
    table.addField(L"Nodes", Nodes, GvFieldEntry::kExposedField);
}
