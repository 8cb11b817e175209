// Effect text: the effect reader (texture declarations, sampler_state blocks, techniques, passes and
// annotations), a whole effect on the layer's device, and the text as an inline shader through the compiler
// (glslang and SPIRV-Cross). Any text ends in an answer.
#include "FuzzSupport.h"

#include "platform/d3d9/D3DXEffect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

int fuzzEffectText(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    D3DXEffectOutline outline;
    std::string error;
    d3dxReadEffect(text, outline, error);

    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    D3DXCreateEffect(fuzzsupport::direct3DDevice(), text.data(), uint32_t(size), nullptr, nullptr, 0, nullptr,
                     &effect, &errors);
    for (IUnknown* object : {static_cast<IUnknown*>(effect), static_cast<IUnknown*>(errors)})
        if (object != nullptr)
            object->Release();

    ID3DXBuffer* code = nullptr;
    ID3DXConstantTable* table = nullptr;
    errors = nullptr;
    D3DXCompileShader(text.data(), uint32_t(size), nullptr, nullptr, "main", (size & 1) != 0 ? "ps_3_0" : "vs_3_0",
                      0, &code, &errors, &table);
    for (IUnknown* object : {static_cast<IUnknown*>(code), static_cast<IUnknown*>(errors),
                             static_cast<IUnknown*>(table)})
        if (object != nullptr)
            object->Release();
    return 0;
}
