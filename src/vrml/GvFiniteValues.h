#pragma once

// Whether a field's numbers are all finite. A NaN or an infinity that a script or a page writes into a
// field is refused: the field keeps its value, so a NaN that never equals itself cannot keep a world
// changing frame after frame.

class GvField;

// True for fields without floating-point numbers and for those whose every number is finite.
bool gvFieldIsFinite(const GvField& field);
