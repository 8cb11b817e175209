#include "device/dx9/GDX9Material.h"

void GDX9Material::onLastRelease()
{
    if (orphaned)
        delete this;
}
