#pragma once

// The loadable file of an image: loaded like any other file, then decoded into the image buffer it carries,
// through the image reader straight into a device texture when one is set, else through the decoders.
// The resource manager's worker loads and decodes it in the background; a reference (GImageFileRef)
// decodes on demand when its state is asked for.

#include <cstdint>
#include <optional>

#include "io/GFile.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GImageLoad.h"
#include "platform/com/ComTypes.h"

class CDX9ImageReader;

// Decode results besides the image operations' codes.
constexpr int32_t kDecodeNotTried = -6;
// No decoder for this type: the back end loads the local file itself.
constexpr int32_t kDecodeNoDecoder = 9999;

class GImageFile : public GFile {
    RT_DECLARE_TYPE(GImageFile);

public:
    explicit GImageFile(const GImageLoadOptions* options = nullptr, CDX9ImageReader* reader = nullptr);

    // Same URL and the same scene (else browser) of owner, or without URL the same local path, and the same
    // decode options; the other file must be of this file's class or derived from it.
    bool sameFileAs(GFile* other) override;
    // Loads when not yet asked for, then decodes a loaded file once; a failed decode makes the load state 4.
    int32_t readContent() override;
    int32_t deviceLost(int32_t value) override;
    int32_t deviceReset(int32_t value) override;
    int32_t releaseDeviceObjects(int32_t value) override;

    // True when decodeResult is 0 or more (9999, no decoder, included). Null options: the file's own.
    bool decode(const GImageLoadOptions* options);
    // Back to the not-decoded state: the reader forgotten, pixels and device objects freed.
    void freeImage();
    // Loaded, and its content is a local file or a stream.
    bool hasLocalData();
    // Decodes when loaded and not decoded yet; whether a decode ran and failed.
    bool decodeIfDue(const GImageLoadOptions* options, bool& failed);

    // The owners that decide which requests share the file; compared by identity only.
    void setOwners(const void* scene, const void* browser);

    uint8_t decoded = 0;
    int32_t decodeResult = kDecodeNotTried;
    HRESULT deviceResult = 1;
    GImageBuffer image;
    // The file's own copy: it is decoded in the background, and requesters with other options get other files.
    const std::optional<GImageLoadOptions> loadOptions;
    uint32_t textureFlags = 0;
    CDX9ImageReader* reader = nullptr;
    const void* ownerScene = nullptr;
    const void* ownerBrowser = nullptr;

protected:
    ~GImageFile() override = default;

private:
    // The decoder path with or without a stream; the result for decodeResult.
    int32_t decodeWithDecoders(IStream* stream, const GImageLoadOptions* options);
    int32_t loadLocalFile(const GImageLoadOptions* options);
    bool readerTakes() const;
};

// URLs the texture nodes never take from a cache.
bool isNoCacheUrl(const wchar_t* url);
