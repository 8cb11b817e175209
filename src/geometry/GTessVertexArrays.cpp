#include "geometry/GTessVertexArrays.h"

#include <algorithm>

namespace {

// Sized to index + 1 with the weighted sum of the sources at index; nothing when the array is empty.
void appendWeighted(PointArray* array, int32_t index, const int32_t sources[4], const float weights[4],
                    bool normalise)
{
    if (!array || array->isEmpty())
        return;
    Point3<float> sum{0.0f, 0.0f, 0.0f};
    const int32_t count = array->getCount();
    for (int32_t k = 0; k < 4; ++k) {
        if (weights[k] != 0.0f && sources[k] >= 0 && sources[k] < count)
            sum += (*array)[sources[k]] * weights[k];
    }
    if (normalise)
        sum.normalize();
    array->resize(index + 1, true);
    *array->at(index) = sum;
}

}  // namespace

void GTessVertexArrays::setTexCoordSets(int32_t count, PointArray* const* sets)
{
    texCoordSetCount_ = std::clamp(count, 0, kMaxTexCoordSets);
    for (int32_t i = 0; i < kMaxTexCoordSets; ++i)
        texCoordSets_[i] = i < texCoordSetCount_ ? sets[i] : nullptr;
}

int32_t GTessVertexArrays::combineVertex(const double position[3], const int32_t sources[4],
                                         const float weights[4])
{
    const int32_t index = vertices_.getCount();
    vertices_.append(Point3<float>{float(position[0]), float(position[1]), float(position[2])});
    appendWeighted(normals_, index, sources, weights, true);
    appendWeighted(colors_, index, sources, weights, false);
    for (int32_t s = 0; s < texCoordSetCount_; ++s)
        appendWeighted(texCoordSets_[s], index, sources, weights, false);
    return index;
}
