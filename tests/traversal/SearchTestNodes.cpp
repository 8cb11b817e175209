/*
 * Supplies the out-of-class type and field table definitions that HolderNode declares.
 */
#include "SearchTestNodes.h"

RT_DEFINE_TYPE(HolderNode, GvNode)
GV_DEFINE_FIELD_TABLE(HolderNode)
