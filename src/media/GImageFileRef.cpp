#include "media/GImageFileRef.h"

#include "base/RTRoot.h"
#include "media/GImageFile.h"

GFile* GImageFileRef::createFile()
{
    auto* file = new GImageFile(options_, reader_);
    file->setOwners(scene_, browser_);
    return file;
}

GImageFile* GImageFileRef::imageFile() const { return rtCast<GImageFile>(file()); }

int32_t GImageFileRef::getState()
{
    GImageFile* image = imageFile();
    if (image == nullptr)
        return file() != nullptr ? cachedState() : 0;
    bool failed = false;
    image->decodeIfDue(options_, failed);
    return getLoadState();
}

GImageBuffer* GImageFileRef::getImage()
{
    GImageFile* image = imageFile();
    if (image == nullptr)
        return nullptr;
    image->lock();
    const bool ready = image->decoded != 0;
    image->unlock();
    return ready ? &image->image : nullptr;
}
