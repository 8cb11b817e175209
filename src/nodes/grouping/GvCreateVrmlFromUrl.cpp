/*
 * Loads requested VRML content and passes it on as an event to another node. Each call of advance
 * gives the inherited Inline loading one more step, fileLoaded moves the shared state_ on when the
 * awaited file ends, and deliverResult sends only once state_ is kStateRead. The receiver comes
 * from node, and nodeEvent is an index into that node's field table.
 */
#include "nodes/grouping/GvCreateVrmlFromUrl.h"

#include <memory>

#include "io/GFile.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvRouteConnection.h"

RT_DEFINE_TYPE(GvCreateVrmlFromUrl, GvInline)
GV_DEFINE_FIELD_TABLE(GvCreateVrmlFromUrl)

GvCreateVrmlFromUrl::GvCreateVrmlFromUrl()
{
    clearFlag(kGrouping);
    // -1 means that no eventIn is chosen: deliverResult refuses a negative index.
    nodeEvent.setValue(-1);
    nodeEvent.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"children", children, kExposed);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
    for (auto [name, field] : {std::pair<const wchar_t*, GvField*>{L"protos", &protos}, {L"routes", &routes},
                               {L"timeSensors", &timeSensors}, {L"viewpoints", &viewpoints},
                               {L"createVrmlFromUrls", &createVrmlFromUrls}, {L"worldUrl", &worldUrl},
                               {L"baseUrl", &baseUrl}, {L"worldInfo", &worldInfo},
                               {L"worldStartTime", &worldStartTime}, {L"worldEndTime", &worldEndTime},
                               {L"vrml2", &vrml2}, {L"is2D", &is2D}, {L"updates", &updates}, {L"url", &url}})
        table.addField(name, *field, kExposed);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"node", node, kExposed);
    table.addField(L"nodeEvent", nodeEvent, kExposed);
}

bool GvCreateVrmlFromUrl::fileLoaded(const GFile* file)
{
    // Null is turned away first, as it would match a fileRef_ that holds no file.
    if (file == nullptr || file != fileRef_.file())
        return false;
    // Only a load still waiting takes its state from the file, so a repeated notice cannot undo a
    // state reached since. The answer is true either way, as it only tells whose file it was.
    if (state_ == kLoadStateQueued || state_ == kLoadStateRequested)
        state_ = fileRef_.getLoadState();
    return true;
}

bool GvCreateVrmlFromUrl::advance(GvBrowserServices& browser)
{
    GLoadInlinesTraversal loader;
    loader.browser = &browser;
    loader.registerNodes = false;
    loader.loadLevel[kLoadInlines] = 3;
    loader.loadLevel[kLoadPrototypes] = 3;
    loader.initStacks();
    // A finished or running read is not started again, which makes repeated calls harmless to it.
    // A missing URL ends the load just as giving up does.
    if (state_ != kStateRead && !isBeingRead())
        load(loader);
    return state_ == kStateRead || state_ == kStateGivenUp || state_ == kStateNoUrl;
}

bool GvCreateVrmlFromUrl::deliverResult()
{
    GvNode* target = node.getValue();
    const int32_t index = nodeEvent.getValue();
    const GvFieldTable* table = target != nullptr ? target->getFieldTable() : nullptr;
    // The entry stays null without a target, without a field table or for a negative index, so one
    // test below covers them all.
    const GvFieldEntry* entry = table != nullptr && index >= 0 ? table->getEntry(index) : nullptr;
    if (entry == nullptr || state_ != kStateRead)
        return false;
    const std::unique_ptr<GvField> event(GvFieldTable::newField(*entry));
    // The eventIn's own type decides the form. With root nodes A and B, an SFNode eventIn receives
    // this node, while an MFNode one receives the list A, B.
    if (auto* single = rtCast<GvSFNode>(event.get())) {
        single->setValue(this);
    } else if (auto* list = rtCast<GvMFNode>(event.get())) {
        for (int32_t i = 0; i < children.getCount(); ++i)
            list->append(children.get1Value(i));
    } else {
        return false;
    }
    // Holds the target through the call, since handling the event may make node let go of it.
    const GvNodeHandle keep(target);
    return sendEventIn(event.get(), target, index);
}
