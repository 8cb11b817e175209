#pragma once
// What a DSPlayer lends its graph: the builder callback and the graph host, forwarded to the player while
// it is attached. The graph counts its references on this object, not on the player, so a player that
// goes away never waits for its graph to let go of it.

#include "platform/com/ComObject.h"
#include "platform/dshow/DShowInterfaces.h"

class DSPlayer;

class DSPlayerGraphSite final : public IAMGraphBuilderCallback, public IGraphHost {
public:
    explicit DSPlayerGraphSite(DSPlayer* player) : player_(player) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    COM_REFERENCE_COUNT();

    HRESULT SelectedFilter(IMoniker* moniker) override;
    HRESULT CreatedFilter(IBaseFilter* filter) override;
    HRESULT OpenMedia(const wchar_t* location, IStream** stream) override;
    uint64_t MaxFrameBytes() override;
    void DebugOutput(const wchar_t* text) override;

    // From now on every call is refused.
    void detach() { player_ = nullptr; }

private:
    ~DSPlayerGraphSite() = default;
    DSPlayer* player_;
};
