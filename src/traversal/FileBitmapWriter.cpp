#include "traversal/FileBitmapWriter.h"

#include "traversal/GRenderBitmapMethod.h"

void FileBitmapWriter::run()
{
    method_.runWriter();
}
