/*
 * Lists the CAD node classes in one constant table and hands it to the node factories.
 */
#include "nodes/cad/CADClasses.h"

#include "nodes/cad/GvAssembly.h"
#include "nodes/cad/GvCADAssembly.h"
#include "nodes/cad/GvCADFace.h"
#include "nodes/cad/GvCADLayer.h"
#include "nodes/cad/GvCADPart.h"
#include "nodes/cad/GvPart.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// A class added to this component needs an entry here to be included in the table.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvAssembly, kNode),
    RT_CLASS(GvCADAssembly, kNode),
    RT_CLASS(GvCADFace, kNode),
    RT_CLASS(GvCADLayer, kNode),
    RT_CLASS(GvCADPart, kNode),
    RT_CLASS(GvPart, kNode),
};

}  // namespace

RTClassTable cadNodeClasses()
{
    return kClasses;
}
