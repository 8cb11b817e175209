#include "nodes/texturing/GvStereoTexture.h"

#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvStereoTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvStereoTexture)

namespace {

struct StereoLayoutWord {
    const wchar_t* word;
    int32_t code;
};

constexpr StereoLayoutWord kStereoLayoutWords[] = {
    {L"MONO", GvStereoTexture::kMono},
    {L"LEFT-RIGHT", GvStereoTexture::kLeftRight},
    {L"DualStream", GvStereoTexture::kLeftRight},
    {L"RIGHT-LEFT", GvStereoTexture::kRightLeft},
    {L"SPLIT-HORIZONTAL", GvStereoTexture::kSplitHorizontal},
    {L"SideBySideLF", GvStereoTexture::kSplitHorizontal},
    {L"SPLIT-HORIZONTAL-FLIP", GvStereoTexture::kSplitHorizontalFlip},
    {L"SideBySideRF", GvStereoTexture::kSplitHorizontalFlip},
    {L"SPLIT-VERTICAL", GvStereoTexture::kSplitVertical},
    {L"ABOVE-BELOW", GvStereoTexture::kSplitVertical},
    {L"OverUnderLT", GvStereoTexture::kSplitVertical},
    {L"SPLIT-VERTICAL-FLIP", GvStereoTexture::kSplitVerticalFlip},
    {L"OverUnderRT", GvStereoTexture::kSplitVerticalFlip},
    {L"TILED-5", GvStereoTexture::kTiled5},
    {L"TILED-8", GvStereoTexture::kTiled8},
    {L"TILED-3x3", GvStereoTexture::kTiled3x3},
    {L"TILED-9", GvStereoTexture::kTiled3x3},
    {L"N-VIEWS", GvStereoTexture::kViews},
    {L"MultiStream", GvStereoTexture::kViews},
    {L"MULTISTREAM", GvStereoTexture::kMultiStream},
    {L"RED-CYAN", GvStereoTexture::kRedCyan},
    {L"RED-GREEN", GvStereoTexture::kRedGreen},
    {L"RED-BLUE", GvStereoTexture::kRedBlue},
    {L"INTERLACED", GvStereoTexture::kInterlaced},
};

// The signed remainder by 2: -1, 0 or 1.
int32_t parity(int32_t value)
{
    return value % 2;
}

// value modulo count, value taken as an unsigned 32-bit number.
int32_t unsignedModulo(int32_t value, int32_t count)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) % static_cast<uint32_t>(count));
}

// The traversal's view and view count: 0 of 1 outside a stereo rendering.
void viewOf(GTraversal& traversal, int32_t& view, int32_t& views)
{
    view = 0;
    views = 1;
    if (const auto* render = rtCast<GGvglRenderTraversal>(&traversal)) {
        view = render->stereoPass;
        views = render->stereoPassCount > 0 ? render->stereoPassCount : 1;
    }
}

}  // namespace

