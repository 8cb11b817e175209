/*
 * Supplies the type definitions that go with the declarations in both test node classes.
 */
#include "TraversalTestNodes.h"

RT_DEFINE_TYPE(TestGroupNode, GvGroup)
RT_DEFINE_TYPE(TestBoxNode, GvNode)
