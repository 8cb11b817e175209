#include "nodes/texturing/GvMultiTexture.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "io/GReporter.h"
#include "nodes/texturing/GvBumpTransform.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "nodes/texturing/GvTextureTransformNode.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvMultiTexture, GvTexture)
GV_DEFINE_FIELD_TABLE(GvMultiTexture)

namespace {


using Stage = GTextureStageRecord;

// Consumes prefix from the front of text.
bool take(std::wstring_view& text, std::wstring_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

int32_t lookupOperation(std::wstring_view word)
{
    for (const GCodeName* entry = GRenderState::textureOperationTable(); entry->name != nullptr; ++entry) {
        if (word == entry->name)
            return entry->code;
    }
    return -1;
}

// The argument and modifier prefixes at one position: position 2 sets argument 2 and its first
// modifiers go to argument 1 (the second ones to argument 2); positions 1 and 0 take all to their own.
void parseArgumentPrefix(std::wstring_view& text, int32_t position, int32_t& arg0, int32_t& arg1, int32_t& arg2)
{
    static constexpr struct {
        std::wstring_view prefix;
        int32_t value;
    } kArguments[] = {{L"SPECULAR_", Stage::kArgSpecular}, {L"DIFFUSE_", Stage::kArgDiffuse},
                      {L"FACTOR_", Stage::kArgFactor},     {L"TEXTURE_", Stage::kArgTexture},
                      {L"CURRENT_", Stage::kArgCurrent},   {L"TEMP_", Stage::kArgTemp},
                      {L"CONSTANT_", Stage::kArgConstant}};
    int32_t& own = position == 2 ? arg2 : position == 1 ? arg1 : arg0;
    int32_t& first = position == 2 ? arg1 : own;
    for (const auto& argument : kArguments) {
        if (take(text, argument.prefix)) {
            own = argument.value;
            break;
        }
    }
    if (take(text, L"COMPLEMENT_"))
        first |= Stage::kComplement;
    if (take(text, L"ALPHAREPLICATE_"))
        first |= Stage::kAlphaReplicate;
    if (take(text, L"COMPLEMENT2_"))
        own |= Stage::kComplement;
    if (take(text, L"ALPHAREPLICATE2_"))
        own |= Stage::kAlphaReplicate;
}

void parseArguments(std::wstring_view& text, int32_t& arg0, int32_t& arg1, int32_t& arg2)
{
    for (int32_t position = 2; position >= 0; --position)
        parseArgumentPrefix(text, position, arg0, arg1, arg2);
}

void warnMode(GReporter* reporter, std::wstring_view text)
{
    const std::wstring word(text);
    reportWarning(reporter, L"Error parsing texture mode \"%s\"", word.c_str());
}

// The environment of a back end without combiners for a mode word.
int32_t fallbackEnvironment(std::wstring_view word)
{
    if (word == L"DECAL")
        return Stage::kEnvDecal;
    if (word == L"BLEND")
        return Stage::kEnvBlend;
    if (word == L"ADD")
        return Stage::kEnvAdd;
    return Stage::kEnvModulate;
}

}  // namespace

GvMultiTexture::GvMultiTexture()
{
    materialSpecular.setValue(true);
    color.setValue(1.0f, 1.0f, 1.0f);
    alpha.setValue(1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"materialColor", materialColor, GvFieldEntry::kExposedField);
    table.addField(L"materialAlpha", materialAlpha, GvFieldEntry::kExposedField);
    table.addField(L"materialSpecular", materialSpecular, GvFieldEntry::kExposedField);
    table.addField(L"transparent", transparent, GvFieldEntry::kExposedField);
    table.addField(L"nomipmap", nomipmap, GvFieldEntry::kExposedField);
    table.addField(L"mode", mode, GvFieldEntry::kExposedField);
    table.addField(L"source", source, GvFieldEntry::kExposedField);
    table.addField(L"function", function, GvFieldEntry::kExposedField);
    table.addField(L"type", type, GvFieldEntry::kExposedField);
    table.addField(L"texture", texture, GvFieldEntry::kExposedField);
    table.addField(L"textureTransform", textureTransform, GvFieldEntry::kExposedField);
    table.addField(L"bumpTransform", bumpTransform, GvFieldEntry::kExposedField);
    table.addField(L"textureOp", textureOp, GvFieldEntry::kExposedField);
    table.addField(L"color", color, GvFieldEntry::kExposedField);
    table.addField(L"alpha", alpha, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

void GvMultiTexture::parseStageMode(GTextureStageRecord& record, const wchar_t* modeWord, const wchar_t* sourceWord,
                                    const wchar_t* functionWord, bool textureEntry, GReporter* reporter)
{
    record.setDefaults();
    if (!textureEntry) {
        record.colorArg1 = Stage::kArgFactor;
        record.alphaArg1 = Stage::kArgFactor;
    }
    std::wstring_view rest(modeWord != nullptr ? modeWord : L"MODULATE");
    record.colorArg2 = Stage::kArgCurrent;
    parseArguments(rest, record.colorArg0, record.colorArg1, record.colorArg2);
    if (const int32_t code = lookupOperation(rest); code >= 1) {
        record.modeCode = code;
        record.colorOp = code;
        if (record.colorOp > Stage::kOpLastTwoArgument || record.alphaOp > Stage::kOpLastTwoArgument)
            record.flags |= Stage::kThreeArguments;
    } else if (const size_t comma = rest.find(L','); comma == std::wstring_view::npos) {
        warnMode(reporter, rest);
    } else {
        if (const int32_t colorCode = lookupOperation(rest.substr(0, comma)); colorCode >= 1)
            record.colorOp = colorCode;
        record.alphaArg2 = Stage::kArgCurrent;
        std::wstring_view alphaPart = rest.substr(comma + 1);
        parseArguments(alphaPart, record.alphaArg0, record.alphaArg1, record.alphaArg2);
        const int32_t alphaCode = lookupOperation(alphaPart);
        if (alphaCode < 1) {
            warnMode(reporter, rest);
        } else {
            record.alphaOp = alphaCode;
            if (alphaCode > Stage::kOpLastTwoArgument)
                record.flags |= Stage::kThreeArguments;
        }
    }
    if (sourceWord != nullptr) {
        const std::wstring_view word(sourceWord);
        if (word == L"SPECULAR")
            record.colorArg2 = Stage::kArgSpecular;
        else if (word.starts_with(L"DIFFUSE"))
            record.colorArg2 = Stage::kArgDiffuse;
        else if (word == L"FACTOR")
            record.colorArg2 = Stage::kArgFactor;
        else if (word == L"TEXTURE")
            record.colorArg2 = Stage::kArgTexture;
        else if (word == L"CURRENT" || word.empty())
            record.colorArg2 = Stage::kArgCurrent;
        record.alphaArg2 = record.colorArg2;
    }
    if (functionWord != nullptr) {
        std::wstring_view word(functionWord);
        if (take(word, L"COMPLEMENT")) {
            record.colorArg1 |= Stage::kComplement;
            if (word.starts_with(L"ALPHAREPLICATE"))
                record.colorArg1 |= Stage::kAlphaReplicate;
        } else if (word.starts_with(L"ALPHAREPLICATE")) {
            record.colorArg1 |= Stage::kAlphaReplicate;
        }
    }
}

GvTexture* GvMultiTexture::unitTexture(int32_t i) const
{
    GvNode* entry = i < texture.getCount() ? texture.get1Value(i) : nullptr;
    GvNode* node = entry != nullptr ? entry->getEffectiveNode(false) : nullptr;
    // A multi-texture has no single unit to go on: as an entry it counts as no texture.
    if (rtCast<GvMultiTexture>(node) != nullptr)
        return nullptr;
    return rtCast<GvTexture>(node);
}

int32_t GvMultiTexture::load(GTraversal& traversal)
{
    GRenderState* state = renderStateOf(traversal);
    int32_t result = 0;
    if (state != nullptr) {
        const int32_t units = std::min(texture.getCount(), state->textureUnitCount());
        for (int32_t i = 0; i < units; ++i) {
            GvTexture* entry = unitTexture(i);
            if (entry == nullptr)
                continue;
            state->setTextureUnit(i);
            if (!entry->isApplied())
                result |= std::max(entry->load(traversal), 0);
        }
        state->setTextureUnit(0);
    }
    textureFlags |= kApplied;
    textureFlags = transparent.getValue() ? textureFlags | kAlphaBlends : textureFlags & ~kAlphaBlends;
    return result;
}

int32_t GvMultiTexture::apply(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    GRenderState* state = render != nullptr ? render->renderState : nullptr;
    if (state == nullptr || applying_)
        return 0;
    if (transparent.getValue() && render->transparencyPass > 0) {
        textureFlags |= kAlphaBlends;
        return kResultAlphaBlends;
    }
    applying_ = true;
    loadedNow_ = false;
    // Composite textures among the units render their scenes first (each at most once per frame).
    if (compositeUpdate_ != 0) {
        compositeUpdate_ = 0;
        for (int32_t i = 0; i < texture.getCount(); ++i) {
            GvNode* entry = texture.get1Value(i);
            if (auto* composite = rtCast<GvCompositeTexture3D>(entry != nullptr ? entry->getEffectiveNode(false) : nullptr)) {
                composite->renderSubScene(*render);
                compositeUpdate_ = 1;
            }
        }
    }

    state->resetSamplerUnits();
    const bool severalUnits = state->textureUnitCount() > 1;
    const int32_t units = std::min(texture.getCount(), state->textureUnitCount());
    int32_t result = severalUnits ? applyUnits(*render, *state, units) : applySingleTexture(*render, *state);
    // An override that asks for the stage records gets them in place of the render state.
    const GTextureOverrideRecord& override = render->textureOverride;
    if (override.stageRequest != 0 && override.object != nullptr) {
        std::vector<GTextureStageRecord*> collected;
        if (severalUnits) {
            for (GTextureStageRecord& stage : stages_)
                collected.push_back(&stage);
        }
        override.object->setStages(override.stageRequest, collected.data(), static_cast<int32_t>(collected.size()));
    }

    if (materialColor.getValue())
        result |= kResultMaterialColor;
    if (materialAlpha.getValue())
        result |= kResultMaterialAlpha;
    if (!materialSpecular.getValue())
        result |= kResultNoSpecular;
    if (transparent.getValue())
        result |= kResultAlphaBlends;
    if (loadedNow_)
        result |= kResultLoadedNow;
    applying_ = false;
    return result | kResultApplied;
}

int32_t GvMultiTexture::applyUnits(GglRenderTraversal& traversal, GRenderState& state, int32_t units)
{
    const Point3<float>& factor = color.getValue();
    state.setTextureFactor(factor, alpha.getValue());
    if (modesChanged_)
        stages_.resize(static_cast<size_t>(units));
    GReporter* reporter = traversal.getReporter();
    for (int32_t i = 0; i < units; ++i) {
        GvTexture* entry = unitTexture(i);
        state.setTextureUnit(i);
        if (stages_.size() < static_cast<size_t>(i) + 1)
            stages_.resize(static_cast<size_t>(i) + 1);
        GTextureStageRecord& stage = stages_[static_cast<size_t>(i)];
        const wchar_t* modeWord = i < mode.getCount() ? mode[i].text() : nullptr;
        if (modesChanged_) {
            parseStageMode(stage, modeWord, i < source.getCount() ? source[i].text() : nullptr,
                           i < function.getCount() ? function[i].text() : nullptr, entry != nullptr, reporter);
        }

        int32_t applied = 0;
        if (entry != nullptr) {
            if (!entry->isApplied() && entry->load(traversal) > 0)
                loadedNow_ = true;
            applied = entry->apply(traversal);
            if ((applied & kResultApplied) == 0 && state.unitTexturing[i])
                state.setTexturing(false);
        }

        if (modeWord != nullptr) {
            if (stage.isBumpOp()) {
                GvNode* bumpEntry = i < bumpTransform.getCount() ? bumpTransform.get1Value(i) : nullptr;
                auto* bump = rtCast<GvBumpTransform>(bumpEntry != nullptr ? bumpEntry->getEffectiveNode(false) : nullptr);
                if (bump != nullptr)
                    stage.setBump(bump->s.getValue().x, bump->s.getValue().y, bump->t.getValue().x,
                                  bump->t.getValue().y, bump->l.getValue().x, bump->l.getValue().y);
                else
                    stage.setDefaultBump();
            }
            if (traversal.textureOverride.stageRequest == 0)
                state.setTextureStageMode(fallbackEnvironment(modeWord), stage);
        } else if (traversal.textureOverride.stageRequest == 0) {
            state.setTextureStageMode(GTextureStageRecord::kEnvNone, stage);
        }

        // The unit's texture transform.
        GvNode* transformEntry = i < textureTransform.getCount() ? textureTransform.get1Value(i) : nullptr;
        auto* transform =
            rtCast<GvTextureTransformNode>(transformEntry != nullptr ? transformEntry->getEffectiveNode(false) : nullptr);
        GvNode* current = nullptr;
        if (transform != nullptr && (applied & kResultOwnMatrix) != 0) {
            transform->applyCombined(traversal, traversal.textureNodeMatrix);
            current = GTraversal::reapplyMarker();
        } else if (transform != nullptr) {
            transform->apply(traversal);
            current = transform;
        } else if ((applied & kResultOwnMatrix) != 0) {
            state.loadTextureMatrix(traversal.textureNodeMatrix);
            current = GTraversal::reapplyMarker();
        } else {
            state.resetTextureMatrix();
        }
        if (i == 0)
            traversal.currentTextureTransform = current;
    }
    state.setTextureUnitsInUse(std::max(units, 1));
    if (modesChanged_)
        stages_.resize(static_cast<size_t>(units));
    state.setTextureUnit(0);
    modesChanged_ = false;
    return kResultTakesUnits;
}

int32_t GvMultiTexture::applySingleTexture(GglRenderTraversal& traversal, GRenderState& state)
{
    GvTexture* entry = unitTexture(0);
    if (entry == nullptr)
        return 0;
    if (!entry->isApplied() && entry->load(traversal) > 0)
        loadedNow_ = true;
    const int32_t applied = entry->apply(traversal);
    const std::wstring_view word = mode.getCount() > 0 ? std::wstring_view(mode[0].text()) : std::wstring_view();
    int32_t environment = GTextureStageRecord::kEnvModulate;
    if (word == L"decal")
        environment = GTextureStageRecord::kEnvDecal;
    else if (word == L"blend")
        environment = GTextureStageRecord::kEnvBlend;
    else if (word == L"add")
        environment = GTextureStageRecord::kEnvAdd;
    // No record: the fallback environment alone.
    state.setTextureStageMode(environment == GTextureStageRecord::kEnvModulate ? GTextureStageRecord::kEnvNone
                                                                               : environment,
                              GTextureStageRecord());
    return applied;
}

int32_t GvMultiTexture::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render == nullptr || render->applyTextures || applying_)
        return 0;
    applying_ = true;
    int32_t result = 0;
    for (int32_t i = 0; i < texture.getCount(); ++i) {
        if (GvNode* entry = texture.get1Value(i))
            result = entry->traverse(traversal);
    }
    applying_ = false;
    return isApplied() ? result : load(traversal);
}

int32_t GvMultiTexture::doGeneric(GTraversal& traversal)
{
    if (applying_)
        return 0;
    applying_ = true;
    int32_t result = 0;
    for (GvMFNode* list : {&textureTransform, &texture, &bumpTransform}) {
        for (int32_t i = 0; i < list->getCount(); ++i) {
            if (GvNode* entry = list->get1Value(i))
                result = entry->traverse(traversal);
        }
        if (list == &texture)
            result = 0;
    }
    applying_ = false;
    return result;
}

int32_t GvMultiTexture::doPath(GTraversal& traversal)
{
    if (applying_)
        return 0;
    applying_ = true;
    GPathLinkScope scope(traversal, this);
    int32_t result = 0;
    for (GvMFNode* list : {&textureTransform, &texture, &bumpTransform}) {
        for (int32_t i = 0; i < list->getCount() && traversal.stop == 0; ++i) {
            GvNode* entry = list->get1Value(i);
            if (entry == nullptr)
                continue;
            scope.link.field = list;
            scope.link.index = i;
            result = entry->traverse(traversal);
        }
    }
    applying_ = false;
    return result;
}

bool GvMultiTexture::addChild(GvNode* child)
{
    if (child == nullptr || child == this)
        return false;
    GvMFNode* list = nullptr;
    if (rtCast<GvTexture>(child) != nullptr)
        list = &texture;
    else if (rtCast<GvTextureTransformNode>(child) != nullptr)
        list = &textureTransform;
    else if (rtCast<GvBumpTransform>(child) != nullptr)
        list = &bumpTransform;
    if (list == nullptr)
        return GvTexture::addChild(child);
    list->append(child);
    list->touch();
    return true;
}

int32_t GvMultiTexture::fieldChanged(GvField* field)
{
    setRedraw();
    if (field == &texture)
        textureFlags &= ~kApplied;
    textureFlags = transparent.getValue() ? textureFlags | kAlphaBlends : textureFlags & ~kAlphaBlends;
    if (field == &mode || field == &texture)
        modesChanged_ = true;
    return setChanged();
}

int32_t GvMultiTexture::addTextureForRole(const wchar_t* role, GvNode* textureNode)
{
    type.appendWithoutTouch(GString(role != nullptr ? role : L""));
    type.touch();
    texture.append(textureNode);
    texture.touch();
    return 0;
}
