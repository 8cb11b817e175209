#pragma once
// A graph host for tests of the movie layer: opens files by path into memory streams and records every
// location it was asked for; its frame cap is a field.

#include "platform/com/ComObject.h"
#include "platform/com/MemoryStream.h"
#include "platform/dshow/DShowInterfaces.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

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

}  // namespace testsupport
