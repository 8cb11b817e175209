/*
 * Builds a spatial tree out of the children and lets it stand in for them in drawing, picking,
 * paths and boxes. buildTree is the switch: while it is TRUE, doRender calls build and the other
 * traversals mostly use the children, and install turns it FALSE once tree is set. An asynchronous
 * build spans several renders, with state_ telling whether to start the worker or to poll it.
 * Nodes added or removed later go to both the children and the finished tree.
 */
#include "nodes/spatial/GvTreeGroup.h"

#include <algorithm>
#include <cwchar>

#include "nodes/spatial/GOctTreeBuilder.h"
#include "nodes/spatial/GTraversalLevel.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvTreeGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvTreeGroup)

GvTreeGroup::GvTreeGroup()
{
    buildTree.setValue(true);
    buildTree.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    // Own handlers are registered so that changes to the children also reach the finished tree.
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvTreeGroup::addHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvTreeGroup::removeHandler));
    table.addField(L"buildTree", buildTree, GvFieldEntry::kExposedField);
    table.addField(L"tree", tree, GvFieldEntry::kExposedField);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
}

// The builder may still run on a worker; the worker keeps what it reads alive by itself.
GvTreeGroup::~GvTreeGroup() = default;

bool GvTreeGroup::hasWord(const wchar_t* word) const
{
    GString value;
    return parameter.findParameter(word, value);
}

int32_t GvTreeGroup::dimension() const
{
    GString value;
    if (!parameter.findParameter(L"dim", value))
        return 3;
    const wchar_t* text = value.text();
    const long read = text != nullptr ? std::wcstol(text, nullptr, 10) : 0;
    // Clamped before the cast, so the result stays within 0 to 3: "2" gives 2, "7" gives 3, and
    // "-1" or text without a number gives 0.
    return read < 0 ? 0 : static_cast<int32_t>(std::min<long>(read, 3));
}

// Only makes the state ready for another build; nothing is built until a render finds buildTree
// TRUE. A running build keeps its state, so that no second one is started over it.
int32_t GvTreeGroup::fieldChanged(GvField* field)
{
    if (field == &children && state_ == kBuilt)
        state_ = kToBuild;
    else if (field == &buildTree && buildTree.getValue() && state_ != kBuilding)
        state_ = kToBuild;
    return GvGroup::fieldChanged(field);
}

int32_t GvTreeGroup::addHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    // While buildTree is TRUE the children are still the source of the build, so only they are
    // changed.
    if (nodes != nullptr && !buildTree.getValue()) {
        if (auto* group = rtCast<GvGroup>(tree.getValue()))
            group->addChildrenHandler(value);
    }
    return addChildrenHandler(value);
}

int32_t GvTreeGroup::removeHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes != nullptr && !buildTree.getValue()) {
        if (auto* group = rtCast<GvGroup>(tree.getValue()))
            group->removeChildrenHandler(value);
    }
    return removeChildrenHandler(value);
}

void GvTreeGroup::install(GOctTreeBuilder& builder, const GvNodeHandle& root)
{
    buildTree.setValue(false);
    tree.setValue(builder.withBoxless(root).get());
    // The children are dropped only after tree is set, as the tree then takes over their part.
    if (hasWord(L"clearChildren")) {
        children.removeAll();
        setRedraw();
    }
}

void GvTreeGroup::build(GTraversal& traversal)
{
    // Without "async" the whole build happens within this render, and the tree is ready to be
    // drawn in the same call.
    if (!hasWord(L"async")) {
        GOctTreeBuilder builder;
        builder.dimension = dimension();
        builder.collectList(children, traversal.browser);
        const GvNodeHandle root = builder.buildNow();
        install(builder, root);
        state_ = kBuilt;
        return;
    }
    // The first render starts the worker and later ones poll it. Until it has finished, buildTree
    // stays TRUE and doRender draws whatever tree already holds, or nothing.
    if (state_ == kToBuild) {
        state_ = kBuilding;
        builder_ = std::make_unique<GOctTreeBuilder>();
        GOctTreeBuilder& builder = *builder_;
        // The builder's options are set before collectList and start, while no worker is running
        // yet.
        builder.dimension = dimension();
        builder.expandInline = hasWord(L"expandInline");
        builder.expandProto = hasWord(L"expandProto");
        builder.expandSwitch = hasWord(L"expandSwitch");
        builder.expandCollision = hasWord(L"expandCollision");
        builder.expandSelection = hasWord(L"expandSelection");
        builder.setbbox = hasWord(L"setbbox");
        builder.optimizeChildren = hasWord(L"optimizeChildren");
        builder.forWorker = true;
        builder.collectList(children, traversal.browser);
        builder.start();
    } else if (state_ == kBuilding && builder_ && builder_->poll()) {
        state_ = kBuilt;
        // Taken out of the member, the builder is freed on leaving this block, but only after
        // install has used it.
        const std::unique_ptr<GOctTreeBuilder> builder = std::move(builder_);
        install(*builder, builder->result());
    }
}

