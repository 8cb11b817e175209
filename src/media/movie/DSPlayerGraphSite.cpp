#include "media/movie/DSPlayerGraphSite.h"

#include "media/movie/DSPlayer.h"
#include "media/movie/DirectShowUtils.h"

HRESULT DSPlayerGraphSite::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IAMGraphBuilderCallback)
        return comHandOut(static_cast<IAMGraphBuilderCallback*>(this), object);
    if (iid == IID_IGraphHost)
        return comHandOut(static_cast<IGraphHost*>(this), object);
    return E_NOINTERFACE;
}

HRESULT DSPlayerGraphSite::SelectedFilter(IMoniker* moniker)
{
    return player_ != nullptr ? player_->SelectedFilter(moniker) : E_ABORT;
}

HRESULT DSPlayerGraphSite::CreatedFilter(IBaseFilter* filter)
{
    return player_ != nullptr ? player_->CreatedFilter(filter) : E_ABORT;
}

HRESULT DSPlayerGraphSite::OpenMedia(const wchar_t* location, IStream** stream)
{
    if (stream != nullptr)
        *stream = nullptr;
    return player_ != nullptr ? player_->openMediaStream(location, stream) : E_ABORT;
}

uint64_t DSPlayerGraphSite::MaxFrameBytes() { return player_ != nullptr ? player_->maxFrameBytes : 0; }

void DSPlayerGraphSite::DebugOutput(const wchar_t* text)
{
    if (text != nullptr)
        debugPrint(L"%ls", text);
}
