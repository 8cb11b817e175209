#include "nodes/pointingdevicesensor/GvMenuSensor.h"

#include "io/GReporter.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvMenuSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvMenuSensor)

GvMenuSensor::GvMenuSensor()
{
    position.setValue(L"BOTTOM");
    position.setDefault(true);
    markOutput(choice);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"title", title, kExposed);
    table.addField(L"choices", choices, kExposed);
    table.addField(L"descriptions", descriptions, kExposed);
    table.addField(L"position", position, kExposed);
    table.addField(L"ghosted", ghosted, kExposed);
    table.addField(L"types", types, kExposed);
    table.addField(L"iconUrls", iconUrls, kExposed);
    table.addField(L"checkMarks", checkMarks, kExposed);
    table.addField(L"children", children, kExposed);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"choice", choice, kOut);
    addMetadataField(table, metadata);
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kClassFlag8;
}

int32_t GvMenuSensor::doRender(GTraversal& traversal)
{
    registerWithBrowser(traversal);
    return 0;
}

int32_t GvMenuSensor::doGeneric(GTraversal& traversal)
{
    if (iconUrls.getCount() == 0) {
        iconsPending_ = false;
        return 0;
    }
    if (iconUrls.getCount() != types.getCount()) {
        reportError(traversal.getReporter(), L"iconUrls element length doesn't match types element length");
        iconsPending_ = false;
        return 0;
    }
    if (buildIconList_) {
        for (int32_t i = 0; i < iconUrls.getCount(); ++i) {
            if (!iconUrls[i].isEmpty())
                icons_.push_back({kIconNotStarted, iconUrls[i], GString()});
        }
        buildIconList_ = false;
    }
    iconsPending_ = false;
    for (const Icon& icon : icons_)
        iconsPending_ = iconsPending_ || icon.state == kIconNotStarted || icon.state == kIconLoading;
    if (iconsPending_)
        loadIcons(traversal);
    ++traversal.depth;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* child = children.get1Value(i))
            child->traverse(traversal);
    }
    traversal.popAttributes();
    return 1;
}

void GvMenuSensor::loadIcons(GTraversal& traversal)
{
    for (size_t i = 0; i < icons_.size(); ++i) {
        Icon& icon = icons_[i];
        int32_t state = 0;
        if (icon.state == kIconNotStarted) {
            // Opened as written: URL paths are case-sensitive.
            state = traversal.loadFileReference(iconRef_, icon.url.text(), L"MenuSensor", traversal.loadFlags, 0,
                                                static_cast<int32_t>(i), nullptr);
        } else if (icon.state == kIconLoading) {
            state = iconRef_.getLoadState();
        } else {
            continue;
        }
        switch (state) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            icon.state = kIconFailed;
            reportError(traversal.getReporter(), L"Can not load icon with url %s", icon.url.text());
            iconRef_.release();
            continue;
        case 1:
        case kIconLoaded:
        case 11:
            icon.state = kIconLoaded;
            icon.fileName = iconRef_.getTypeName();
            iconRef_.release();
            continue;
        default:
            // Queued or on its way: polled again at the next walk.
            icon.state = kIconLoading;
            ++traversal.pendingLoads;
            return;
        }
    }
    iconRef_.release();
}
