#pragma once
// The command lists of an effect's "Script" annotations: the global script (on the parameter with the
// semantic STANDARDSGLOBAL) and the scripts of the techniques and passes it names, read once each when the
// effect loads and kept for the nodes that run them.

#include "platform/d3d9/D3DXEffect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GDX9ScriptCommand {
    static constexpr int32_t kClear = 1;
    static constexpr int32_t kClearColor = 2;
    static constexpr int32_t kClearDepth = 3;
    static constexpr int32_t kClearStencil = 4;
    static constexpr int32_t kDraw = 5;
    static constexpr int32_t kGeometryList = 6;
    static constexpr int32_t kHint = 7;
    static constexpr int32_t kLoopByType = 8;
    static constexpr int32_t kLoopByCount = 9;
    static constexpr int32_t kLoopEnd = 10;
    static constexpr int32_t kLoopGetCount = 11;
    static constexpr int32_t kLoopGetIndex = 12;
    static constexpr int32_t kPass = 13;
    static constexpr int32_t kRenderColorTarget0 = 14;
    static constexpr int32_t kRenderColorTarget1 = 15;
    static constexpr int32_t kRenderDepthStencilTarget = 16;
    static constexpr int32_t kTechnique = 17;

    int32_t id = 0;
    std::wstring value;
    // The parameter, technique or pass the value names; null when none.
    D3DXHANDLE handle = nullptr;
    // A pass command's index in its technique.
    int32_t index = 0;
};

class GDX9EffectScriptContext {
public:
    using Commands = std::vector<GDX9ScriptCommand>;

    // Scripts naming scripts are followed this deep; deeper ones are entered but left empty.
    static constexpr int32_t kMaxNesting = 32;

    GDX9EffectScriptContext() = default;
    virtual ~GDX9EffectScriptContext() = default;
    GDX9EffectScriptContext(const GDX9EffectScriptContext&) = delete;
    GDX9EffectScriptContext& operator=(const GDX9EffectScriptContext&) = delete;

    // Fills the global list from parameter's "Script" annotation; E_FAIL without handle, annotations or
    // script.
    HRESULT parseGlobalScript(ID3DXEffect* effect, D3DXHANDLE parameter);
    // Fill list from the technique's or pass's script; the technique or pass becomes the current one.
    HRESULT parseTechniqueScript(ID3DXEffect* effect, D3DXHANDLE technique, Commands& list);
    HRESULT parsePassScript(ID3DXEffect* effect, D3DXHANDLE pass, Commands& list);
    // The list stored for a technique or pass; null when none was read.
    const Commands* findScript(D3DXHANDLE handle) const;
    // The index of technique's pass named name; false (index 0) when it has none.
    static bool findPassIndex(ID3DXEffect* effect, D3DXHANDLE technique, std::string_view name, int32_t& index);
    // The id of a command name, ignoring case; 0 for a name not in the table.
    static int32_t commandId(std::wstring_view name);

    const Commands& globalScript() const { return global_; }
    D3DXHANDLE currentTechnique() const { return currentTechnique_; }
    D3DXHANDLE currentPass() const { return currentPass_; }
    // Forgets every list.
    void clear();
    // Appends the commands of script text to list; without an effect nothing is resolved.
    void parse(ID3DXEffect* effect, std::wstring_view text, Commands& list);

private:
    HRESULT readAnnotation(ID3DXEffect* effect, D3DXHANDLE object, Commands& list);
    void resolve(ID3DXEffect* effect, GDX9ScriptCommand& command);
    using Reader = HRESULT (GDX9EffectScriptContext::*)(ID3DXEffect*, D3DXHANDLE, Commands&);
    // Reads handle's script when it has no list yet. The list enters the map empty before its script is
    // read, so a script that names itself, or a cycle, is read once.
    void readOnce(ID3DXEffect* effect, D3DXHANDLE handle, Reader reader);

    Commands global_;
    std::map<D3DXHANDLE, std::unique_ptr<Commands>> scripts_;
    D3DXHANDLE currentTechnique_ = nullptr;
    D3DXHANDLE currentPass_ = nullptr;
    int32_t depth_ = 0;
};
