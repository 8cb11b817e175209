#pragma once

// The methods a script calls on a node value: the node methods every ordinary node has (type and name,
// fields by name or index, defaults, matrices, boxes, child lookup, the node written as text) and the
// NameSpace object a scene stands for. The node wrapper's method dispatch enters here.

#include <cstdint>

#include "base/GAtom.h"
#include "base/GString.h"

class GReporter;
class GvBrowserServices;
class GvField;
class GvNode;
class GvScene;
class VsExprList;
class VsValue;
struct VsContext;

// Runs the node method of that name on the node and answers true; false, with out untouched, when the
// name is no node method.
bool callNodeMethod(VsValue& out, GvNode& node, GAtom name, const VsExprList& arguments, VsContext& context);

// getNode (one argument) and listAllNodes (none) on a scene; anything else is reported and gives undefined.
void callNameSpaceMethod(VsValue& out, GvScene& scene, GAtom name, const VsExprList& arguments,
                         VsContext& context);

// Follows a path of child steps separated by ',' from the node: a decimal index into "children", "@" and a
// DEF name, "#" and an SFInt32 "id", or any other text equal to an SFString "id". Null as soon as a step
// finds nothing (an empty step finds nothing).
GvNode* findSubNodeById(GvNode& node, const wchar_t* path);
// One step (count units of text) applied to the node's children.
GvNode* findSubNodeStep(GvNode& node, const wchar_t* step, int32_t count);
// The child's field "id" when it is an SFString; null otherwise.
const GvField* getIdField(const GvNode& child);

// The browser's opaque number for the object, formatted with "%p": the same for the object while the browser
// lives, and it does not tell the address. Empty without a browser that gives such numbers.
GString vsDebugIdText(GvBrowserServices* browser, const void* object);

// The scene writer's formats the text methods ask for.
constexpr int32_t kVsWriteVrml97 = 10;
constexpr int32_t kVsWriteX3d = 14;

// Writes the node alone with the scene writer into the file, in the format and then with the writer's
// option list ("key=value" pairs); false when the file cannot be written. The writer's messages go to
// reporter. Provided by the scene writer.
bool vsWriteNodeToFile(GvNode& node, const wchar_t* fileName, int32_t format, const wchar_t* options,
                       GReporter* reporter);
