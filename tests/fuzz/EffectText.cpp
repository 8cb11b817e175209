// Effect text: the effect reader (texture declarations, sampler_state blocks, techniques, passes and
// annotations), a whole effect on the layer's device, and the text as an inline shader through the compiler
// (glslang and SPIRV-Cross); the text as a script annotation, alone and against the effect, and the effect's
// own scripts. Any text ends in an answer.
#include "FuzzSupport.h"

#include "device/dx9/GDX9EffectScriptContext.h"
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
    std::wstring script;
    for (const char c : text.substr(0, 4096))
        script.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    GDX9EffectScriptContext context;
    GDX9EffectScriptContext::Commands commands;
    context.parse(nullptr, script, commands);
    if (effect != nullptr) {
        context.parseGlobalScript(effect, effect->GetParameterBySemantic(nullptr, "STANDARDSGLOBAL"));
        context.parse(effect, script, commands);
    }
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
