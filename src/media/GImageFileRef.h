#pragma once

// The counted reference texture nodes hold to an image file: it makes image files with its load options
// and reader, decodes on demand when its state is asked for, and hands out the decoded image.

#include <cstdint>

#include "io/GFileRef.h"

class CDX9ImageReader;
class GImageBuffer;
class GImageFile;
struct GImageLoadOptions;

class GImageFileRef : public GFileRef {
public:
    explicit GImageFileRef(const GImageLoadOptions* options = nullptr, CDX9ImageReader* reader = nullptr)
        : options_(options), reader_(reader)
    {
    }
    ~GImageFileRef() override = default;

    GFile* createFile() override;
    // Decodes a loaded, not yet decoded file first, then the non-blocking state; 0 without a file.
    int32_t getState() override;

    // The attached file's image once it has been decoded, else null.
    GImageBuffer* getImage();
    GImageFile* imageFile() const;

    // The owners every file made here gets.
    void setOwners(const void* scene, const void* browser)
    {
        scene_ = scene;
        browser_ = browser;
    }
    void setOptions(const GImageLoadOptions* options) { options_ = options; }
    void setReader(CDX9ImageReader* reader) { reader_ = reader; }

private:
    const GImageLoadOptions* options_ = nullptr;
    CDX9ImageReader* reader_ = nullptr;
    const void* scene_ = nullptr;
    const void* browser_ = nullptr;
};