int32_t GvTreeGroup::doRender(GTraversal& traversal)
{
    if (!GTraversalLevel::allowed(traversal))
        return kDepthLimit;
    // Building comes before the box test, so the tree is made even when the group is out of view.
    if (buildTree.getValue())
        build(traversal);
    CullingScope culling(traversal);
    if ((groupFlags() & kHasDeclaredBox) != 0 && !isBBoxInFrustum(traversal, true))
        return kCulled;
    GvNode* built = tree.getValue();
    if (built == nullptr)
        return 0;
    GTraversalLevel level(traversal);
    return built->traverse(traversal);
}

int32_t GvTreeGroup::doGeneric(GTraversal& traversal)
{
    if (!GTraversalLevel::allowed(traversal))
        return kDepthLimit;
    GTraversalLevel level(traversal);
    GvNode* built = tree.getValue();
    // A search of everything visits the children as well as the tree; if there is a tree, its
    // answer is the one returned.
    if (traversal.searchAll) {
        int32_t result = traverseChildren(traversal);
        if (built != nullptr)
            result = built->traverse(traversal);
        return result;
    }
    if (buildTree.getValue() || built == nullptr)
        return traverseChildren(traversal);
    return built->traverse(traversal);
}

int32_t GvTreeGroup::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes == nullptr)
        return doGeneric(traversal);
    const Point3<float>& size = bboxSize.getValue();
    // A negative size.x means that no box is declared, and the box is then worked out from the
    // content.
    if (size.x >= 0.0f && boxes->useDeclaredBoxes) {
        boxes->addCenterSizeBox(bboxCenter.getValue(), size);
        return 1;
    }
    // Until the build is done the children give the box, as tree may be empty or outdated.
    if (buildTree.getValue())
        return mergeChildrenBox(*boxes, nullptr);
    if (!GTraversalLevel::allowed(traversal))
        return kDepthLimit;
    GvNode* built = tree.getValue();
    if (built == nullptr)
        return 0;
    ++boxes->depth;
    boxes->pushBBoxElement();
    const int32_t result = built->traverse(traversal);
    // The merge reads kInvalid, so the flag is cleared only afterwards.
    boxes->mergeBBoxIntoParent(hasFlag(kInvalid));
    boxes->popAttributes();
    clearFlag(kInvalid);
    return result;
}

int32_t GvTreeGroup::doPath(GTraversal& traversal)
{
    if (buildTree.getValue())
        return GvGroup::doPath(traversal);
    if (!GTraversalLevel::allowed(traversal))
        return kDepthLimit;
    GvNode* built = tree.getValue();
    if (built == nullptr)
        return 0;
    GPathLinkScope path(traversal, this);
    // The link names tree as the field followed, since the path goes on through it and not through
    // children.
    path.link.field = &tree;
    return built->traverse(traversal);
}

int32_t GvTreeGroup::doRaySelect(GTraversal& traversal)
{
    if (buildTree.getValue())
        return GvGroup::doRaySelect(traversal);
    if (!GTraversalLevel::allowed(traversal))
        return kDepthLimit;
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // A picker whose ray misses the declared box skips the tree; any other kind of traversal goes
    // on without the test.
    if ((groupFlags() & kHasDeclaredBox) != 0 && picker != nullptr &&
        !picker->rayHitsBBox(bboxCenter.getValue(), bboxSize.getValue()))
        return kCulled;
    GvNode* built = tree.getValue();
    if (built == nullptr)
        return 0;
    GTraversalLevel level(traversal);
    GPathLinkScope path(traversal, this);
    path.link.field = &tree;
    return built->traverse(traversal);
}
