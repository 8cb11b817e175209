#include "traversal/GTexture.h"

#include "base/Matrix.h"
#include "traversal/GTextureMemoryStatistics.h"

#include <algorithm>

namespace {

// part / whole, or 1 while either is unset (negative) or the whole is empty.
float ratio(int32_t part, int32_t whole)
{
    if (part < 0 || whole <= 0)
        return 1.0f;
    return static_cast<float>(part) / static_cast<float>(whole);
}

uint32_t saturatingAdd(uint32_t sum, uint64_t bytes)
{
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{sum} + bytes, UINT32_MAX));
}

}  // namespace

void GTextureMemoryStatistics::addBytes(uint64_t bytes, uint32_t pool)
{
    totalBytes = saturatingAdd(totalBytes, bytes);
    if (pool < kPools)
        poolBytes[pool] = saturatingAdd(poolBytes[pool], bytes);
}

void GTextureMemoryStatistics::noteFrame(uint32_t frame)
{
    if (frame == 0)
        return;
    oldestFrame = std::min(oldestFrame, frame);
    newestFrame = std::max(newestFrame, frame);
}

int32_t GTexture::addMemoryStatistics(GTextureMemoryStatistics*) const
{
    return 0;
}

void GTexture::usedScale(float& u, float& v) const
{
    u = ratio(usedWidth, allocatedWidth);
    v = ratio(usedHeight, allocatedHeight);
}

bool GTexture::maxCoordinate(float& u, float& v, float& w) const
{
    w = 1.0f;
    if (!isPadded()) {
        u = 1.0f;
        v = 1.0f;
        return false;
    }
    u = ratio(usedWidth - 1, allocatedWidth - 1);
    v = ratio(usedHeight - 1, allocatedHeight - 1);
    return true;
}

void GTexture::textureMatrix(Matrix& matrix) const
{
    matrix.setIdentity();
    if (isPadded()) {
        usedScale(matrix.m[0][0], matrix.m[1][1]);
        matrix.kind = Matrix::kScale;
    }
    if (isFlipped()) {
        matrix.m[1][1] = -matrix.m[1][1];
        matrix.m[3][1] = 1.0f;
        matrix.kind = Matrix::kScale | Matrix::kTranslation;
    }
}

float GTexture::texelSize() const
{
    return 1.0f / static_cast<float>(allocatedWidth > 0 ? allocatedWidth : 1);
}

int32_t GTexture::setLOD(int32_t)
{
    return 0;
}
