/*
 * Supplies the out-of-class runtime type definitions for the four fake nodes.
 */
#include "TransparencyFixtures.h"

namespace transparency_test {

RT_DEFINE_TYPE(FakeGeometry, GvNode)
RT_DEFINE_TYPE(FakeAppearance, GvNode)
RT_DEFINE_TYPE(FakeLight, GvNode)
RT_DEFINE_TYPE(FakeTextureNode, GvNode)

}  // namespace transparency_test
