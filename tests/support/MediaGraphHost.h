#pragma once
// A graph host for tests of the movie layer: opens files by path into memory streams and records every
// location it was asked for; its frame cap is a field.

#include "platform/com/ComCreate.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComRef.h"
#include "platform/com/MemoryStream.h"
#include "platform/com/Storage.h"
#include "platform/dshow/DirectShowClasses.h"
#include "platform/dshow/DShowInterfaces.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// The folder of the committed clips, ending with '/'.
inline const std::string kMediaFixtures = std::string(TELVORA_TEST_DATA) + "/media/";

inline std::wstring widePath(const std::string& path) { return std::wstring(path.begin(), path.end()); }

class MediaGraphHost final : public IGraphHost {
public:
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
        const std::string path(location, location + std::wcslen(location));
        {
            std::lock_guard<std::mutex> hold(lock);
            opened.push_back(path);
        }
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return static_cast<HRESULT>(0x80070002u);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return createMemoryStream(stream, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    uint64_t MaxFrameBytes() override { return cap; }
    void DebugOutput(const wchar_t*) override {}

    std::vector<std::string> openedPaths()
    {
        std::lock_guard<std::mutex> hold(lock);
        return opened;
    }

    uint64_t cap = uint64_t{1} << 30;
    std::mutex lock;
    std::vector<std::string> opened;
};

// One reference held, released when the holder goes.
template <class T>
struct Held {
    T* object = nullptr;
    Held() = default;
    explicit Held(T* created) : object(created) {}
    ~Held()
    {
        if (object != nullptr)
            object->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return object; }
    T* get() const { return object; }
};

// A graph of the layer with a recording host.
struct MediaGraph {
    MediaGraph()
    {
        installDirectShowClasses();
        void* created = nullptr;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &created);
        builder = static_cast<IGraphBuilder*>(created);
        host = new MediaGraphHost();
        comQuery<IGraphHostSite>(builder, IID_IGraphHostSite).get()->SetGraphHost(host);
    }
    ~MediaGraph()
    {
        builder->Release();
        host->Release();
    }
    MediaGraph(const MediaGraph&) = delete;
    MediaGraph& operator=(const MediaGraph&) = delete;
    IGraphBuilder* builder = nullptr;
    MediaGraphHost* host = nullptr;
};

// Saves graph as a structured storage file with its "ActiveMovieGraph" stream.
inline HRESULT saveGraphFile(IGraphBuilder* graph, const std::wstring& path)
{
    IStorage* storage = nullptr;
    HRESULT hr = StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE, 0, &storage);
    if (FAILED(hr))
        return hr;
    IStream* stream = nullptr;
    hr = storage->CreateStream(L"ActiveMovieGraph", STGM_WRITE, 0, 0, &stream);
    if (SUCCEEDED(hr)) {
        hr = comQuery<IPersistStream>(graph, IID_IPersistStream).get()->Save(stream, 1);
        stream->Release();
    }
    if (SUCCEEDED(hr))
        hr = storage->Commit(0);
    storage->Release();
    return hr;
}

inline int countGraphFilters(IGraphBuilder* graph)
{
    IEnumFilters* list = nullptr;
    graph->EnumFilters(&list);
    IBaseFilter* filter = nullptr;
    int count = 0;
    while (list->Next(1, &filter, nullptr) == S_OK) {
        filter->Release();
        ++count;
    }
    list->Release();
    return count;
}

// Waits for an event of the code; false when none came in time.
inline bool waitForGraphEvent(IGraphBuilder* graph, int32_t wanted, int32_t milliseconds)
{
    ComRef<IMediaEventEx> events = comQuery<IMediaEventEx>(graph, IID_IMediaEventEx);
    int32_t code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events.get()->GetEvent(&code, &p1, &p2, milliseconds) == S_OK) {
        events.get()->FreeEventParams(code, p1, p2);
        if (code == wanted)
            return true;
    }
    return false;
}

}  // namespace testsupport
