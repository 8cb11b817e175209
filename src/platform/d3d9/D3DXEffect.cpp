/*
 * Turns the text of an effect into a COM object that holds its parameters, techniques and compiled
 * passes, and plays them on a Direct3D 9 device. D3DXCreateEffect reads the text into an outline;
 * Effect::build makes the parameters from it, compiles the shaders of each pass and then indexes
 * the parameters by handle and path. Setters only store values, which reach the device when
 * BeginPass or CommitChanges copies them by name through the shaders' constant tables. Handles are
 * pointers to path and name strings inside the effect, so they last as long as it does. Callers go
 * Begin, BeginPass, CommitChanges after further changes, EndPass, End.
 */
#include "platform/d3d9/D3DXEffect.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <unordered_map>

namespace {

const IID kEffectIid{0xf6ceb4b3, 0x4e4c, 0x40dd, {0xb8, 0x83, 0x8d, 0x8d, 0xe5, 0xea, 0x0c, 0xd5}};

// Parameters and annotations alike. A structure's members and an array's elements are parameters of their
// own below it; values sit in the leaves, except that an element of an array of values reads and writes its
// slice of the array's values.
struct EffectParameter {
    std::string name;
    // The handle's text: the name, or the path from the top-level parameter ("lights[1].position").
    std::string path;
    // Empty when the declaration gives none; GetParameterDesc then reports null instead of an
    // empty string.
    std::string semantic;
    D3DXPARAMETER_CLASS parameterClass = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    uint32_t rows = 1;
    uint32_t columns = 1;
    // 1 for anything that is not an array, which GetParameterDesc reports as 0.
    uint32_t elements = 1;
    // Stored as floats whatever the declared type. Empty until the first write, and possibly
    // shorter than the declared size after a short one, so readers must check its size.
    std::vector<float> values;
    std::string text;
    ComRef<IDirect3DBaseTexture9> texture;
    // Points at entries of the effect's parameters_, which owns them.
    std::vector<const EffectParameter*> annotations;
    // Filled only for top-level declarations; commitConstant reads the texture name and the filter
    // and address modes from here.
    D3DXEffectAssignments samplerStates;
    // Keeps annotations out of the lookup by name, so that one called like a parameter can't hide
    // it.
    bool annotation = false;
    // Members of a single structure. An array of structures has none of its own: they hang below
    // each of its items.
    std::vector<EffectParameter*> members;
    // Array elements. For structures all are made up front; for values each entry is null until
    // valueElement makes it, so go through that method rather than reading an entry directly.
    std::vector<EffectParameter*> items;
    // An element of an array of values: the array, and the element's first value in it.
    EffectParameter* owner = nullptr;
    uint32_t first = 0;
};

// Parameters one effect may hold, members and elements of structures included.
constexpr size_t kMaxEffectParameters = 65536;
// Bounds the recursion of addParameter: a structure reached at depth 8 is kept but gets no
// members, so one that contains itself still ends.
constexpr int kMaxStructureDepth = 8;

// Either stage may be without an entry point; its shader, table and code then stay null, and
// BeginPass sets a null shader for it.
struct EffectPass {
    std::string name;
    std::vector<const EffectParameter*> annotations;
    ComRef<IDirect3DVertexShader9> vertexShader;
    ComRef<IDirect3DPixelShader9> pixelShader;
    ComRef<ID3DXConstantTable> vertexTable;
    ComRef<ID3DXConstantTable> pixelTable;
    // Kept after the shader is made because GetPassDesc hands out pointers into it.
    ComRef<ID3DXBuffer> vertexCode;
    ComRef<ID3DXBuffer> pixelCode;
    // Names and values as text; applyStates parses them again on each BeginPass.
    D3DXEffectAssignments states;
};

struct EffectTechnique {
    std::string name;
    std::vector<const EffectParameter*> annotations;
    std::deque<EffectPass> passes;
};

// "float4x3" and the like: class, type, rows and columns.
void describeType(std::string_view type, EffectParameter& parameter)
{
    // Matched as prefixes, the rest of the word giving the shape. half and double are reported as
    // float and uint as int, since values are held as floats anyway.
    static constexpr std::pair<std::string_view, D3DXPARAMETER_TYPE> kScalars[] = {
        {"float", D3DXPT_FLOAT}, {"half", D3DXPT_FLOAT}, {"double", D3DXPT_FLOAT}, {"int", D3DXPT_INT},
        {"uint", D3DXPT_INT}, {"bool", D3DXPT_BOOL}};
    static constexpr std::pair<std::string_view, D3DXPARAMETER_TYPE> kObjects[] = {
        {"texture1D", D3DXPT_TEXTURE}, {"texture2D", D3DXPT_TEXTURE2D}, {"texture3D", D3DXPT_TEXTURE3D},
        {"textureCUBE", D3DXPT_TEXTURECUBE}, {"texture", D3DXPT_TEXTURE}, {"sampler1D", D3DXPT_SAMPLER1D},
        {"sampler2D", D3DXPT_SAMPLER2D}, {"sampler3D", D3DXPT_SAMPLER3D}, {"samplerCUBE", D3DXPT_SAMPLERCUBE},
        {"sampler", D3DXPT_SAMPLER}, {"string", D3DXPT_STRING}};
    // Object types are compared as whole words and without case, so the order of the table does
    // not matter and "texture" can't swallow "texture2D".
    for (const auto& [name, value] : kObjects) {
        if (d3dxEqualsNoCase(type, name)) {
            parameter.parameterClass = D3DXPC_OBJECT;
            parameter.type = value;
            return;
        }
    }
    // The bare word is a 4 x 4 matrix of the default type, float.
    if (type == "matrix") {
        parameter.parameterClass = D3DXPC_MATRIX_COLUMNS;
        parameter.rows = parameter.columns = 4;
        return;
    }
    for (const auto& [name, value] : kScalars) {
        if (!type.starts_with(name))
            continue;
        const std::string_view shape = type.substr(name.size());
        parameter.type = value;
        // A plain scalar relies on the defaults of a fresh parameter (scalar class, 1 x 1), so
        // describeType must not be run on one that already has a shape.
        if (shape.empty())
            return;
        if (shape.size() == 1 && shape[0] >= '1' && shape[0] <= '4') {
            parameter.parameterClass = D3DXPC_VECTOR;
            parameter.columns = uint32_t(shape[0] - '0');
            return;
        }
        // "float4x3" leaves the shape "4x3": 4 rows and 3 columns.
        if (shape.size() == 3 && shape[1] == 'x' && shape[0] >= '1' && shape[0] <= '4' && shape[2] >= '1' &&
            shape[2] <= '4') {
            parameter.parameterClass = D3DXPC_MATRIX_COLUMNS;
            parameter.rows = uint32_t(shape[0] - '0');
            parameter.columns = uint32_t(shape[2] - '0');
            return;
        }
    }
    // Anything else is taken as a structure's name. One such as "interval" gets here after
    // matching the prefix "int" with the unusable shape "erval", so the type set on the way has to
    // be put back to void.
    parameter.parameterClass = D3DXPC_STRUCT;
    parameter.type = D3DXPT_VOID;
}

// Size in tightly packed bytes, with no padding to whole registers: a float4x3[2] takes 4 * 3 * 2
// * 4 = 96, and a structure of a float3 and a float takes 12 + 4 = 16. Setters and getters divide
// it by 4 to count floats.
uint32_t parameterBytes(const EffectParameter& p)
{
    if (p.parameterClass == D3DXPC_STRUCT) {
        uint32_t bytes = 0;
        if (!p.items.empty()) {
            for (const EffectParameter* item : p.items)
                bytes += parameterBytes(*item);
            return bytes;
        }
        for (const EffectParameter* member : p.members)
            bytes += parameterBytes(*member);
        return bytes;
    }
    // An object counts as one 4-byte slot whatever its element count, which keeps the offsets of
    // the leaves after it in a structure consistent between reading and writing.
    return p.parameterClass == D3DXPC_OBJECT ? 4 : p.rows * p.columns * p.elements * 4;
}

// The leaves below p in declaration order (p itself when it holds values).
template <class Visit>
void forEachLeaf(EffectParameter& p, Visit&& visit)
{
    // Arrays of values stop here as one leaf, so their items, which may still be null, are never
    // walked.
    if (p.parameterClass != D3DXPC_STRUCT) {
        visit(p);
        return;
    }
    for (EffectParameter* child : p.items.empty() ? p.members : p.items)
        forEachLeaf(*child, visit);
}

// State and value names of passes and sampler_state blocks.
struct StateName {
    std::string_view name;
    uint32_t state;
    // Tells sampler states from render states. The two enumerations overlap in number
    // (D3DRS_ZENABLE and D3DSAMP_MIPFILTER are both 7), so the number alone would not say which
    // device call to make.
    bool sampler;
};
constexpr StateName kStates[] = {
    {"ZEnable", D3DRS_ZENABLE, false},           {"FillMode", D3DRS_FILLMODE, false},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE, false}, {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, false},
    {"SrcBlend", D3DRS_SRCBLEND, false},         {"DestBlend", D3DRS_DESTBLEND, false},
    {"CullMode", D3DRS_CULLMODE, false},         {"ZFunc", D3DRS_ZFUNC, false},
    {"AlphaRef", D3DRS_ALPHAREF, false},         {"AlphaFunc", D3DRS_ALPHAFUNC, false},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, false}, {"Lighting", D3DRS_LIGHTING, false},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, false}, {"BlendOp", D3DRS_BLENDOP, false},
    {"AddressU", D3DSAMP_ADDRESSU, true},        {"AddressV", D3DSAMP_ADDRESSV, true},
    {"AddressW", D3DSAMP_ADDRESSW, true},        {"MagFilter", D3DSAMP_MAGFILTER, true},
    {"MinFilter", D3DSAMP_MINFILTER, true},      {"MipFilter", D3DSAMP_MIPFILTER, true},
};
// Looked up without regard to the state being set, so each word has a single number here.
constexpr std::pair<std::string_view, uint32_t> kValues[] = {
    {"true", 1},         {"false", 0},        {"None", 1},         {"CW", 2},           {"CCW", 3},
    {"Zero", 1},         {"One", 2},          {"SrcColor", 3},     {"InvSrcColor", 4},  {"SrcAlpha", 5},
    {"InvSrcAlpha", 6},  {"DestAlpha", 7},    {"InvDestAlpha", 8}, {"DestColor", 9},    {"InvDestColor", 10},
    {"Never", 1},        {"Less", 2},         {"Equal", 3},        {"LessEqual", 4},    {"Greater", 5},
    {"NotEqual", 6},     {"GreaterEqual", 7}, {"Always", 8},       {"Point", 1},        {"Wireframe", 2},
    {"Solid", 3},        {"Linear", 2},       {"Anisotropic", 3},  {"Wrap", 1},         {"Mirror", 2},
    {"Clamp", 3},        {"Border", 4},       {"Add", 1},          {"Subtract", 2},     {"Max", 5},
    {"Min", 4},
};

