#include "geometry/GObject.h"

RT_DEFINE_TYPE(GObject, GvNode)

GObject::GObject() = default;
GObject::~GObject() = default;

int32_t GObject::markChanged() { return 0; }

void GObject::clearChanged() {}

bool GObject::isChanged() const { return false; }

const BBox& GObject::boundingBox() { return bbox; }
