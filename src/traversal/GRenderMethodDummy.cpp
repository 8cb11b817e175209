#include "traversal/GRenderMethodDummy.h"

RT_DEFINE_TYPE(GRenderMethodDummy, GRenderMethod)