bool stateValue(std::string_view text, uint32_t& value)
{
    for (const auto& [name, number] : kValues) {
        if (d3dxEqualsNoCase(text, name)) {
            value = number;
            return true;
        }
    }
    // Not a known word, so it is read as a decimal number: "128" for AlphaRef gives 128. If no
    // number can be read the answer is false and the caller skips the assignment.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc();
}

// Applies the assignments that name known states; the others are left to the caller.
void applyStates(IDirect3DDevice9* device, const D3DXEffectAssignments& assignments, bool sampler, uint32_t unit)
{
    for (const auto& [key, text] : assignments) {
        uint32_t value = 0;
        // An unreadable value leaves the device's state as it was.
        if (!stateValue(text, value))
            continue;
        for (const StateName& state : kStates) {
            // The sampler flag must agree as well as the name, so an address mode written in a
            // pass, or a render state in a sampler block, has no effect.
            if (state.sampler == sampler && d3dxEqualsNoCase(key, state.name)) {
                if (sampler)
                    device->SetSamplerState(unit, state.state, value);
                else
                    device->SetRenderState(state.state, value);
            }
        }
    }
}

// The text names the stage and entry point; the result is D3DERR_INVALIDCALL whatever code the
// device gave.
HRESULT refused(const char* stage, const std::string& entry, std::string& errors)
{
    errors = std::string("error: the device refused ") + stage + " shader " + entry + "\n";
    return D3DERR_INVALIDCALL;
}

