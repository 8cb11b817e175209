#pragma once
// The include handler of effects compiled for shader nodes: an include names a file beside the effect (the
// base directory); absolute names, names that climb out of it and files outside the allowed roots are
// refused, as are files past the compiler's source limit.

#include "platform/d3d9/D3DXShader.h"

#include <string>
#include <utility>

class CFXIncludeManager final : public ID3DXInclude {
public:
    static constexpr uint64_t kMaxIncludeBytes = 1u << 20;

    // An empty base directory refuses every include.
    explicit CFXIncludeManager(std::wstring baseDirectory) : base_(std::move(baseDirectory)) { }
    CFXIncludeManager(const CFXIncludeManager&) = delete;
    CFXIncludeManager& operator=(const CFXIncludeManager&) = delete;
    ~CFXIncludeManager() = default;

    HRESULT Open(D3DXINCLUDE_TYPE type, const char* name, const void* parentData, const void** data,
                 uint32_t* bytes) override;
    HRESULT Close(const void* data) override;

    // The file name resolves to below the base directory and an allowed root; empty when refused.
    std::wstring resolve(const char* name) const;

private:
    std::wstring base_;
};
