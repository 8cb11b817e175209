#pragma once
// The capture settings of a device text, read from the browser's settings (the keys "Capture.<device
// text>.<value>", "Default" for an empty text: texts as they stand, binary values as hexadecimal digits, two a
// byte), and the capture device a text names.

#include <string>
#include <vector>

#include "platform/com/ComRef.h"
#include "platform/com/Moniker.h"
#include "platform/dshow/DShowInterfaces.h"

class GReporter;

namespace Poco::Util {
class AbstractConfiguration;
}

struct CaptureSettings {
    bool keyExists = false;
    std::wstring video;
    std::wstring videoMoniker;
    std::wstring audio;
    std::wstring audioMoniker;
    // The video filter's persisted state, and its stored stream format (valid when both values were read;
    // the type's object and format fields are not taken from the record).
    std::vector<uint8_t> videoFilterData;
    bool hasStoredFormat = false;
    AM_MEDIA_TYPE storedType{};
    std::vector<uint8_t> storedFormat;
};

// right: the right eye's video values. Nothing is stored without settings.
CaptureSettings readCaptureSettings(const Poco::Util::AbstractConfiguration* settings, const wchar_t* deviceText,
                                    bool right);

// The stream format the stream back end asks of a camera; 0 (or empty) values ask nothing.
struct CaptureVideoFormat {
    bool keyExists = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    int32_t planes = 0;
    bool compressionWanted = false;
    uint32_t compression = 0;
    REFERENCE_TIME frameTime = 0;
};
CaptureVideoFormat readCaptureVideoFormat(const Poco::Util::AbstractConfiguration* settings,
                                          const wchar_t* deviceText);

// The device of a category named by text: "" or "Default" for the first, "@" and a number by position (the
// next when that one cannot be bound), an "@device:" name (the first device when it cannot be bound), else
// part of a friendly name. E_FAIL for none.
HRESULT findCaptureDeviceByText(const GUID& category, const wchar_t* text, ComRef<IMoniker>& moniker,
                                ComRef<IBaseFilter>& filter);

// Connects a capture output to the renderer's first input pin, or renders it with the graph's own renderers
// without one; a failure is warned to reporter and returned.
HRESULT renderCaptureOutput(IGraphBuilder* graph, IPin* out, IBaseFilter* renderer, GReporter* reporter);

// Analog video of a capture filter: reads the TV standard, routes the crossbar's tunerInput to output 0 when
// route is set, and when that input is a tuner warns its channel, frequency, range and signal strength.
void inspectAnalogVideo(IBaseFilter* filter, int32_t tunerInput, bool route, GReporter* reporter);
