#include "traversal/GViewMatrices.h"

#include "traversal/GCamera.h"

void GViewMatrices::refresh(GCamera& camera)
{
    if (!camera.matricesValid)
        camera.updateMatrices();
    viewProjection = camera.getViewProjection();
    inverseViewProjection = camera.getInverseViewProjection();
    view = camera.viewMatrix;
    inverseView.setInverse(view);
    stale = false;
}
