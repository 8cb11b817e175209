#include "nodes/texturing/TexturingClasses.h"

#include "nodes/texturing/GvApplicationTexture.h"
#include "nodes/texturing/GvBufferTexture.h"
#include "nodes/texturing/GvBumpTransform.h"
#include "nodes/texturing/GvCompositeTexture2D.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "nodes/texturing/GvImage.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvImageTextureLOD.h"
#include "nodes/texturing/GvImageTextureMipmapLOD.h"
#include "nodes/texturing/GvMovieTexture.h"
#include "nodes/texturing/GvStereoMovieTexture.h"
#include "nodes/texturing/GvMultiTexture.h"
#include "nodes/geometry/GvMultiTextureCoordinate.h"
#include "nodes/texturing/GvMultiTextureTransform.h"
#include "nodes/texturing/GvOffscreenDCTexture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "nodes/texturing/GvScaledImage.h"
#include "nodes/texturing/GvTexCoordGenNode.h"
#include "nodes/texturing/GvTexture.h"
#include "nodes/texturing/GvTextureCoordGen.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "nodes/texturing/GvTextureCoordinate3D.h"
#include "nodes/texturing/GvTextureCoordinate4D.h"
#include "nodes/texturing/GvTextureCoordinateGenerator.h"
#include "nodes/geometry/GvTextureCoordinateNode.h"
#include "nodes/texturing/GvTextureMatrixTransform.h"
#include "nodes/texturing/GvTextureTransform.h"
#include "nodes/texturing/GvTextureTransform3D.h"
#include "nodes/texturing/GvTextureTransformMatrix3D.h"
#include "nodes/texturing/GvTextureTransformNode.h"
#include "vrml/GvNodeFactory.h"

#include "nodes/texturing/GvComposedCubeMapTexture.h"
#include "nodes/texturing/GvComposedTexture3D.h"
#include "nodes/texturing/GvEnvironmentTextureNode.h"
#include "nodes/texturing/GvFontTexture.h"
#include "nodes/texturing/GvGeneratedCubeMapTexture.h"
#include "nodes/texturing/GvImageCubeMapTexture.h"
#include "nodes/texturing/GvImageTexture3D.h"
#include "nodes/texturing/GvPixelTexture3D.h"
#include "nodes/texturing/GvProceduralTexture.h"
#include "nodes/texturing/GvStereoTexture.h"
#include "nodes/texturing/GvTexture3DNode.h"
#include "nodes/texturing/GvTiledImageTexture.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvCompositeTexture2D, kNode),
    RT_CLASS(GvCompositeTexture3D, kNode),
    RT_CLASS(GvImage, kNode),
    RT_CLASS(GvImageTexture, kNode),
    RT_CLASS(GvMovieTexture, kNode),
    RT_CLASS(GvMultiTextureCoordinate, kNode),
    RT_CLASS(GvMultiTextureTransform, kNode),
    RT_CLASS(GvPixelTexture, kNode),
    RT_CLASS(GvTexture, kNode),
    RT_CLASS(GvTextureCoordinate, kNode),
    RT_CLASS(GvTextureCoordinate3D, kNode),
    RT_CLASS(GvTextureCoordinate4D, kNode),
    RT_CLASS(GvTextureCoordinateNode, kNode),
    RT_CLASS(GvTextureMatrixTransform, kNode),
    RT_CLASS(GvTextureTransform, kNode),
    RT_CLASS(GvTextureTransform3D, kNode),
    RT_CLASS(GvTextureTransformMatrix3D, kNode),
    RT_CLASS(GvTextureTransformNode, kNode),
    // Image textures with their picture in a field, and the media textures.
    RT_CLASS(GvScaledImage, kNode),
    RT_CLASS(GvImageTextureLOD, kNode),
    RT_CLASS(GvImageTextureMipmapLOD, kNode),
    RT_CLASS(GvBufferTexture, kNode),
    RT_CLASS(GvOffscreenDCTexture, kNode),
    RT_CLASS_AS(GvApplicationTexture, kNode, RTClassStatus::kFieldsOnly),
    // Multi-texturing.
    RT_CLASS(GvMultiTexture, kNode),
    RT_CLASS(GvBumpTransform, kNode),
    RT_CLASS(GvTexCoordGenNode, kNode),
    RT_CLASS(GvTextureCoordGen, kNode),
    RT_CLASS(GvTextureCoordinateGenerator, kNode),
    // Textures made from their own data or from other textures.
    RT_CLASS(GvProceduralTexture, kNode),
    RT_CLASS(GvFontTexture, kNode),
    RT_CLASS(GvStereoMovieTexture, kNode),
    RT_CLASS(GvStereoTexture, kNode),
    RT_CLASS(GvEnvironmentTextureNode, kNode),
    RT_CLASS(GvComposedCubeMapTexture, kNode),
    RT_CLASS_AS(GvGeneratedCubeMapTexture, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvImageCubeMapTexture, kNode),
    RT_CLASS(GvTexture3DNode, kNode),
    RT_CLASS_AS(GvComposedTexture3D, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS_AS(GvImageTexture3D, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS_AS(GvPixelTexture3D, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvTiledImageTexture, kNode),
};

}  // namespace

RTClassTable texturingNodeClasses()
{
    return kClasses;
}
