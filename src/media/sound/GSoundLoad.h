#pragma once
// Sound sources into filled DirectSound buffers: "WAV" resources of the program, RIFF WAVE files read
// through a mapping, and other audio decoded by the movie layer; and empty buffers for streamed sound.
// Every loader takes a byte limit (what the world's budget can still take): a sound whose samples pass it
// is refused with E_OUTOFMEMORY and nothing kept.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/Array.h"
#include "platform/dsound/DSound.h"

class GSoundDevice;

// Load errors written to the caller's error variable; otherwise a failure HRESULT, or 0.
enum GSoundLoadError : int32_t {
    kSoundErrorFormat = 100,     // neither PCM nor extensible
    kSoundErrorOpen = 102,       // cannot be opened or mapped
    kSoundErrorShortened = 103,  // the data chunk ran past the end and was shortened
    kSoundErrorNotWave = 104,    // not RIFF WAVE
    kSoundErrorTooLarge = 105,   // compressed audio above kMaxCompressedSoundBytes
};

constexpr size_t kMaxCompressedSoundBytes = 512000;

// Why a sound file was refused, for its message: a load error above, or a failure HRESULT of the decoder.
const wchar_t* soundLoadErrorText(int32_t error);
// The most decoded bytes any one sound may hold, far above real sounds; callers pass less.
constexpr size_t kMaxDecodedSoundBytes = size_t{64} << 20;

struct GWaveChunks {
    // The first 18 bytes of the "fmt " chunk, zero where the chunk is shorter.
    WAVEFORMATEX format{};
    const uint8_t* data = nullptr;
    uint32_t dataBytes = 0;
};

// Walks the chunks of a RIFF WAVE image of size bytes, never past its end or the RIFF size. Not RIFF
// WAVE: error 104. A data chunk running past the end is shortened to it with error 103. False unless
// both a "fmt " chunk of at least 14 bytes and a "data" chunk were found.
bool findWaveChunks(const uint8_t* file, size_t size, GWaveChunks& chunks, int32_t& error);
bool isPcmWaveFormat(const WAVEFORMATEX& format);
// Locks the buffer from 0 for length bytes and copies data in; false without buffer, data or length.
bool fillSoundBuffer(IDirectSoundBuffer* buffer, const uint8_t* data, uint32_t length);

// Decodes the primary audio of the audio file image of size bytes as PCM into bytes, its format into
// format. E_OUTOFMEMORY once the bytes would pass limit, with bytes emptied.
HRESULT decodeAudioFile(const wchar_t* name, const uint8_t* file, size_t size, WAVEFORMATEX& format,
                        Array<unsigned char>& bytes, size_t limit);

IDirectSoundBuffer* createSoundBufferFromFile(IDirectSound8* device, const wchar_t* name, uint32_t flags,
                                              uint32_t* dataSize, int32_t* error, size_t limit);
IDirectSoundBuffer* createSoundBuffer3DFromFile(uint32_t flags, uint32_t* dataSize, int32_t* error,
                                                GSoundDevice& device, const wchar_t* name, size_t limit);
// The loaders on a file image in memory instead of a mapped path.
IDirectSoundBuffer* createSoundBufferFromMemory(IDirectSound8* device, const uint8_t* file, size_t size,
                                                uint32_t flags, uint32_t* dataSize, int32_t* error, size_t limit);
IDirectSoundBuffer* createSoundBuffer3DFromMemory(uint32_t flags, uint32_t* dataSize, int32_t* error,
                                                  GSoundDevice& device, const uint8_t* file, size_t size,
                                                  size_t limit);
IDirectSoundBuffer* createStreamingBuffer(IDirectSound8* device, uint32_t sampleRate, uint32_t channels,
                                          uint32_t bitsPerSample, double seconds, uint32_t* byteSize,
                                          uint32_t flags);

// The program's "WAV" resources: empty unless the program links a table of its own.
struct GWavResource {
    const wchar_t* name;
    const uint8_t* bytes;
    size_t size;
};
std::span<const GWavResource> wavResources();
