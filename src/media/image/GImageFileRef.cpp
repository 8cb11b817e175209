#include "media/image/GImageFileRef.h"

#include <algorithm>

#include "base/RTRoot.h"
#include "io/GResourceManager.h"
#include "media/image/GImageFile.h"

GFile* GImageFileRef::createFile()
{
    auto* file = new GImageFile(options_ ? &*options_ : nullptr, reader_);
    file->setOwners(scene_, browser_);
    if (imageCap_ != 0)
        file->image.allocationCap = std::min<uint64_t>(imageCap_, GImageBuffer::kDefaultAllocationCap);
    return file;
}

void GImageFileRef::release()
{
    GFileRef::release();
    storeState(0);
}

int32_t GImageFileRef::startLoad(const GBaseUrl& base, const wchar_t* url, uint32_t flags, int32_t urlIndex,
                                 const wchar_t* requesterType, int64_t notOlderThan, GReporter* reporter,
                                 GResourceManager* manager)
{
    if (manager == nullptr)
        return open(base.effectiveBase().text(), url, nullptr, requesterType, flags, urlIndex, reporter, nullptr,
                    notOlderThan);
    const int32_t state = openAsync(base, url, nullptr, requesterType, flags, urlIndex, reporter, nullptr, nullptr,
                                    manager, notOlderThan);
    return state == 0 ? manager->requestLoad(*this, 1.0f) : state;
}

GImageFile* GImageFileRef::imageFile() const { return rtCast<GImageFile>(file()); }

int32_t GImageFileRef::getState()
{
    GImageFile* image = imageFile();
    if (image == nullptr)
        return file() != nullptr ? cachedState() : 0;
    bool failed = false;
    image->decodeIfDue(nullptr, failed);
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