class Effect final : public ID3DXEffect {
public:
    explicit Effect(IDirect3DDevice9* device) { device_.assign(device); }
    HRESULT QueryInterface(REFIID iid, void** object) override { return comQuerySingle(this, iid, kEffectIid, object); }
    COM_REFERENCE_COUNT();

    // Reads the outline and compiles each pass; errors receives the first failure.
    HRESULT build(const D3DXEffectOutline& outline, const D3DXMACRO* defines, ID3DXInclude* include,
                  std::string& errors, D3DXCompileBounds* bounds)
    {
        // The keys and pointers refer into the outline, which the caller owns, so the map may be
        // used only during build.
        for (const D3DXEffectStructure& structure : outline.structures)
            structures_.emplace(structure.name, &structure);
        for (const D3DXEffectDeclaration& declaration : outline.declarations) {
            // Depth 0 and the bare name as path make this a top-level parameter; members get their
            // longer paths inside addParameter.
            EffectParameter* parameter = addParameter(declaration, declaration.name, 0);
            if (parameter == nullptr) {
                errors = "error: the parameters of " + declaration.name + " pass the limit of " +
                         std::to_string(kMaxEffectParameters) + "\n";
                return D3DXERR_INVALIDDATA;
            }
            // Set on the top-level parameter only, after its members and elements have been made.
            parameter->samplerStates = declaration.samplerStates;
            parameter->annotations = addAnnotations(declaration.annotations);
            topLevel_.push_back(parameter);
        }
        // Passes often share an entry point, so each pair of profile and entry is compiled once.
        // The key "vs_2_0:main" differs from "vs_3_0:main", since one function gives different
        // code under each profile.
        std::map<std::string, std::pair<ComRef<ID3DXBuffer>, ComRef<ID3DXConstantTable>>> compiled;
        const auto compileEntry = [&](const std::string& entry, const std::string& profile, ComRef<ID3DXBuffer>& code,
                                      ComRef<ID3DXConstantTable>& table) {
            auto found = compiled.find(profile + ":" + entry);
            if (found == compiled.end()) {
                ID3DXBuffer* madeCode = nullptr;
                ID3DXBuffer* messages = nullptr;
                ID3DXConstantTable* madeTable = nullptr;
                const HRESULT result =
                    D3DXCompileShader(outline.hlsl.data(), uint32_t(outline.hlsl.size()), defines, include,
                                      entry.c_str(), profile.c_str(), 0, &madeCode, &messages, &madeTable, bounds);
                // Messages can come with a successful compile too; they are then dropped, but the
                // buffer must be released either way.
                if (messages) {
                    if (FAILED(result))
                        errors = entry + ": " + static_cast<const char*>(messages->GetBufferPointer());
                    messages->Release();
                }
                // Has to come before the code and table are used, since they are only relied on
                // after success.
                if (FAILED(result))
                    return result;
                found = compiled.emplace(profile + ":" + entry, std::make_pair(ComRef<ID3DXBuffer>(),
                                                                               ComRef<ID3DXConstantTable>()))
                            .first;
                found->second.first.assign(madeCode);
                found->second.second.assign(madeTable);
                // The map's references now hold both objects, so the ones handed out by the
                // compiler are given back.
                madeCode->Release();
                madeTable->Release();
            }
            code = found->second.first;
            table = found->second.second;
            return D3D_OK;
        };
        for (const D3DXEffectTechnique& source : outline.techniques) {
            // The technique joins the effect before its passes compile. A failure below therefore
            // leaves a half-built effect, which D3DXCreateEffect releases as a whole.
            EffectTechnique& technique = techniques_.emplace_back();
            technique.name = source.name;
            technique.annotations = addAnnotations(source.annotations);
            for (const D3DXEffectPass& sourcePass : source.passes) {
                EffectPass& pass = technique.passes.emplace_back();
                pass.name = sourcePass.name;
                pass.annotations = addAnnotations(sourcePass.annotations);
                pass.states = sourcePass.states;
                // No entry point means no shader for this stage, and pass.vertexShader stays null.
                if (!sourcePass.vertexEntry.empty()) {
                    if (const HRESULT r = compileEntry(sourcePass.vertexEntry, sourcePass.vertexProfile,
                                                       pass.vertexCode, pass.vertexTable);
                        FAILED(r))
                        return r;
                    // The bytecode may be shared through the compile cache, but each pass makes a
                    // shader object of its own.
                    IDirect3DVertexShader9* shader = nullptr;
                    if (FAILED(device_.get()->CreateVertexShader(
                            static_cast<const uint32_t*>(pass.vertexCode.get()->GetBufferPointer()), &shader)))
                        return refused("vertex", sourcePass.vertexEntry, errors);
                    pass.vertexShader.assign(shader);
                    shader->Release();
                }
                if (!sourcePass.pixelEntry.empty()) {
                    if (const HRESULT r = compileEntry(sourcePass.pixelEntry, sourcePass.pixelProfile,
                                                       pass.pixelCode, pass.pixelTable);
                        FAILED(r))
                        return r;
                    IDirect3DPixelShader9* shader = nullptr;
                    if (FAILED(device_.get()->CreatePixelShader(
                            static_cast<const uint32_t*>(pass.pixelCode.get()->GetBufferPointer()), &shader)))
                        return refused("pixel", sourcePass.pixelEntry, errors);
                    pass.pixelShader.assign(shader);
                    shader->Release();
                }
            }
        }
        // The first technique is current until SetTechnique picks another, so Begin works without
        // that call.
        if (!techniques_.empty())
            current_ = &techniques_.front();
        // Drops the references into the outline before it goes away at the end of
        // D3DXCreateEffect.
        structures_.clear();
        // Must follow the last parameter and annotation made above, or those made later could not
        // be found. Elements made on request add themselves in valueElement.
        index();
        return D3D_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (device == nullptr)
            return D3DERR_INVALIDCALL;
        *device = device_.get();
        (*device)->AddRef();
        return D3D_OK;
    }
    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        if (desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = {"Telvora effect reader", uint32_t(topLevel_.size()), uint32_t(techniques_.size()), 0};
        return D3D_OK;
    }
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override
    {
        const EffectParameter* p = parameter(handle);
        if (p == nullptr || desc == nullptr)
            return D3DERR_INVALIDCALL;
        // An array of structures has no members of its own. Its items are all built from one
        // structure, so the first one's count stands for each.
        const bool structures = p->parameterClass == D3DXPC_STRUCT && !p->items.empty();
        const size_t members = structures ? p->items.front()->members.size() : p->members.size();
        *desc = {p->name.c_str(), p->semantic.empty() ? nullptr : p->semantic.c_str(), p->parameterClass, p->type,
                 p->rows, p->columns, p->elements == 1 ? 0 : p->elements, uint32_t(p->annotations.size()),
                 uint32_t(members), 0, parameterBytes(*p)};
        return D3D_OK;
    }
    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override
    {
        const EffectTechnique* t = technique(handle);
        if (t == nullptr || desc == nullptr)
            return D3DERR_INVALIDCALL;
        *desc = {t->name.c_str(), uint32_t(t->passes.size()), uint32_t(t->annotations.size())};
        return D3D_OK;
    }
    HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override
    {
        const EffectPass* p = pass(handle);
        if (p == nullptr || desc == nullptr)
            return D3DERR_INVALIDCALL;
        // Null for a stage without a shader. Otherwise it points into the pass's own buffer, so it
        // lasts as long as the effect.
        const auto function = [](const ComRef<ID3DXBuffer>& code) {
            return code ? static_cast<const uint32_t*>(code.get()->GetBufferPointer()) : nullptr;
        };
        *desc = {p->name.c_str(), uint32_t(p->annotations.size()), function(p->vertexCode), function(p->pixelCode)};
        return D3D_OK;
    }
    D3DXHANDLE GetParameter(D3DXHANDLE parent, uint32_t index) override
    {
        // Without a parent the index runs over top-level parameters in declaration order;
        // annotations and members don't count.
        if (parent == nullptr)
            return index < topLevel_.size() ? topLevel_[index]->path.c_str() : nullptr;
        EffectParameter* p = parameter(parent);
        if (p == nullptr)
            return nullptr;
        // For an array the index picks an element rather than a member, so walking a tree of
        // handles goes from array to element to member.
        if (!p->items.empty())
            return GetParameterElement(parent, index);
        return index < p->members.size() ? p->members[index]->path.c_str() : nullptr;
    }
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override
    {
        if (name == nullptr)
            return nullptr;
        if (parent == nullptr) {
            // The name may also be a path such as "lights[1].position" or "weights[2]", the latter
            // making the element if need be. An annotation can be found here only through its own
            // handle, and is turned away.
            const EffectParameter* p = parameter(name);
            return p != nullptr && !p->annotation ? p->path.c_str() : nullptr;
        }
        const EffectParameter* p = parameter(parent);
        if (p == nullptr)
            return nullptr;
        // Names are compared with case. The parent has to be a single structure or one element, as
        // an array of structures has no members itself.
        for (const EffectParameter* member : p->members)
            if (member->name == name)
                return member->path.c_str();
        return nullptr;
    }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic) override
    {
        if (semantic == nullptr)
            return nullptr;
        const EffectParameter* p = parent != nullptr ? parameter(parent) : nullptr;
        if (parent != nullptr && p == nullptr)
            return nullptr;
        // Semantics compare without case, and the first match in declaration order wins. Only one
        // level is searched, not the members of members.
        const auto match = [&](const auto& list) -> D3DXHANDLE {
            for (const EffectParameter* candidate : list)
                if (d3dxEqualsNoCase(candidate->semantic, semantic))
                    return candidate->path.c_str();
            return nullptr;
        };
        return p != nullptr ? match(p->members) : match(topLevel_);
    }
    D3DXHANDLE GetParameterElement(D3DXHANDLE handle, uint32_t index) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || index >= p->items.size())
            return nullptr;
        // Structure elements exist since build; elements of value arrays may be made by this call.
        EffectParameter* item = p->parameterClass == D3DXPC_STRUCT ? p->items[index] : valueElement(*p, index);
        return item != nullptr ? item->path.c_str() : nullptr;
    }
    D3DXHANDLE GetAnnotation(D3DXHANDLE object, uint32_t index) override
    {
        const std::vector<const EffectParameter*>* list = annotationsOf(object);
        return list != nullptr && index < list->size() ? (*list)[index]->path.c_str() : nullptr;
    }
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name) override
    {
        const std::vector<const EffectParameter*>* list = annotationsOf(object);
        if (list == nullptr || name == nullptr)
            return nullptr;
        for (const EffectParameter* a : *list)
            if (d3dxEqualsNoCase(a->name, name))
                return a->path.c_str();
        return nullptr;
    }
    D3DXHANDLE GetTechnique(uint32_t index) override
    {
        return index < techniques_.size() ? techniques_[index].name.c_str() : nullptr;
    }
    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        for (const EffectTechnique& t : techniques_)
            if (name != nullptr && t.name == name)
                return t.name.c_str();
        return nullptr;
    }
    D3DXHANDLE GetPass(D3DXHANDLE handle, uint32_t index) override
    {
        const EffectTechnique* t = technique(handle);
        // The address of the pass's name is the handle. pass() recognises it by that address, so a
        // copy of the text does not work as a pass handle.
        return t != nullptr && index < t->passes.size() ? t->passes[index].name.c_str() : nullptr;
    }
    D3DXHANDLE GetPassByName(D3DXHANDLE handle, const char* name) override
    {
        const EffectTechnique* t = technique(handle);
        if (t == nullptr || name == nullptr)
            return nullptr;
        for (const EffectPass& p : t->passes)
            if (p.name == name)
                return p.name.c_str();
        return nullptr;
    }

    HRESULT SetValue(D3DXHANDLE handle, const void* data, uint32_t bytes) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || data == nullptr || p->parameterClass == D3DXPC_OBJECT)
            return D3DERR_INVALIDCALL;
        // Limited to the parameter's size and cut to whole floats: 10 bytes for a float4 (16
        // bytes) gives min(10, 16) / 4 = 2 values.
        std::vector<float> values(std::min(bytes, parameterBytes(*p)) / 4);
        std::memcpy(values.data(), data, values.size() * 4);
        writeValues(*p, values.data(), uint32_t(values.size()));
        return D3D_OK;
    }
    HRESULT SetBool(D3DXHANDLE handle, int32_t value) override { return SetFloat(handle, value != 0 ? 1.0f : 0.0f); }
    // Integers are stored as floats, exact up to 2 to the power 24: 16777217 comes back as
    // 16777216.
    HRESULT SetInt(D3DXHANDLE handle, int32_t value) override { return SetFloat(handle, float(value)); }
    HRESULT GetInt(D3DXHANDLE handle, int32_t* value) override
    {
        float number = 0;
        const HRESULT result = GetFloat(handle, &number);
        // The fraction is cut off towards zero, so a stored 2.7 reads as 2 and -2.7 as -2.
        if (SUCCEEDED(result))
            *value = int32_t(number);
        return result;
    }
    HRESULT SetIntArray(D3DXHANDLE handle, const int32_t* data, uint32_t count) override
    {
        if (data == nullptr && count != 0)
            return D3DERR_INVALIDCALL;
        // Converts each integer to a float by value instead of copying its bits.
        std::vector<float> values(data, data + count);
        return SetFloatArray(handle, values.data(), count);
    }
    HRESULT SetFloat(D3DXHANDLE handle, float value) override { return SetFloatArray(handle, &value, 1); }
    HRESULT GetFloat(D3DXHANDLE handle, float* value) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || value == nullptr || p->parameterClass == D3DXPC_OBJECT)
            return D3DERR_INVALIDCALL;
        float values[1] = {0.0f};
        // A parameter with nothing stored yet is an error here, whereas GetFloatArray succeeds and
        // gives zeros.
        if (readValues(*p, values, 1) == 0)
            return D3DERR_INVALIDCALL;
        *value = values[0];
        return D3D_OK;
    }
    HRESULT SetFloatArray(D3DXHANDLE handle, const float* data, uint32_t count) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || (data == nullptr && count != 0) || p->parameterClass == D3DXPC_OBJECT)
            return D3DERR_INVALIDCALL;
        // Extra values are dropped: SetVector on a float3 passes 4 and stores min(4, 12 / 4) = 3.
        writeValues(*p, data, std::min(count, parameterBytes(*p) / 4));
        return D3D_OK;
    }
    HRESULT GetFloatArray(D3DXHANDLE handle, float* data, uint32_t count) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || (data == nullptr && count != 0))
            return D3DERR_INVALIDCALL;
        // Cleared first because readValues may set fewer than count values and leaves gaps where a
        // structure's leaf holds less than its size.
        std::fill(data, data + count, 0.0f);
        readValues(*p, data, count);
        return D3D_OK;
    }
    HRESULT SetVector(D3DXHANDLE handle, const float* vector4) override { return SetFloatArray(handle, vector4, 4); }
    HRESULT SetMatrix(D3DXHANDLE handle, const D3DMATRIX* matrix) override
    {
        return matrix != nullptr ? SetFloatArray(handle, &matrix->m[0][0], 16) : D3DERR_INVALIDCALL;
    }
    HRESULT GetString(D3DXHANDLE handle, const char** text) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || text == nullptr || p->type != D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        *text = p->text.c_str();
        return D3D_OK;
    }
    HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || p->parameterClass != D3DXPC_OBJECT || p->type == D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        // Only stored; the device gets it when a pass begins or CommitChanges runs.
        p->texture.assign(texture);
        return D3D_OK;
    }
    HRESULT GetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9** texture) override
    {
        EffectParameter* p = parameter(handle);
        if (p == nullptr || texture == nullptr)
            return D3DERR_INVALIDCALL;
        *texture = p->texture.get();
        // The caller owns the added reference and must release it. A parameter with no texture yet
        // succeeds with null.
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }

    // Every pass compiled when the effect was made, so every technique runs here.
    HRESULT ValidateTechnique(D3DXHANDLE handle) override { return technique(handle) ? D3D_OK : D3DERR_INVALIDCALL; }
    HRESULT FindNextValidTechnique(D3DXHANDLE handle, D3DXHANDLE* next) override
    {
        if (next == nullptr)
            return D3DERR_INVALIDCALL;
        *next = nullptr;
        size_t index = 0;
        if (handle != nullptr) {
            // An unknown handle gives a null t, so the loop runs to the end and the answer is
            // S_FALSE. With three techniques, the second one's handle stops at 1, steps to 2 and
            // yields the third.
            const EffectTechnique* t = technique(handle);
            while (index < techniques_.size() && &techniques_[index] != t)
                ++index;
            ++index;
        }
        if (index >= techniques_.size())
            return S_FALSE;
        *next = techniques_[index].name.c_str();
        return D3D_OK;
    }
    HRESULT SetTechnique(D3DXHANDLE handle) override
    {
        EffectTechnique* t = technique(handle);
        if (t == nullptr)
            return D3DERR_INVALIDCALL;
        current_ = t;
        return D3D_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override { return current_ ? current_->name.c_str() : nullptr; }
    // Only checks the technique and reports its pass count, if asked for; the device is first
    // touched in BeginPass.
    HRESULT Begin(uint32_t* passes, uint32_t) override
    {
        if (current_ == nullptr)
            return D3DERR_INVALIDCALL;
        if (passes != nullptr)
            *passes = uint32_t(current_->passes.size());
        return D3D_OK;
    }
    HRESULT BeginPass(uint32_t index) override
    {
        if (current_ == nullptr || index >= current_->passes.size())
            return D3DERR_INVALIDCALL;
        // Set before CommitChanges is called below, which refuses to run without a current pass.
        pass_ = &current_->passes[index];
        IDirect3DDevice9* device = device_.get();
        // A stage the pass leaves out is set to null rather than left alone, so no shader of an
        // earlier pass carries over.
        device->SetVertexShader(pass_->vertexShader.get());
        device->SetPixelShader(pass_->pixelShader.get());
        applyStates(device, pass_->states, false, 0);
        return CommitChanges();
    }
    HRESULT CommitChanges() override
    {
        if (pass_ == nullptr)
            return D3DERR_INVALIDCALL;
        // Both tables are filled from the same parameters, so one used by both shaders needs
        // setting just once. Call this after changing parameters between BeginPass and EndPass.
        for (ID3DXConstantTable* table : {pass_->vertexTable.get(), pass_->pixelTable.get()})
            if (table != nullptr)
                commit(*table);
        return D3D_OK;
    }
    HRESULT EndPass() override
    {
        // From here CommitChanges fails until the next BeginPass. The shaders stay on the device
        // until End.
        pass_ = nullptr;
        return D3D_OK;
    }
    HRESULT End() override
    {
        device_.get()->SetVertexShader(nullptr);
        device_.get()->SetPixelShader(nullptr);
        return D3D_OK;
    }

private:
    // The parameter of a declaration at path, with its members and the elements of an array of structures;
    // null past the limit of parameters.
    EffectParameter* addParameter(const D3DXEffectDeclaration& declaration, std::string path, int depth)
    {
        // Arrays of structures multiply quickly: 100 elements that each hold 100 structures
        // already need 10,000 entries before any member. Null travels up through the recursion and
        // ends the build.
        if (parameters_.size() >= kMaxEffectParameters)
            return nullptr;
        // This reference is used across the recursive calls below. It stays valid because a deque
        // does not move its elements when more are added at the end; a vector would.
        EffectParameter& p = parameters_.emplace_back();
        p.name = declaration.name;
        p.path = std::move(path);
        p.semantic = declaration.semantic;
        p.elements = declaration.elements;
        describeType(declaration.type, p);
        if (p.parameterClass != D3DXPC_STRUCT) {
            // Elements of an array of values are made when asked for.
            if (p.elements > 1)
                p.items.assign(p.elements, nullptr);
            return &p;
        }
        const auto found = structures_.find(declaration.type);
        // An unknown type name or too deep a nesting gives a structure without members, not an
        // error.
        if (found == structures_.end() || depth >= kMaxStructureDepth)
            return &p;
        const D3DXEffectStructure& structure = *found->second;
        const auto addMembers = [&](EffectParameter& owner) {
            for (const D3DXEffectDeclaration& member : structure.members) {
                // The path grows from the owner's: "lights[1]" and "position" give
                // "lights[1].position", which index() later makes findable as text.
                EffectParameter* made = addParameter(member, owner.path + "." + member.name, depth + 1);
                if (made == nullptr)
                    return false;
                owner.members.push_back(made);
            }
            return true;
        };
        if (p.elements == 1)
            return addMembers(p) ? &p : nullptr;
        for (uint32_t e = 0; e < p.elements; ++e) {
            if (parameters_.size() >= kMaxEffectParameters)
                return nullptr;
            EffectParameter& item = parameters_.emplace_back();
            // Elements share the array's name; only the path tells them apart.
            item.name = p.name;
            item.path = p.path + "[" + std::to_string(e) + "]";
            item.parameterClass = D3DXPC_STRUCT;
            item.type = D3DXPT_VOID;
            p.items.push_back(&item);
            if (!addMembers(item))
                return nullptr;
        }
        return &p;
    }
    // Element index of an array of values, made on first request.
    EffectParameter* valueElement(EffectParameter& array, uint32_t index)
    {
        if (array.parameterClass == D3DXPC_STRUCT || index >= array.items.size())
            return nullptr;
        // Made once and then reused, so asking again for the same element gives the same handle.
        if (array.items[index] == nullptr) {
            EffectParameter& item = parameters_.emplace_back();
            item.name = array.name;
            item.path = array.path + "[" + std::to_string(index) + "]";
            item.parameterClass = array.parameterClass;
            item.type = array.type;
            item.rows = array.rows;
            item.columns = array.columns;
            // Marks the entry as a view: writeValues and readValues go to the array's values, and
            // the element's own stay empty.
            item.owner = &array;
            // Offset in floats: element 2 of an array of float4x3 starts at 2 * 4 * 3 = 24.
            item.first = index * array.rows * array.columns;
            array.items[index] = &item;
            // index() has already run, so the new handle has to be registered here. The path is
            // not added to the lookup by name; parameter() takes it apart instead.
            byHandle_.emplace(item.path.c_str(), &item);
        }
        return array.items[index];
    }
    // Writes count values into p: a leaf takes them as its values, an element its slice of the array's,
    // a structure hands them to its leaves in order.
    void writeValues(EffectParameter& p, const float* data, uint32_t count)
    {
        if (p.owner != nullptr) {
            std::vector<float>& values = p.owner->values;
            const uint32_t n = std::min(count, p.rows * p.columns);
            // Grows the array just far enough. Writing element 2 of an unset float[4] makes 3
            // values, the first two 0.
            if (values.size() < size_t(p.first) + n)
                values.resize(size_t(p.first) + n, 0.0f);
            std::copy_n(data, n, values.begin() + p.first);
            return;
        }
        if (p.parameterClass != D3DXPC_STRUCT) {
            // Replaces what was held, so a write of fewer values also shortens the stored list.
            p.values.assign(data, data + std::min(count, parameterBytes(p) / 4));
            return;
        }
        uint32_t at = 0;
        forEachLeaf(p, [&](EffectParameter& leaf) {
            // The position moves by the leaf's full size even when the data has run out. For a
            // float3 and a float, 4 values split as 0 to 2 and 3; with only 2, the float3 takes
            // both and the float is left alone.
            const uint32_t n = parameterBytes(leaf) / 4;
            if (at < count)
                writeValues(leaf, data + at, std::min(n, count - at));
            at += n;
        });
    }
    // Reads up to count values of p into data; answers how many were set.
    uint32_t readValues(EffectParameter& p, float* data, uint32_t count)
    {
        if (p.owner != nullptr) {
            const std::vector<float>& values = p.owner->values;
            // The array may have been filled only in part, so an element past its end holds
            // nothing and reads as 0 values.
            const size_t held = values.size() > p.first ? values.size() - p.first : 0;
            const auto n = uint32_t(std::min<size_t>({count, p.rows * p.columns, held}));
            std::copy_n(values.begin() + p.first, n, data);
            return n;
        }
        if (p.parameterClass != D3DXPC_STRUCT) {
            const auto n = uint32_t(std::min<size_t>(count, p.values.size()));
            std::copy_n(p.values.begin(), n, data);
            return n;
        }
        uint32_t at = 0;
        uint32_t read = 0;
        forEachLeaf(p, [&](EffectParameter& leaf) {
            const uint32_t n = parameterBytes(leaf) / 4;
            // Each leaf is read at its declared offset, so a short leaf leaves a gap instead of
            // shifting the later ones. The count returned sums what was copied and is not the end
            // of the data.
            if (at < count)
                read += readValues(leaf, data + at, std::min(n, count - at));
            at += n;
        });
        return read;
    }
    // A parameter or annotation by handle, or a parameter by path with "[n]" elements of arrays of values.
    EffectParameter* parameter(D3DXHANDLE handle)
    {
        // Covers real handles and complete paths; only an element of an array of values needs the
        // parsing below.
        EffectParameter* p = writable(handle);
        if (p != nullptr || handle == nullptr)
            return p;
        const std::string_view path(handle);
        // The last bracket is the one that matters: "lights[1].weights[2]" is element 2 of the
        // array "lights[1].weights".
        const size_t open = path.rfind('[');
        if (!path.ends_with(']') || open == std::string_view::npos)
            return nullptr;
        uint32_t index = 0;
        const auto [end, error] = std::from_chars(path.data() + open + 1, path.data() + path.size() - 1, index);
        // The digits must reach right up to the closing bracket, so "a[]" and "a[2x]" are refused.
        if (error != std::errc() || end != path.data() + path.size() - 1)
            return nullptr;
        const auto array = byName_.find(path.substr(0, open));
        return array != byName_.end() ? valueElement(const_cast<EffectParameter&>(*array->second), index) : nullptr;
    }

    std::vector<const EffectParameter*> addAnnotations(const std::vector<D3DXEffectAnnotation>& annotations)
    {
        std::vector<const EffectParameter*> added;
        for (const D3DXEffectAnnotation& source : annotations) {
            EffectParameter& a = parameters_.emplace_back();
            a.annotation = true;
            a.name = source.name;
            // The path is just the name, so annotations of different owners can share it. That is
            // why they are found by the handle's address or through their owner, not by text.
            a.path = source.name;
            describeType(source.type, a);
            a.text = source.text;
            a.values = source.values;
            added.push_back(&a);
        }
        return added;
    }
    // The cast is sound because the maps point into parameters_, whose entries are not const.
    EffectParameter* writable(D3DXHANDLE handle) { return const_cast<EffectParameter*>(find(handle)); }
    // Handles first, then parameters by name or path.
    const EffectParameter* find(D3DXHANDLE handle) const
    {
        if (handle == nullptr)
            return nullptr;
        // This map compares addresses, not text, so it matches only strings the effect handed out.
        // The same characters in a caller's buffer fall through to the lookup by name.
        if (const auto found = byHandle_.find(handle); found != byHandle_.end())
            return found->second;
        const auto named = byName_.find(std::string_view(handle));
        return named != byName_.end() ? named->second : nullptr;
    }
    void index()
    {
        for (const EffectParameter& p : parameters_) {
            // The keys point into the parameters' own paths, so a path must not change after this.
            // If two parameters share a path, the first made keeps the name.
            byHandle_.emplace(p.path.c_str(), &p);
            if (!p.annotation)
                byName_.emplace(p.path, &p);
        }
    }
    EffectTechnique* technique(D3DXHANDLE handle)
    {
        if (handle == nullptr)
            return nullptr;
        // Addresses are tried before text, so a handle finds its own technique even when another
        // has the same name.
        for (EffectTechnique& t : techniques_)
            if (t.name.c_str() == handle)
                return &t;
        for (EffectTechnique& t : techniques_)
            if (t.name == handle)
                return &t;
        return nullptr;
    }
    // Searches all techniques by address only, since passes of different techniques may share a
    // name and text would not tell them apart.
    EffectPass* pass(D3DXHANDLE handle)
    {
        for (EffectTechnique& t : techniques_)
            for (EffectPass& p : t.passes)
                if (p.name.c_str() == handle)
                    return &p;
        return nullptr;
    }
    const std::vector<const EffectParameter*>* annotationsOf(D3DXHANDLE object)
    {
        // Parameters come first, so text naming both a parameter and a technique gives the
        // parameter's annotations. Passes are reached only by their handle.
        if (const EffectParameter* p = find(object))
            return &p->annotations;
        if (const EffectTechnique* t = technique(object))
            return &t->annotations;
        if (const EffectPass* p = pass(object))
            return &p->annotations;
        return nullptr;
    }
    // The table's constants from the parameters of the same name; samplers bind their texture and states.
    void commit(ID3DXConstantTable& table)
    {
        for (uint32_t i = 0;; ++i) {
            // Walks the table's top-level constants until it runs out.
            const D3DXHANDLE constant = table.GetConstant(nullptr, i);
            if (constant == nullptr)
                break;
            D3DXCONSTANT_DESC desc{};
            uint32_t count = 1;
            if (FAILED(table.GetConstantDesc(constant, &desc, &count)) || desc.Name == nullptr)
                continue;
            const auto named = byName_.find(std::string_view(desc.Name));
            // A constant with no parameter of its name is left alone.
            if (named != byName_.end())
                commitConstant(table, constant, desc, *named->second, 0);
        }
    }
    // One constant from its parameter: a structure member by member, an array of structures element by element.
    void commitConstant(ID3DXConstantTable& table, D3DXHANDLE constant, const D3DXCONSTANT_DESC& desc,
                        const EffectParameter& p, int depth)
    {
        IDirect3DDevice9* device = device_.get();
        if (desc.RegisterSet == D3DXRS_SAMPLER) {
            // A sampler naming no texture reads what the caller bound on its stage.
            const EffectParameter* texture = nullptr;
            bool named = false;
            // The texture is given by parameter name and looked up on each commit, so a SetTexture
            // on that parameter is picked up here.
            for (const auto& [key, value] : p.samplerStates)
                if (d3dxEqualsNoCase(key, "Texture")) {
                    named = true;
                    texture = find(value.c_str());
                }
            // A name that finds no parameter, or one without a texture, clears the stage, so
            // nothing bound earlier shows through.
            if (named)
                device->SetTexture(desc.RegisterIndex, texture != nullptr ? texture->texture.get() : nullptr);
            // The Texture entry goes through as well, but has no place in kStates and is ignored
            // there.
            applyStates(device, p.samplerStates, true, desc.RegisterIndex);
        } else if (desc.Class == D3DXPC_STRUCT) {
            if (p.parameterClass != D3DXPC_STRUCT || depth >= kMaxStructureDepth)
                return;
            const bool array = !p.items.empty();
            const size_t children = array ? p.items.size() : p.members.size();
            for (uint32_t k = 0; k < children; ++k) {
                // The table is walked alongside the parameter: elements by index, members by index
                // and then matched by name.
                const D3DXHANDLE child = array ? table.GetConstantElement(constant, k) : table.GetConstant(constant, k);
                D3DXCONSTANT_DESC childDesc{};
                uint32_t count = 1;
                // The table has no further children, or can't describe this one; the remaining
                // elements or members are not sent.
                if (child == nullptr || FAILED(table.GetConstantDesc(child, &childDesc, &count)))
                    break;
                // The index only serves as a first guess for a member; its name decides.
                const EffectParameter* source = array ? p.items[k] : member(p, k, childDesc.Name);
                if (source != nullptr)
                    commitConstant(table, child, childDesc, *source, depth + 1);
            }
        } else if (!p.values.empty()) {
            const bool matrix = desc.Class == D3DXPC_MATRIX_ROWS || desc.Class == D3DXPC_MATRIX_COLUMNS;
            // A D3DMATRIX is 16 floats in a row, so the cast needs at least 16 stored values; with
            // fewer it would read past the end of the vector.
            if (matrix && p.values.size() >= 16)
                table.SetMatrix(device, constant, reinterpret_cast<const D3DMATRIX*>(p.values.data()));
            else
                table.SetFloatArray(device, constant, p.values.data(), uint32_t(p.values.size()));
        }
    }
    // The member of p named name, looked for first at index (where the program declares it too).
    static const EffectParameter* member(const EffectParameter& p, uint32_t index, const char* name)
    {
        if (name == nullptr)
            return nullptr;
        // When the table lists members in the structure's order this hits at once, and the search
        // below is only for lists that differ.
        if (index < p.members.size() && p.members[index]->name == name)
            return p.members[index];
        for (const EffectParameter* m : p.members)
            if (m->name == name)
                return m;
        return nullptr;
    }

    ComRef<IDirect3DDevice9> device_;
    // Owns parameters, members, elements and annotations alike. It must stay a container that
    // never moves its entries: the other lists, the handles and the map keys point into them, and
    // valueElement adds more while the effect is in use.
    std::deque<EffectParameter> parameters_;
    std::vector<const EffectParameter*> topLevel_;
    std::unordered_map<const char*, const EffectParameter*> byHandle_;
    // Views into the paths in parameters_; annotations and elements of value arrays are not in it.
    std::unordered_map<std::string_view, const EffectParameter*> byName_;
    // The outline's structure types while the effect is built.
    std::unordered_map<std::string_view, const D3DXEffectStructure*> structures_;
    std::deque<EffectTechnique> techniques_;
    // Null only when the effect has no technique.
    EffectTechnique* current_ = nullptr;
    // Set between BeginPass and EndPass, which is when CommitChanges may run.
    EffectPass* pass_ = nullptr;
};

