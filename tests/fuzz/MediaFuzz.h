#pragma once
// What the movie targets share: a graph of the movie layer whose host serves the fuzz bytes under one name
// and refuses (and counts) every other open, with a small frame cap.

#include "FuzzSupport.h"

#include "platform/com/ComCreate.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/com/MemoryStream.h"
#include "platform/dshow/DShowInterfaces.h"
#include "platform/dshow/DirectShowClasses.h"

#include <cstring>
#include <cwchar>

namespace fuzzsupport {

inline constexpr wchar_t kFuzzMediaName[] = L"input";

class BytesHost final : public IGraphHost {
public:
    BytesHost(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IGraphHost)
            return comHandOut(static_cast<IGraphHost*>(this), object);
        return E_NOINTERFACE;
    }
    COM_REFERENCE_COUNT();
    HRESULT OpenMedia(const wchar_t* location, IStream** stream) override
    {
        *stream = nullptr;
        if (std::wcscmp(location, kFuzzMediaName) != 0) {
            ++refused;
            return E_FAIL;
        }
        return createMemoryStream(stream, data_, static_cast<uint32_t>(size_));
    }
    uint64_t MaxFrameBytes() override { return 512 * 512 * 4; }
    void DebugOutput(const wchar_t*) override {}
    int refused = 0;

private:
    ~BytesHost() = default;
    const uint8_t* data_;
    size_t size_;
};

// A graph with the host set; both go with the object.
struct FuzzGraph {
    FuzzGraph(const uint8_t* data, size_t size)
    {
        installDirectShowClasses();
        void* created = nullptr;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &created);
        check(created != nullptr, "no filter graph");
        builder.assign(static_cast<IGraphBuilder*>(created));
        static_cast<IGraphBuilder*>(created)->Release();
        host = new BytesHost(data, size);
        comQuery<IGraphHostSite>(builder.get(), IID_IGraphHostSite).get()->SetGraphHost(host);
    }
    ~FuzzGraph() { host->Release(); }
    FuzzGraph(const FuzzGraph&) = delete;
    FuzzGraph& operator=(const FuzzGraph&) = delete;
    ComRef<IGraphBuilder> builder;
    BytesHost* host = nullptr;
};

}  // namespace fuzzsupport
