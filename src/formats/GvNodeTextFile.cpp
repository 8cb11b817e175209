// The scene writer's side of the script's node-to-text methods (declared with the node methods).

#include "formats/GioTraversal.h"
#include "script/VsNodeMethods.h"
#include "vrml/GvNode.h"

bool vsWriteNodeToFile(GvNode& node, const wchar_t* fileName, int32_t format, const wchar_t* options,
                       GReporter* reporter)
{
    if (fileName == nullptr || fileName[0] == 0)
        return false;
    GioTraversal writer(fileName);
    writer.setReporter(reporter);
    if (writer.stream.status < 0)
        return false;
    writer.setFormat(format);
    writer.setOptions(options != nullptr ? options : L"");
    node.traverse(writer);
    writer.stream.close();
    return true;
}