// Leaves errors as it is when there is nothing to say or no buffer can be made, so callers set it
// to null first and still have the result code to go by.
void handOutErrors(const std::string& text, ID3DXBuffer** errors)
{
    if (errors == nullptr || text.empty())
        return;
    // One byte more than the text, so the buffer holds the closing zero and can be read as a C
    // string.
    if (SUCCEEDED(D3DXCreateBuffer(uint32_t(text.size() + 1), errors)))
        std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

}  // namespace

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, uint32_t length, const D3DXMACRO* defines,
                         ID3DXInclude* include, uint32_t, ID3DXEffectPool*, ID3DXEffect** effect,
                         ID3DXBuffer** errors, D3DXCompileBounds* bounds)
{
    // Cleared before the arguments are checked, so the caller can test it after any result.
    if (errors != nullptr)
        *errors = nullptr;
    if (device == nullptr || data == nullptr || effect == nullptr)
        return D3DERR_INVALIDCALL;
    *effect = nullptr;
    D3DXEffectOutline outline;
    std::string messages;
    // The length is passed along, so data needs no closing zero.
    if (!d3dxReadEffect(std::string_view(static_cast<const char*>(data), length), outline, messages)) {
        handOutErrors(messages, errors);
        return D3DXERR_INVALIDDATA;
    }
    auto* made = new Effect(device);
    const HRESULT result = made->build(outline, defines, include, messages, bounds);
    if (FAILED(result)) {
        // Drops the only reference and with it whatever build had made; messages lives outside the
        // effect and can still be handed out.
        made->Release();
        handOutErrors(messages, errors);
        return result;
    }
    *effect = made;
    return D3D_OK;
}

HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice9* device, const wchar_t* path, const D3DXMACRO* defines,
                                  ID3DXInclude* include, uint32_t flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors, D3DXCompileBounds* bounds)
{
    if (path == nullptr)
        return D3DERR_INVALIDCALL;
    std::string text;
    std::string failure;
    // A file that can't be read gives E_FAIL, which tells it apart from text that could not be
    // read as an effect (D3DXERR_INVALIDDATA).
    if (!d3dxReadSourceFile(path, text, failure)) {
        handOutErrors(failure, errors);
        return E_FAIL;
    }
    // The text lives only for this call, which is enough because the effect keeps its own copies
    // of the names, states and values.
    return D3DXCreateEffect(device, text.data(), uint32_t(text.size()), defines, include, flags, pool, effect,
                            errors, bounds);
}
