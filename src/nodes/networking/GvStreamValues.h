#pragma once

// The event stream sensor's table between field types and collaboration wire types: which wire type a
// changed field is sent as, and which received wire type is written into a field of each type.

#include "net/CFieldValue.h"

class GvField;

// The field's value as its wire type; false for a type that is not sent (SFColorRGBA, MFColorRGBA, MFTime,
// SFVec2d, MFVec2d, nodes, images and the types the wire has none for).
bool gvFieldToWire(const GvField& field, CFieldValue& value);
// Writes a received value into the field, with its event, when the field's type is the one the wire type
// stands for; false (nothing written) otherwise.
bool gvWireToField(const CFieldValue& value, GvField& field);
