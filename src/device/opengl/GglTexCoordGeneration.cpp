#include "device/opengl/GglTexCoordGeneration.h"

#include <algorithm>

#include "traversal/GRenderState.h"

namespace ggl {

namespace {

using RS = GRenderState;
constexpr uint32_t kAllCoords = RS::kTexGenS | RS::kTexGenT | RS::kTexGenR | RS::kTexGenQ;

}  // namespace

int32_t generateTexCoords(GRenderState& state, int32_t unit, std::wstring_view word, const float* params,
                          int32_t count, bool extended)
{
    auto on = [&](uint32_t mask, int32_t genMode, const float* planes) {
        state.setTexGen(unit, mask, genMode, planes);
        if ((kAllCoords & ~mask) != 0)
            state.setTexGen(unit, kAllCoords & ~mask, RS::kTexGenOff, nullptr);
    };
    if (word == L"GLSPHERE") {
        on(RS::kTexGenS | RS::kTexGenT, RS::kTexGenSphereMap, nullptr);
        return 3;
    }
    if (word == L"COORD-EYE" || word == L"CAMERASPACEPOSITION") {
        static constexpr float kPlanes[] = {1, 0, 0, 0, 0, 1, 0, 0};
        on(RS::kTexGenS | RS::kTexGenT, RS::kTexGenEyeLinear, kPlanes);
        return 3;
    }
    if (word == L"CAMERASPACEPOSITION3") {
        static constexpr float kPlanes[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        on(RS::kTexGenS | RS::kTexGenT | RS::kTexGenR, RS::kTexGenEyeLinear, kPlanes);
        return 3;
    }
    if (word == L"CAMERASPACEPOSITION4") {
        static constexpr float kPlanes[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        on(kAllCoords, RS::kTexGenEyeLinear, kPlanes);
        return 3;
    }
    if (extended && (word == L"CAMERASPACENORMAL" || word == L"CAMERASPACEREFLECTIONVECTOR")) {
        on(RS::kTexGenS | RS::kTexGenT | RS::kTexGenR,
           word == L"CAMERASPACENORMAL" ? RS::kTexGenNormalMap : RS::kTexGenReflectionMap, nullptr);
        return 3;
    }
    if (word == L"OBJECTSPACEPOSITION" || word == L"OBJECTSPACEPOSITION3") {
        static constexpr float kPlanes[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        on(word.back() == L'3' ? RS::kTexGenS | RS::kTexGenT | RS::kTexGenR : RS::kTexGenS | RS::kTexGenT,
           RS::kTexGenObjectLinear, kPlanes);
        return 5;
    }
    if (word == L"OBJECTPLANE" || word == L"EYEPLANE") {
        // S from values 0-3, T from 4-7, R from 8-11, Q from 12-15, each only when all four are there.
        const int32_t coords = std::min(count / 4, 4);
        if (coords > 0) {
            const uint32_t mask = (1u << coords) - 1;
            state.setTexGen(unit, mask, word == L"EYEPLANE" ? RS::kTexGenEyeLinear : RS::kTexGenObjectLinear,
                            params);
        }
        return 5;
    }
    const bool reflection = word == L"REFLECTION" || (!extended && word == L"CAMERASPACEREFLECTIONVECTOR");
    const bool normal = word == L"NORMAL" || (!extended && word == L"CAMERASPACENORMAL");
    if (reflection || normal) {
        if (!state.canGenerateReflectionMaps())
            return 0;
        on(RS::kTexGenS | RS::kTexGenT | RS::kTexGenR, reflection ? RS::kTexGenReflectionMap : RS::kTexGenNormalMap,
           nullptr);
        return 11;
    }
    if (word == L"OFF") {
        stopTexCoordGeneration(state, unit);
        return 1;
    }
    return 0;
}

void stopTexCoordGeneration(GRenderState& state, int32_t unit)
{
    state.setTexGen(unit, kAllCoords, RS::kTexGenOff, nullptr);
}

}  // namespace ggl