GvStereoTexture::GvStereoTexture()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"type", type, GvFieldEntry::kExposedField);
    table.addField(L"viewMap", viewMap, GvFieldEntry::kExposedField);
    table.addField(L"texture", texture, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

int32_t GvStereoTexture::layoutCode(const GString& word)
{
    for (const StereoLayoutWord& entry : kStereoLayoutWords) {
        if (word.equals(GString(entry.word)))
            return entry.code;
    }
    return kLeftRight;
}

GvTexture* GvStereoTexture::entryTexture(int32_t i) const
{
    GvNode* entry = texture.get1Value(i);
    return entry != nullptr ? rtCast<GvTexture>(entry->getEffectiveNode(false)) : nullptr;
}

bool GvStereoTexture::chooseEntry(int32_t view, int32_t views, int32_t count, int32_t& entry,
                                  int32_t& viewValue) const
{
    if (count <= 0)
        return false;
    const bool mapped = viewMap.getCount() >= views && view >= 0 && view < viewMap.getCount();
    viewValue = view;
    switch (layout_) {
    case kLeftRight: {
        const int32_t chosen = mapped ? unsignedModulo(viewMap[view], count) : view;
        entry = parity(chosen);
        viewValue = chosen % 2;
        break;
    }
    case kRightLeft:
        entry = 1 - parity(view);
        viewValue = parity(view);
        break;
    case kViews: entry = mapped ? unsignedModulo(viewMap[view], count) : count - 1 - unsignedModulo(view, count); break;
    default:
        entry = 0;
        viewValue = mapped ? viewMap[view] : view;
        break;
    }
    return true;
}

bool GvStereoTexture::viewMatrix(int32_t view, int32_t views, int32_t viewValue, Matrix& matrix) const
{
    return layoutMatrix(layout_, viewMap.getCount() >= views, view, views, viewValue, matrix);
}

bool GvStereoTexture::layoutMatrix(int32_t layout, bool mapped, int32_t view, int32_t views, int32_t viewValue,
                                   Matrix& matrix)
{
    float sx = 1.0f;
    float sy = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
    switch (layout) {
    case kSplitHorizontal:
        sx = 0.5f;
        tx = views == 5 && !mapped ? 0.5f * static_cast<float>(1 - parity(view)) : 0.5f * static_cast<float>(parity(viewValue));
        break;
    case kSplitHorizontalFlip:
        sx = 0.5f;
        tx = 0.5f * static_cast<float>(1 - parity(viewValue));
        break;
    case kSplitVertical:
        sy = 0.5f;
        ty = 0.5f * static_cast<float>(parity(viewValue));
        break;
    case kSplitVerticalFlip:
        sy = 0.5f;
        ty = 0.5f * static_cast<float>(1 - parity(viewValue));
        break;
    case kTiled3x3: {
        static constexpr int32_t kFiveViewTiles[] = {8, 6, 4, 2, 0};
        constexpr float kThird = 0.33333334f;
        int32_t c = viewValue;
        if (views == 5 && !mapped)
            c = kFiveViewTiles[(c % 5 + 5) % 5];
        int32_t column = 0;
        int32_t row = 0;
        if (views == 1) {
            column = row = 1;
        } else if (views == 2) {
            column = row = view == 0 ? 0 : 2;
        } else {
            column = c % 3;
            row = 2 - c / 3;
        }
        sx = sy = kThird;
        tx = static_cast<float>(column) * kThird;
        ty = static_cast<float>(row) * kThird;
        break;
    }
    default: return false;
    }
    matrix.setIdentity();
    matrix.m[0][0] = sx;
    matrix.m[1][1] = sy;
    matrix.m[3][0] = tx;
    matrix.m[3][1] = ty;
    matrix.kind = Matrix::kTranslation | Matrix::kScale;
    return true;
}

int32_t GvStereoTexture::load(GTraversal& traversal)
{
    layout_ = layoutCode(type.getValue());
    int32_t result = 0;
    for (int32_t i = 0; i < texture.getCount(); ++i) {
        GvTexture* entry = entryTexture(i);
        if (entry != nullptr && !entry->isApplied())
            result |= entry->load(traversal);
    }
    textureFlags |= kApplied;
    return result;
}

int32_t GvStereoTexture::apply(GTraversal& traversal)
{
    int32_t view = 0;
    int32_t views = 1;
    viewOf(traversal, view, views);
    int32_t index = 0;
    int32_t viewValue = 0;
    if (!chooseEntry(view, views, texture.getCount(), index, viewValue))
        return 0;
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(texture.getCount()))
        return 0;
    GvTexture* entry = entryTexture(index);
    if (entry == nullptr)
        return 0;
    const int32_t result = entry->apply(traversal);
    Matrix matrix;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || !viewMatrix(view, views, viewValue, matrix))
        return result;
    if ((result & kResultOwnMatrix) != 0)
        render->textureNodeMatrix.postMultiply(matrix);
    else
        render->textureNodeMatrix = matrix;
    return result | kResultOwnMatrix;
}

GvTexture* GvStereoTexture::resolve(GTraversal& traversal)
{
    int32_t view = 0;
    int32_t views = 1;
    viewOf(traversal, view, views);
    int32_t index = 0;
    switch (layout_) {
    case kLeftRight: index = views == 5 ? 1 : parity(view); break;
    case kRightLeft: index = views == 5 ? 1 : 1 - parity(view); break;
    case kViews: index = view; break;
    default: break;
    }
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(texture.getCount()))
        return nullptr;
    return entryTexture(index);
}

bool GvStereoTexture::addChild(GvNode* child)
{
    if (rtCast<GvTexture>(child) == nullptr)
        return GvTexture::addChild(child);
    texture.addUnique(child);
    texture.setDefault(false);
    texture.touch();
    return true;
}

int32_t GvStereoTexture::fieldChanged(GvField* field)
{
    setRedraw();
    if (field == &texture)
        textureFlags &= ~kApplied;
    return setChanged();
}

int32_t GvStereoTexture::doGeneric(GTraversal& traversal)
{
    int32_t result = 0;
    for (int32_t i = 0; i < texture.getCount(); ++i) {
        if (GvNode* entry = texture.get1Value(i))
            result = entry->traverse(traversal);
    }
    return result;
}

int32_t GvStereoTexture::doPath(GTraversal& traversal)
{
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    link.field = &texture;
    traversal.pathTop = &link;
    int32_t result = 0;
    for (int32_t i = 0; i < texture.getCount() && traversal.stop == 0; ++i) {
        link.index = i;
        if (GvNode* entry = texture.get1Value(i))
            result = entry->traverse(traversal);
    }
    traversal.pathTop = link.parent;
    return result;
}

int32_t GvStereoTexture::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render != nullptr && render->applyTextures)
        return 0;
    int32_t result = 0;
    for (int32_t i = 0; i < texture.getCount(); ++i) {
        if (GvNode* entry = texture.get1Value(i))
            result = entry->doRender(traversal);
    }
    return isApplied() ? result : load(traversal);
}
