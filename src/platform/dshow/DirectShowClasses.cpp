#include "platform/dshow/DirectShowClasses.h"

#include "platform/com/ComCreate.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaDecoderFilter.h"
#include "platform/dshow/MediaSourceFilter.h"
#include "platform/dshow/MultiMediaStream.h"
#include "platform/dshow/MultiMediaStreamClass.h"
#include "platform/dshow/Renderers.h"
#include "platform/dshow/SampleGrabberFilter.h"

#include <cwchar>
#include <new>

namespace {

using CreateFunction = HRESULT (*)(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

// Lives as long as the table: its references are never the last.
class ClassFactory final : public IClassFactory {
public:
    ClassFactory(const CLSID& clsid, CreateFunction create) : clsid_(clsid), create_(create) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return comQuerySingle(static_cast<IClassFactory*>(this), iid, IID_IClassFactory, object);
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        return create_(clsid_, outer, iid, object);
    }
    HRESULT LockServer(int32_t) override { return S_OK; }

private:
    CLSID clsid_;
    CreateFunction create_;
};

template <HRESULT (*Create)(IUnknown*, REFIID, void**)>
HRESULT plain(const CLSID&, IUnknown* outer, REFIID iid, void** object)
{
    return Create(outer, iid, object);
}

struct ClassEntry {
    const CLSID* clsid;
    const wchar_t* progId;
    CreateFunction create;
};

const ClassEntry kClasses[] = {
    {&CLSID_FilterGraph, L"FilterGraph", plain<FilterGraph::create>},
    {&CLSID_VideoMixingRenderer9, nullptr, plain<VideoRenderer::create>},
    {&CLSID_DSoundRender, nullptr, plain<AudioRenderer::create>},
    {&CLSID_SampleGrabber, nullptr, plain<SampleGrabberFilter::create>},
    {&CLSID_AMMultiMediaStream, nullptr, plain<createMultiMediaStream>},
    {&CLSID_AMAudioData, nullptr, plain<createAudioData>},
    {&CLSID_MediaSource, nullptr, MediaSourceFilter::create},
    {&CLSID_MP4Source, nullptr, MediaSourceFilter::create},
    {&CLSID_MKVSource, nullptr, MediaSourceFilter::create},
    {&CLSID_RtspSource, nullptr, MediaSourceFilter::create},
    {&CLSID_WMAsfReader, nullptr, MediaSourceFilter::create},
    {&CLSID_URLReader, nullptr, MediaSourceFilter::create},
    {&CLSID_MediaDecoder, nullptr, MediaDecoderFilter::create},
    {&CLSID_FfdshowVideo, nullptr, MediaDecoderFilter::create},
    {&CLSID_FfdshowAudio, nullptr, MediaDecoderFilter::create},
};

struct Messages {
    HRESULT hr;
    const wchar_t* text;
};

const Messages kMessages[] = {
    {VFW_E_INVALIDMEDIATYPE, L"An invalid media type was specified."},
    {VFW_E_NOT_CONNECTED, L"The operation cannot be performed because the pins are not connected."},
    {VFW_E_ALREADY_CONNECTED, L"The pin is already connected."},
    {VFW_E_NO_ACCEPTABLE_TYPES, L"There is no common media type between these pins."},
    {VFW_E_INVALID_DIRECTION, L"Two pins of the same direction cannot be connected together."},
    {VFW_E_NOT_STOPPED, L"The operation cannot be performed because the filter graph is not stopped."},
    {VFW_E_WRONG_STATE, L"The operation could not be performed because the filter is in the wrong state."},
    {VFW_E_CANNOT_CONNECT, L"No combination of intermediate filters could be found to make the connection."},
    {VFW_E_CANNOT_RENDER, L"No combination of filters could be found to render the stream."},
    {VFW_E_NOT_FOUND, L"The requested object was not found."},
    {VFW_E_NO_AUDIO_HARDWARE, L"Cannot play back the audio stream: no audio hardware is available."},
    {VFW_E_UNKNOWN_FILE_TYPE, L"The media type of this file is not recognized."},
    {VFW_E_UNSUPPORTED_STREAM, L"Cannot play back the file: the format is not supported."},
    {VFW_E_INVALID_FILE_FORMAT, L"The file format is invalid."},
    {VFW_E_DUPLICATE_NAME, L"A filter with this name already exists in the graph."},
    {VFW_E_NOT_IN_GRAPH, L"The filter is not in the filter graph."},
    {REGDB_E_CLASSNOTREG, L"The class is not registered."},
    {E_NOINTERFACE, L"No such interface supported."},
    {E_POINTER, L"Invalid pointer."},
    {E_FAIL, L"Unspecified error."},
    {E_OUTOFMEMORY, L"Not enough memory."},
    {E_INVALIDARG, L"The parameter is incorrect."},
    {E_NOTIMPL, L"Not implemented."},
    {E_ABORT, L"Operation aborted."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"The system cannot find the file specified."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), L"The system cannot find the path specified."},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), L"Access is denied."},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), L"The specified module could not be found."},
};

}  // namespace

const ComClassTable& installDirectShowClasses()
{
    static const ComClassTable* const kTable = [] {
        auto* table = new ComClassTable();
        for (const ClassEntry& entry : kClasses)
            table->registerClass(*entry.clsid, entry.progId, new ClassFactory(*entry.clsid, entry.create));
        registerBuiltinClassTable(table);
        return table;
    }();
    return *kTable;
}

uint32_t AMGetErrorTextW(HRESULT hr, wchar_t* text, uint32_t count)
{
    if (text == nullptr || count == 0)
        return 0;
    for (const Messages& message : kMessages)
        if (message.hr == hr) {
            const size_t n = std::min<size_t>(std::wcslen(message.text), count - 1);
            std::wmemcpy(text, message.text, n);
            text[n] = 0;
            return static_cast<uint32_t>(n);
        }
    text[0] = 0;
    return 0;
}
