#include "device/dx9/GDX9EffectScriptContext.h"

#include <cwctype>

namespace {

struct ScriptCommandName {
    std::wstring_view name;
    int32_t id;
};

constexpr ScriptCommandName kScriptCommandNames[] = {
    {L"Clear", 1},           {L"ClearSetColor", 2},       {L"ClearColor", 2},
    {L"ClearSetDepth", 3},   {L"ClearSetStencil", 4},     {L"Draw", 5},
    {L"GeometryList", 6},    {L"Hint", 7},                {L"LoopByType", 8},
    {L"LoopByCount", 9},     {L"LoopEnd", 10},            {L"LoopGetCount", 11},
    {L"LoopGetIndex", 12},   {L"Pass", 13},               {L"RenderColorTarget", 14},
    {L"RenderColorTarget0", 14}, {L"RenderColorTarget1", 15}, {L"RenderDepthStencilTarget", 16},
    {L"Technique", 17},
};

bool scriptNamesEqual(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

std::wstring scriptWiden(const char* text)
{
    std::wstring wide;
    for (; text != nullptr && *text != '\0'; ++text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return wide;
}

std::string scriptNarrow(std::wstring_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (const wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

// The script's tokens: quoted strings, runs of letters and digits, and single other characters.
class ScriptTokens {
public:
    explicit ScriptTokens(std::wstring_view text) : text_(text) { }

    void skipSpace()
    {
        while (at_ < text_.size() && std::iswspace(static_cast<wint_t>(text_[at_])))
            ++at_;
    }
    // The next character after white space; 0 at the end.
    wchar_t peek()
    {
        skipSpace();
        return at_ < text_.size() ? text_[at_] : L'\0';
    }
    // False at the end of the text.
    bool next(std::wstring& token, bool& quoted)
    {
        token.clear();
        quoted = false;
        skipSpace();
        if (at_ >= text_.size())
            return false;
        if (text_[at_] == L'"') {
            ++at_;
            if (at_ >= text_.size())
                return false;
            const size_t end = text_.find(L'"', at_);
            const size_t stop = end == std::wstring_view::npos ? text_.size() : end;
            token.assign(text_.substr(at_, stop - at_));
            at_ = end == std::wstring_view::npos ? stop : stop + 1;
            quoted = true;
            return true;
        }
        if (std::iswalnum(static_cast<wint_t>(text_[at_]))) {
            const size_t start = at_;
            while (at_ < text_.size() && std::iswalnum(static_cast<wint_t>(text_[at_])))
                ++at_;
            token.assign(text_.substr(start, at_ - start));
            return true;
        }
        token.assign(1, text_[at_++]);
        return true;
    }
    void skipSemicolon()
    {
        if (peek() == L';')
            ++at_;
    }

private:
    std::wstring_view text_;
    size_t at_ = 0;
};

bool isDecimal(std::wstring_view text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (const wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

}  // namespace

int32_t GDX9EffectScriptContext::commandId(std::wstring_view name)
{
    for (const ScriptCommandName& entry : kScriptCommandNames)
        if (scriptNamesEqual(entry.name, name))
            return entry.id;
    return 0;
}

void GDX9EffectScriptContext::clear()
{
    global_.clear();
    scripts_.clear();
    currentTechnique_ = currentPass_ = nullptr;
}

const GDX9EffectScriptContext::Commands* GDX9EffectScriptContext::findScript(D3DXHANDLE handle) const
{
    const auto found = scripts_.find(handle);
    return found != scripts_.end() ? found->second.get() : nullptr;
}

bool GDX9EffectScriptContext::findPassIndex(ID3DXEffect* effect, D3DXHANDLE technique, std::string_view name,
                                            int32_t& index)
{
    index = 0;
    D3DXTECHNIQUE_DESC desc{};
    if (effect == nullptr || FAILED(effect->GetTechniqueDesc(technique, &desc)))
        return false;
    for (uint32_t i = 0; i < desc.Passes; ++i) {
        D3DXPASS_DESC passDesc{};
        if (SUCCEEDED(effect->GetPassDesc(effect->GetPass(technique, i), &passDesc)) && passDesc.Name != nullptr &&
            name == passDesc.Name) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

HRESULT GDX9EffectScriptContext::parseGlobalScript(ID3DXEffect* effect, D3DXHANDLE parameter)
{
    if (effect == nullptr || parameter == nullptr)
        return E_FAIL;
    D3DXPARAMETER_DESC desc{};
    if (FAILED(effect->GetParameterDesc(parameter, &desc)) || desc.Annotations == 0)
        return E_FAIL;
    return readAnnotation(effect, parameter, global_);
}

HRESULT GDX9EffectScriptContext::parseTechniqueScript(ID3DXEffect* effect, D3DXHANDLE technique, Commands& list)
{
    if (effect == nullptr || technique == nullptr)
        return E_FAIL;
    currentTechnique_ = technique;
    D3DXTECHNIQUE_DESC desc{};
    if (FAILED(effect->GetTechniqueDesc(technique, &desc)) || desc.Annotations == 0)
        return E_FAIL;
    return readAnnotation(effect, technique, list);
}

HRESULT GDX9EffectScriptContext::parsePassScript(ID3DXEffect* effect, D3DXHANDLE pass, Commands& list)
{
    if (effect == nullptr || pass == nullptr)
        return E_FAIL;
    currentPass_ = pass;
    D3DXPASS_DESC desc{};
    if (FAILED(effect->GetPassDesc(pass, &desc)) || desc.Annotations == 0)
        return E_FAIL;
    return readAnnotation(effect, pass, list);
}

HRESULT GDX9EffectScriptContext::readAnnotation(ID3DXEffect* effect, D3DXHANDLE object, Commands& list)
{
    const D3DXHANDLE annotation = effect->GetAnnotationByName(object, "Script");
    if (annotation == nullptr)
        return E_FAIL;
    const char* text = nullptr;
    if (FAILED(effect->GetString(annotation, &text)) || text == nullptr)
        return E_FAIL;
    parse(effect, scriptWiden(text), list);
    return D3D_OK;
}

void GDX9EffectScriptContext::readOnce(ID3DXEffect* effect, D3DXHANDLE handle, Reader reader)
{
    if (handle == nullptr)
        return;
    auto& slot = scripts_[handle];
    if (slot != nullptr)
        return;
    slot = std::make_unique<Commands>();
    Commands& list = *slot;
    if (depth_ >= kMaxNesting)
        return;
    ++depth_;
    (this->*reader)(effect, handle, list);
    --depth_;
}

void GDX9EffectScriptContext::parse(ID3DXEffect* effect, std::wstring_view text, Commands& list)
{
    ScriptTokens tokens(text);
    std::wstring name;
    std::wstring token;
    bool quoted = false;
    while (tokens.next(name, quoted)) {
        GDX9ScriptCommand command;
        bool terminated = false;
        if (!tokens.next(token, quoted) || (!quoted && token == L";")) {
            terminated = true;
        } else if (!quoted && token == L"=") {
            if (tokens.peek() != L';' && tokens.next(token, quoted))
                command.value = token;
        }
        command.id = commandId(name);
        if (command.id != 0) {
            // The command goes in after what it names was read, as it reads in the script.
            resolve(effect, command);
            list.push_back(std::move(command));
        }
        if (!terminated)
            tokens.skipSemicolon();
    }
}

void GDX9EffectScriptContext::resolve(ID3DXEffect* effect, GDX9ScriptCommand& command)
{
    if (effect == nullptr)
        return;
    const std::string value = scriptNarrow(command.value);
    switch (command.id) {
    case GDX9ScriptCommand::kPass: {
        const D3DXHANDLE technique = currentTechnique_;
        if (isDecimal(command.value)) {
            command.index = std::stoi(value);
            command.handle = effect->GetPass(technique, static_cast<uint32_t>(command.index));
        } else {
            command.handle = effect->GetPassByName(technique, value.c_str());
            findPassIndex(effect, technique, value, command.index);
        }
        readOnce(effect, command.handle, &GDX9EffectScriptContext::parsePassScript);
        break;
    }
    case GDX9ScriptCommand::kTechnique: {
        command.handle = effect->GetTechniqueByName(value.c_str());
        readOnce(effect, command.handle, &GDX9EffectScriptContext::parseTechniqueScript);
        break;
    }
    case GDX9ScriptCommand::kRenderColorTarget0:
    case GDX9ScriptCommand::kRenderColorTarget1:
    case GDX9ScriptCommand::kRenderDepthStencilTarget:
        if (!value.empty()) {
            command.handle = effect->GetParameterByName(nullptr, value.c_str());
            IDirect3DBaseTexture9* texture = nullptr;
            if (command.handle != nullptr && SUCCEEDED(effect->GetTexture(command.handle, &texture)) &&
                texture != nullptr)
                texture->Release();
        }
        break;
    case GDX9ScriptCommand::kDraw:
        break;
    default:
        if (!value.empty())
            command.handle = effect->GetParameterByName(nullptr, value.c_str());
        break;
    }
}
