#include "nodes/sound/GvSound2.h"

#include <cmath>
#include <cwctype>
#include <limits>
#include <vector>

#include "base/Matrix.h"
#include "media/sound/GDSSoundEmitter.h"
#include "nodes/sound/GvSoundFx.h"
#include "traversal/GGeometryTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvSound2, GvSound)
GV_DEFINE_FIELD_TABLE(GvSound2)

namespace {

bool sameIgnoringCase(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::towupper(static_cast<wint_t>(*a)) != std::towupper(static_cast<wint_t>(*b)))
            return false;
    }
    return *a == *b;
}

}  // namespace

GvSound2::GvSound2()
{
    constexpr float kFullTurn = 6.2831855f;
    updateVelocity.setValue(true);
    insideConeAngle.setValue(kFullTurn);
    outsideConeAngle.setValue(kFullTurn);
    muteAtMaxDistance.setValue(true);
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 19, 18, 18, 8);
    addSoundFields(table);
    table.addFieldWithCodes(L"updateVelocity", updateVelocity, kExposed, 0, 10, 9, 9, none);
    table.addFieldWithCodes(L"velocity", velocity, kExposed, 0, 11, 10, 10, none);
    table.addFieldWithCodes(L"insideConeAngle", insideConeAngle, kExposed, 0, 12, 11, 11, 6, 11, 0, 7, -1, 0.0f,
                            kFloatMax);
    table.addFieldWithCodes(L"outsideConeAngle", outsideConeAngle, kExposed, 0, 13, 12, 12, 7, 11, 0, 7, -1, 0.0f,
                            kFloatMax);
    table.addFieldWithCodes(L"outsideVolume", outsideVolume, kExposed, 0, 14, 13, 13, none);
    table.addFieldWithCodes(L"parameter", parameter, kExposed, 0, 15, 14, 14, none, 1);
    table.addFieldWithCodes(L"muteAtMaxDistance", muteAtMaxDistance, kExposed, 0, 16, 15, 15, none);
    table.addFieldWithCodes(L"distanceModel", distanceModel, kExposed, 0, 17, 16, 16, none);
    table.addFieldWithCodes(L"soundFx", soundFx, kExposed, 0, 18, 17, 17, none, 1);
    table.completeCoding();
}

// The effect nodes give their effects back while this class's release still runs.
GvSound2::~GvSound2() { releaseEmitter(); }

void GvSound2::sendRange(GDSSoundEmitter& emitter, float scale)
{
    GvSound::sendRange(emitter, scale);
    emitter.setConeAngles(insideConeAngle.getValue(), outsideConeAngle.getValue());
    emitter.setConeOutsideVolume(outsideVolume.getValue());
}

int32_t GvSound2::distanceModelMode() const
{
    return GDSSoundEmitter::modeOfDistanceModel(distanceModel.getValue().text());
}

HRESULT GvSound2::installEffects(GDSSoundEmitter& emitter)
{
    std::vector<GvSoundFx*> nodes;
    for (int32_t i = 0; i < soundFx.getCount(); ++i) {
        if (auto* effect = rtCast<GvSoundFx>(soundFx.get1Value(i)))
            nodes.push_back(effect);
    }
    if (nodes.empty())
        return S_FALSE;
    std::vector<DSEFFECTDESC> descriptions(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        descriptions[i].guidDSFXClass = nodes[i]->effectClassId();
    HRESULT hr = emitter.setEffects(static_cast<uint32_t>(nodes.size()), descriptions.data(), nullptr);
    if (FAILED(hr))
        return hr;
    // Effects of one class are found by their index among that class.
    std::vector<uint32_t> seen(nodes.size(), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        uint32_t index = 0;
        for (size_t j = 0; j < i; ++j)
            index += nodes[j]->effectClassId() == nodes[i]->effectClassId() ? 1 : 0;
        void* object = nullptr;
        hr = emitter.getEffectObject(nodes[i]->effectClassId(), index, nodes[i]->effectInterfaceId(), &object);
        if (FAILED(hr))
            return hr;
        nodes[i]->setEffect(static_cast<IUnknown*>(object));
        static_cast<IUnknown*>(object)->Release();
        nodes[i]->applyParameters();
    }
    return S_OK;
}

void GvSound2::updateEffects()
{
    for (int32_t i = 0; i < soundFx.getCount(); ++i) {
        if (auto* effect = rtCast<GvSoundFx>(soundFx.get1Value(i)))
            effect->applyIfChanged();
    }
}

void GvSound2::releaseEmitter()
{
    for (int32_t i = 0; i < soundFx.getCount(); ++i) {
        if (auto* effect = rtCast<GvSoundFx>(soundFx.get1Value(i)))
            effect->setEffect(nullptr);
    }
    havePlace_ = false;
    GvSound::releaseEmitter();
}

uint32_t GvSound2::emitterFlags() const
{
    uint32_t flags = soundFx.getCount() > 0 ? DSBCAPS_CTRLFX : 0;
    for (int32_t i = 0; i < parameter.getCount(); ++i) {
        const wchar_t* entry = parameter[i].text();
        if (sameIgnoringCase(entry, L"globalFocus"))
            flags |= DSBCAPS_GLOBALFOCUS;
        else if (sameIgnoringCase(entry, L"stickyFocus"))
            flags |= DSBCAPS_STICKYFOCUS;
        else if (sameIgnoringCase(entry, L"pitch"))
            flags |= DSBCAPS_CTRLFREQUENCY;
    }
    return flags;
}

void GvSound2::emitterOpened(GDSSoundEmitter& emitter)
{
    installEffects(emitter);
    emitter.mode = distanceModelMode();
}

void GvSound2::updateSpatial(GTraversal& traversal, GvAudioClip& clip)
{
    GvSound::updateSpatial(traversal, clip);
    if (emitter_ != nullptr) {
        const Point3<float> place{emitter_->position.x, emitter_->position.y, emitter_->position.z};
        const Point3<float> moving = emitterVelocity(traversal, place);
        emitter_->setVelocity(moving.x, moving.y, moving.z);
    }
    updateEffects();
}

Point3<float> GvSound2::emitterVelocity(GTraversal& traversal, const Point3<float>& place)
{
    Point3<float> given = velocity.getValue();
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal)) {
        if (const Matrix* matrix = geometry->getMatrix()) {
            Point3<float> turned;
            matrix->transformVector(given, turned);
            given = turned;
        }
    }
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    if (updateVelocity.getValue() == 0 || browser == nullptr) {
        havePlace_ = false;
        return given;
    }
    const double now = browser->getTime();
    if (!havePlace_ || !(now >= lastTime_)) {
        // No earlier position, or the clock went back: start over from here.
        lastVelocity_ = given;
    } else if (now > lastTime_) {
        const auto elapsed = static_cast<float>(now - lastTime_);
        const Point3<float> derived = (place - lastPlace_) * (1.0f / elapsed);
        lastVelocity_ = std::isfinite(derived.x) && std::isfinite(derived.y) && std::isfinite(derived.z) ? derived
                                                                                                       : given;
    }
    // Within one browser time the velocity found for it stays.
    if (!havePlace_ || now != lastTime_) {
        lastPlace_ = place;
        lastTime_ = now;
        havePlace_ = true;
    }
    return lastVelocity_;
}
