/*
 * Lets the vertex set tests fill an integer field from a braced list in one call.
 */
#pragma once

#include <initializer_list>
#include <vector>

#include "vrml/GvScalarFields.h"

namespace vertexsettest {

inline void setInts(GvMFInt32& field, std::initializer_list<int32_t> values)
{
    const std::vector<int32_t> list(values);
    field.setValues(static_cast<int32_t>(list.size()), list.data());
}

}  // namespace vertexsettest
