#include "nodes/navigation/GvGeoNavigator.h"

RT_DEFINE_TYPE(GvGeoNavigator, GvNode)
GV_DEFINE_FIELD_TABLE(GvGeoNavigator)

GvGeoNavigator::GvGeoNavigator()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
}
