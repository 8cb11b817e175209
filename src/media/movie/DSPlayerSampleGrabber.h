#pragma once
// The sample callback object a DSPlayer embeds: it hands samples to its player and counts its references
// on it.

#include "platform/dshow/DShowInterfaces.h"

class DSPlayer;

class DSPlayerSampleGrabber final : public ISampleGrabberCB {
public:
    explicit DSPlayerSampleGrabber(DSPlayer& owner) : owner_(owner) {}
    DSPlayerSampleGrabber(const DSPlayerSampleGrabber&) = delete;
    DSPlayerSampleGrabber& operator=(const DSPlayerSampleGrabber&) = delete;
    ~DSPlayerSampleGrabber() override = default;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT SampleCB(double time, IMediaSample* sample) override;
    HRESULT BufferCB(double time, uint8_t* buffer, int32_t length) override;

private:
    DSPlayer& owner_;
};
