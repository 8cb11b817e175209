/*
 * Defines the type record of GvSFTime, derived from GvSField.
 */
#include "vrml/GvTimeFields.h"

RT_DEFINE_TYPE(GvSFTime, GvSField)
