#pragma once
// The layer's multimedia-stream class: primary video decoded into DirectDraw surfaces through stream
// samples, primary audio through the default audio renderer or read as PCM into audio data objects, on a filter graph of its own or the one given.

#include "platform/com/ComTypes.h"

HRESULT createMultiMediaStream(IUnknown* outer, REFIID iid, void** object);
HRESULT createAudioData(IUnknown* outer, REFIID iid, void** object);
