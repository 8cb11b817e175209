#include "nodes/networking/GvLoadSensor.h"

#include <memory>

#include "nodes/grouping/GvInline.h"
#include "nodes/shaders/GvShaderNode.h"
#include "nodes/sound/GvAudioClip.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "vrml/GTraversal.h"
#include "vrml/PointerHashMap.h"

RT_DEFINE_TYPE(GvLoadSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvLoadSensor)

namespace {

// The load state of a watched node, in the file states' numbering; -1 for a node without loads, which
// counts as loaded. The nodes' own states are read rather than their file references': a reference is let
// go once its content is made, and data URLs never open one.
int32_t loadStateOf(GvNode& watched)
{
    GvNode* node = watched.getEffectiveNode(true);
    if (node == nullptr)
        return -1;
    if (auto* texture = rtCast<GvImageTexture>(node))
        return texture->loadState();
    if (auto* movie = rtCast<GvMovieTexture>(node))
        return movie->loadState();
    if (auto* scene = rtCast<GvInline>(node))
        return scene->inlineLoadState();
    if (auto* shader = rtCast<GvShaderNode>(node))
        return shader->loadState();
    if (auto* clip = rtCast<GvAudioClip>(node))
        return clip->loadState();
    return -1;
}

}  // namespace

GvLoadSensor::GvLoadSensor()
{
    timeOut.setValue(-1.0);
    timeOut.setDefault(true);
    loadTime.setValue(-1.0);
    loadTime.setDefault(true);
    for (GvField* output : {static_cast<GvField*>(&isActive), static_cast<GvField*>(&isLoaded),
                            static_cast<GvField*>(&loadTime), static_cast<GvField*>(&progress)})
        markOutput(*output);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, kExposed);
    addMetadataField(table, metadata);
    table.addField(L"timeOut", timeOut, kExposed);
    table.addField(L"watchList", watchList, kExposed);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"isLoaded", isLoaded, kOut);
    table.addField(L"loadTime", loadTime, kOut);
    table.addField(L"progress", progress, kOut);
}

int32_t GvLoadSensor::watchStatus(float& fraction) const
{
    int32_t watched = 0;
    int32_t loaded = 0;
    int32_t status = kStatusNone;
    for (int32_t i = 0; i < watchList.getCount(); ++i) {
        GvNode* node = watchList.get1Value(i);
        if (node == nullptr)
            continue;
        ++watched;
        const int32_t state = loadStateOf(*node);
        if (state < 0 || state == 1 || state == 11)
            ++loaded;
        else if (state >= 2 && state <= 6)
            status = kStatusFailed;
        else if ((state == 0 || state == 7 || state == 8 || state == 10) && status == kStatusNone)
            status = kStatusLoading;
    }
    if (loaded == watched) {
        fraction = 1.0f;
        return kStatusLoaded;
    }
    fraction = float(loaded) / float(watched);
    return status;
}

void GvLoadSensor::evaluate()
{
    float fraction = 0.0f;
    const int32_t status = watchStatus(fraction);
    if (status == kStatusFailed) {
        progress.setValue(fraction);
        setActive(false);
        if (isLoaded.getValue())
            isLoaded.setValue(false);
    } else if (status != kStatusLoaded) {
        setActive(true);
        progress.setValue(fraction);
    } else if (lastStatus_ != kStatusLoaded) {
        progress.setValue(fraction);
        isLoaded.setValue(true);
        // Sent even when it was FALSE: listeners learn that the load ended.
        if (isActive.getValue())
            setActive(false);
        else
            isActive.touch();
        loadTime.setValue(getTime());
    }
    lastStatus_ = status;
}

int32_t GvLoadSensor::doEvents(GTraversal& traversal)
{
    if (!enabled.getValue())
        return 0;
    // Each sensor passes its list once per walk and never deeper than the level limit, so a watched group
    // that holds the sensor, or sensors watching each other's groups, end.
    std::unique_ptr<PointerHashMap> ownMap;
    if (traversal.visitedMap == nullptr) {
        ownMap = std::make_unique<PointerHashMap>();
        traversal.visitedMap = ownMap.get();
    }
    if (!traversal.visitedMap->contains(this) && traversal.depth < traversal.maxDepth) {
        traversal.visitedMap->set(this, this);
        ++traversal.depth;
        for (int32_t i = 0; i < watchList.getCount(); ++i) {
            if (GvNode* node = watchList.get1Value(i))
                node->traverse(traversal);
        }
        traversal.popAttributes();
    }
    if (ownMap)
        traversal.visitedMap = nullptr;
    evaluate();
    return 1;
}

int32_t GvLoadSensor::doRender(GTraversal&)
{
    if (!enabled.getValue())
        return 0;
    evaluate();
    return 1;
}

int32_t GvLoadSensor::doSceneInfo(GTraversal& traversal)
{
    GvSensor::doSceneInfo(traversal);
    return 1;
}

int32_t GvLoadSensor::doGeneric(GTraversal&)
{
    return 1;
}

int32_t GvLoadSensor::fieldChanged(GvField* field)
{
    if (field == &watchList || field == &enabled) {
        lastStatus_ = kStatusNone;
        progress.setValue(0.0f);
    }
    return 0;
}
