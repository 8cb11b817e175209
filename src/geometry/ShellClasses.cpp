#include "geometry/ShellClasses.h"

#include "geometry/GMesh.h"
#include "geometry/GNurbsShell.h"
#include "geometry/GTrimmedNurbsShell.h"
#include "geometry/GPoints.h"
#include "geometry/GPolygon.h"
#include "geometry/GPolyline.h"
#include "geometry/GPolylineI.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "geometry/GSphereSubdiv.h"

namespace {

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GShell, 0),    RT_CLASS(GShellI, 0),    RT_CLASS(GMesh, 0),         RT_CLASS(GPolygon, 0),
    RT_CLASS(GPolyline, 0), RT_CLASS(GPolylineI, 0), RT_CLASS(GPoints, 0), RT_CLASS(GSphereSubdiv, 0),
    RT_CLASS(GNurbsShell, 0), RT_CLASS(GTrimmedNurbsShell, 0),
};

}  // namespace

RTClassTable shellClasses()
{
    return kClasses;
}
