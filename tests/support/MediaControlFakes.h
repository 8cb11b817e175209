#pragma once
// Seeking and audio interfaces of a graph that record what a player asks and answer set results.

#include "platform/dshow/DShowInterfaces.h"

#include <vector>

namespace testsupport {

class RecordingSeeking final : public IMediaSeeking {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT GetCapabilities(uint32_t* capabilities) override { return *capabilities = 0xFF, S_OK; }
    HRESULT CheckCapabilities(uint32_t*) override { return S_OK; }
    HRESULT GetDuration(int64_t* duration) override { return *duration = 0, S_OK; }
    HRESULT GetCurrentPosition(int64_t* position) override { return *position = current, S_OK; }
    HRESULT SetPositions(int64_t* position, uint32_t flags, int64_t* stop, uint32_t stopFlags) override
    {
        positions.push_back(*position);
        positionFlags.push_back(flags);
        stopsGiven += stop != nullptr || stopFlags != AM_SEEKING_NoPositioning ? 1 : 0;
        return seekAnswer;
    }
    HRESULT GetPreroll(int64_t* preroll) override { return *preroll = 0, S_OK; }
    HRESULT SetRate(double rate) override { return rates.push_back(rate), rateAnswer; }
    HRESULT GetRate(double* rate) override { return *rate = 1.0, S_OK; }

    int64_t current = 0;
    HRESULT seekAnswer = S_OK;
    HRESULT rateAnswer = S_OK;
    std::vector<int64_t> positions;
    std::vector<uint32_t> positionFlags;
    int stopsGiven = 0;
    std::vector<double> rates;
};

class RecordingAudio final : public IBasicAudio {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT put_Volume(int32_t value) override
    {
        if (SUCCEEDED(putAnswer))
            volume = value;
        puts.push_back(value);
        return putAnswer;
    }
    HRESULT get_Volume(int32_t* value) override
    {
        if (SUCCEEDED(getAnswer))
            *value = volume;
        return getAnswer;
    }
    HRESULT put_Balance(int32_t) override { return S_OK; }
    HRESULT get_Balance(int32_t* balance) override { return *balance = 0, S_OK; }

    int32_t volume = 0;
    HRESULT getAnswer = S_OK;
    HRESULT putAnswer = S_OK;
    std::vector<int32_t> puts;
};

}  // namespace testsupport
