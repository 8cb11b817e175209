#pragma once

// Saving a world to a file: one table from the file name to the writer and its options. The text formats
// (VRML97, X3D-VRML, X3D XML, an X3DOM page, JSON) go through the scene writer; OBJ, STL and binary X3D
// through their exporters.

class GReporter;
class GvScene;

// True when the file was written. Progress and the outcome go to the reporter ("Saving scene to %s ...",
// "Saved scene to %s" or "Saved scene to %s failed"); a null reporter uses the world's browser's.
bool saveScene(GvScene* world, const wchar_t* path, GReporter* reporter);

// The name of the format saveScene writes to path when no reader here reads it back (JSON, an X3DOM page);
// null when one does.
const wchar_t* unreadableSaveFormat(const wchar_t* path);
