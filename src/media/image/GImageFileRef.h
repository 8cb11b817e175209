#pragma once

// The counted reference texture nodes hold to an image file: it makes image files with its load options
// and reader, decodes on demand when its state is asked for, and hands out the decoded image.

#include <cstdint>
#include <optional>

#include "io/GFileRef.h"
#include "media/image/GImageLoad.h"

class CDX9ImageReader;
class GImageBuffer;
class GImageFile;

class GImageFileRef : public GFileRef {
public:
    explicit GImageFileRef(const GImageLoadOptions* options = nullptr, CDX9ImageReader* reader = nullptr)
        : reader_(reader)
    {
        setOptions(options);
    }
    ~GImageFileRef() override = default;

    GFile* createFile() override;
    // Lets the file go; the state reads 0 afterwards.
    void release() override;
    // Decodes a loaded, not yet decoded file first, then the non-blocking state; 0 without a file.
    int32_t getState() override;

    // Begins or joins the load of url: in the background through manager when given (queued there when no
    // other reference loads the file already), else at once. Flag 0x200 keeps the file unshared, 8
    // bypasses the cache, 0x80 streams. The new state.
    int32_t startLoad(const GBaseUrl& base, const wchar_t* url, uint32_t flags, int32_t urlIndex,
                      const wchar_t* requesterType, int64_t notOlderThan, GReporter* reporter,
                      GResourceManager* manager);
    // Deletes the file's local copy when it is a temporary or cache copy, so a later load fetches it again.
    int32_t removeLocalCopy() { return deleteLocalFile(); }
    const GString& localFile() const { return getTypeName(); }
    int32_t fileType() const { return getFileType(); }

    // The attached file's image once it has been decoded, else null.
    GImageBuffer* getImage();
    GImageFile* imageFile() const;

    // The owners every file made here gets.
    void setOwners(const void* scene, const void* browser)
    {
        scene_ = scene;
        browser_ = browser;
    }
    // The decode options every file made here copies (null: none); a file is shared only with requests
    // that give the same ones.
    void setOptions(const GImageLoadOptions* options)
    {
        options_ = options != nullptr ? std::optional<GImageLoadOptions>(*options) : std::nullopt;
    }
    void setReader(CDX9ImageReader* reader) { reader_ = reader; }
    // The most bytes a file made here may decode one image into (0: the image buffer's own cap).
    void setImageCap(uint64_t bytes) { imageCap_ = bytes; }

private:
    std::optional<GImageLoadOptions> options_;
    CDX9ImageReader* reader_ = nullptr;
    const void* scene_ = nullptr;
    const void* browser_ = nullptr;
    uint64_t imageCap_ = 0;
};
