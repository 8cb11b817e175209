#pragma once
// Free functions over the movie layer's graphs, filters and pins that the movie players share: finding
// pins, adding and connecting filters, rendering a filter's outputs, reading formats, loading saved graphs
// and filter states, registering a graph in the running object table, and result texts. None keeps state.

#include <cstdint>

#include "base/GString.h"
#include "platform/com/ComRef.h"
#include "platform/dshow/DShowInterfaces.h"

// Renders every unconnected output pin; stops at the first failure other than VFW_E_NO_AUDIO_HARDWARE.
// S_FALSE after the last pin.
HRESULT renderOutputPins(IGraphBuilder* graph, IBaseFilter* filter);
HRESULT findFilterInterface(IGraphBuilder* graph, REFIID iid, void** object);
HRESULT addFilterByClsid(IGraphBuilder* graph, const CLSID& clsid, const wchar_t* name, IBaseFilter** filter);
// The source of Windows Media streams: the ASF reader, else the NetShow source; either must load files
// (E_NOINTERFACE otherwise). Both references are set on success.
HRESULT createWindowsMediaSource(ComRef<IBaseFilter>& source, ComRef<IFileSourceFilter>& loader);
// S_OK and the pin, or S_FALSE and none.
HRESULT findUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// S_OK and the pin, or E_FAIL.
HRESULT findFirstInputPin(IBaseFilter* filter, IPin** pin);
// The bitmap header inside a video format block, or null.
const BITMAPINFOHEADER* getVideoBitmapHeader(const AM_MEDIA_TYPE* type);
// Frees a CoTaskMemAlloc'd media type with its format block; null is ignored.
void deleteMediaType(AM_MEDIA_TYPE* type);
HRESULT getMonikerDisplayName(IMoniker* moniker, GString& text);
// No filter of the layer has property pages: E_NOINTERFACE.
HRESULT showFilterPropertyPage(IBaseFilter* filter, intptr_t ownerWindow);
// Loads a saved graph from the structured storage file at path: E_FAIL unless it is one.
HRESULT loadGraphFile(IGraphBuilder* graph, const wchar_t* path);
// Loads a filter's saved state from count bytes.
HRESULT loadFilterState(IBaseFilter* filter, const uint8_t* bytes, uint32_t count);
HRESULT addGraphToRot(IUnknown* graph, uint32_t* cookie);
void removeGraphFromRot(uint32_t cookie);
// A formatted line of at most 516 characters to the debugger output (the developer trace).
void debugPrint(const wchar_t* format, ...);
// Appends the text of result from "quartz.dll" (at most 260 characters); text is unchanged without it.
void getDirectShowErrorText(HRESULT result, GString& text);
// A time in seconds as 100-ns stream units of whole milliseconds (the rest dropped); false for a time
// that is not finite or whose units pass the 64-bit range.
bool streamTimeOfSeconds(double seconds, int64_t& units);
