#include "device/opengl/GOpenGLCalls.h"

#include <cstring>

namespace {

template <class Function>
bool resolveByName(Function& slot, const char* name, const GlResolver& resolve)
{
    slot = reinterpret_cast<Function>(resolve(name));
    return slot != nullptr;
}

}  // namespace

struct GOpenGLCalls::KnownExtension {
    const char* name;
    // Null for an extension without entry points.
    bool (GOpenGLCalls::*load)();
};

// Compared in this order; the first equal name decides.
const GOpenGLCalls::KnownExtension GOpenGLCalls::kKnownExtensions[] = {
    {"GL_VERSION_1_2", &GOpenGLCalls::loadVersion12},
    {"GL_VERSION_1_3", &GOpenGLCalls::loadVersion13},
    {"GL_VERSION_1_4", &GOpenGLCalls::loadVersion14},
    {"GL_VERSION_1_5", &GOpenGLCalls::loadVersion15},
    {"GL_ARB_depth_texture", nullptr},
    {"GL_ARB_fragment_program", nullptr},
    {"GL_ARB_fragment_program_shadow", nullptr},
    {"GL_ARB_fragment_shader", nullptr},
    {"GL_ARB_matrix_palette", nullptr},
    {"GL_ARB_multisample", nullptr},
    {"GL_ARB_multitexture", &GOpenGLCalls::loadArbMultitexture},
    {"GL_ARB_occlusion_query", &GOpenGLCalls::loadArbOcclusionQuery},
    {"GL_ARB_point_parameters", &GOpenGLCalls::loadArbPointParameters},
    {"GL_ARB_point_sprite", nullptr},
    {"GL_ARB_shader_objects", &GOpenGLCalls::loadArbShaderObjects},
    {"GL_ARB_shadow", nullptr},
    {"GL_ARB_shadow_ambient", nullptr},
    {"GL_ARB_texture_border_clamp", nullptr},
    {"GL_ARB_texture_compression", &GOpenGLCalls::loadArbTextureCompression},
    {"GL_ARB_texture_cube_map", nullptr},
    {"GL_ARB_texture_env_add", nullptr},
    {"GL_ARB_texture_env_combine", nullptr},
    {"GL_ARB_texture_env_dot3", nullptr},
    {"GL_ARB_texture_mirrored_repeat", nullptr},
    {"GL_ARB_texture_non_power_of_two", nullptr},
    {"GL_ARB_transpose_matrix", &GOpenGLCalls::loadArbTransposeMatrix},
    {"GL_ARB_vertex_buffer_object", &GOpenGLCalls::loadArbVertexBufferObject},
    {"GL_ARB_vertex_program", &GOpenGLCalls::loadArbVertexProgram},
    {"GL_ARB_vertex_shader", &GOpenGLCalls::loadArbVertexShader},
    {"GL_ARB_window_pos", &GOpenGLCalls::loadArbWindowPos},
    {"GL_EXT_abgr", nullptr},
    {"GL_EXT_bgra", nullptr},
    {"GL_EXT_blend_color", &GOpenGLCalls::loadExtBlendColor},
    {"GL_EXT_blend_equation_separate", &GOpenGLCalls::loadExtBlendEquationSeparate},
    {"GL_EXT_blend_func_separate", &GOpenGLCalls::loadExtBlendFuncSeparate},
    {"GL_EXT_blend_minmax", &GOpenGLCalls::loadExtBlendMinmax},
    {"GL_EXT_blend_subtract", nullptr},
    {"GL_EXT_compiled_vertex_array", &GOpenGLCalls::loadExtCompiledVertexArray},
    {"GL_EXT_depth_bounds_test", &GOpenGLCalls::loadExtDepthBoundsTest},
    {"GL_EXT_draw_range_elements", nullptr},
    {"GL_EXT_fog_coord", &GOpenGLCalls::loadExtFogCoord},
    {"GL_EXT_multi_draw_arrays", &GOpenGLCalls::loadExtMultiDrawArrays},
    {"GL_EXT_packed_pixels", nullptr},
    {"GL_EXT_paletted_texture", &GOpenGLCalls::loadExtPalettedTexture},
    {"GL_EXT_pixel_buffer_object", nullptr},
    {"GL_EXT_point_parameters", &GOpenGLCalls::loadExtPointParameters},
    {"GL_EXT_rescale_normal", nullptr},
    {"GL_EXT_secondary_color", &GOpenGLCalls::loadExtSecondaryColor},
    {"GL_EXT_separate_specular_color", nullptr},
    {"GL_EXT_shadow_funcs", nullptr},
    {"GL_EXT_shared_texture_palette", nullptr},
    {"GL_EXT_stencil_two_side", &GOpenGLCalls::loadExtStencilTwoSide},
    {"GL_EXT_stencil_wrap", nullptr},
    {"GL_EXT_texture_compression_s3tc", nullptr},
    {"GL_EXT_texture_cube_map", nullptr},
    {"GL_EXT_texture_edge_clamp", nullptr},
    {"GL_EXT_texture_env_add", nullptr},
    {"GL_EXT_texture_env_combine", nullptr},
    {"GL_EXT_texture_env_dot3", nullptr},
    {"GL_EXT_texture_filter_anisotropic", nullptr},
    {"GL_EXT_texture_lod_bias", nullptr},
    {"GL_EXT_texture_object", &GOpenGLCalls::loadExtTextureObject},
    {"GL_EXT_texture3D", &GOpenGLCalls::loadExtTexture3D},
    {"GL_EXT_vertex_array", &GOpenGLCalls::loadExtVertexArray},
    {"GL_EXT_vertex_weighting", &GOpenGLCalls::loadExtVertexWeighting},
    {"GL_HP_occlusion_test", nullptr},
    {"GL_IBM_texture_mirrored_repeat", nullptr},
    {"GL_NV_blend_square", nullptr},
    {"GL_NV_copy_depth_to_color", nullptr},
    {"GL_NV_depth_clamp", nullptr},
    {"GL_NV_fence", &GOpenGLCalls::loadNvFence},
    {"GL_NV_float_buffer", nullptr},
    {"GL_NV_fog_distance", nullptr},
    {"GL_NV_fragment_program", &GOpenGLCalls::loadNvFragmentProgram},
    {"GL_NV_half_float", &GOpenGLCalls::loadNvHalfFloat},
    {"GL_NV_light_max_exponent", nullptr},
    {"GL_NV_multisample_filter_hint", nullptr},
    {"GL_NV_occlusion_query", &GOpenGLCalls::loadNvOcclusionQuery},
    {"GL_NV_packed_depth_stencil", nullptr},
    {"GL_NV_pixel_data_range", &GOpenGLCalls::loadNvPixelDataRange},
    {"GL_NV_point_sprite", &GOpenGLCalls::loadNvPointSprite},
    {"GL_NV_primitive_restart", &GOpenGLCalls::loadNvPrimitiveRestart},
    {"GL_NV_register_combiners", &GOpenGLCalls::loadNvRegisterCombiners},
    {"GL_NV_register_combiners2", &GOpenGLCalls::loadNvRegisterCombiners2},
    {"GL_NV_texgen_reflection", nullptr},
    {"GL_NV_texture_compression_vtc", nullptr},
    {"GL_NV_texture_env_combine4", nullptr},
    {"GL_NV_texture_expand_normal", nullptr},
    {"GL_NV_texture_rectangle", nullptr},
    {"GL_NV_texture_shader", nullptr},
    {"GL_NV_texture_shader2", nullptr},
    {"GL_NV_texture_shader3", nullptr},
    {"GL_NV_vertex_array_range", &GOpenGLCalls::loadNvVertexArrayRange},
    {"GL_NV_vertex_array_range2", nullptr},
    {"GL_NV_vertex_program", &GOpenGLCalls::loadNvVertexProgram},
    {"GL_ARB_framebuffer_object", &GOpenGLCalls::loadArbFramebufferObject},
    {"GL_EXT_framebuffer_object", &GOpenGLCalls::loadExtFramebufferObject},
    {"GL_EXT_framebuffer_multisample", &GOpenGLCalls::loadExtFramebufferMultisample},
    {"GL_EXT_framebuffer_blit", &GOpenGLCalls::loadExtFramebufferBlit},
    {"GL_ARB_draw_buffers", &GOpenGLCalls::loadArbDrawBuffers},
    {"GL_NV_vertex_program1_1", nullptr},
    {"GL_NV_vertex_program2", nullptr},
    {"GL_SGIS_generate_mipmap", nullptr},
    {"GL_SGIS_texture_lod", nullptr},
    {"GL_SGIX_depth_texture", nullptr},
    {"GL_SGIX_shadow", nullptr},
    {"GL_WIN_swap_hint", &GOpenGLCalls::loadWinSwapHint},
    {"WGL_ARB_buffer_region", &GOpenGLCalls::loadWglArbBufferRegion},
    {"WGL_ARB_extensions_string", &GOpenGLCalls::loadWglArbExtensionsString},
    {"WGL_ARB_pbuffer", &GOpenGLCalls::loadWglArbPbuffer},
    {"WGL_ARB_pixel_format", &GOpenGLCalls::loadWglArbPixelFormat},
    {"WGL_ARB_create_context", &GOpenGLCalls::loadWglArbCreateContext},
    {"WGL_ARB_multisample", nullptr},
    {"WGL_ARB_render_texture", &GOpenGLCalls::loadWglArbRenderTexture},
    {"WGL_EXT_extensions_string", &GOpenGLCalls::loadWglExtExtensionsString},
    {"WGL_EXT_swap_control", &GOpenGLCalls::loadWglExtSwapControl},
    {"WGL_NV_float_buffer", nullptr},
    {"WGL_NV_render_depth_texture", nullptr},
    {"WGL_NV_render_texture_rectangle", nullptr},
    {"GL_NVX_conditional_render", &GOpenGLCalls::loadNvxConditionalRender},
};

#define TELVORA_GL_RESOLVE_BY_NAME(type, name) complete = resolveByName(name, #name, resolve) && complete;

bool GOpenGLCalls::loadCoreEntries(const GlResolver& resolve)
{
    bool complete = true;
    TELVORA_GL_CORE_ENTRIES(TELVORA_GL_RESOLVE_BY_NAME)
    return complete;
}

bool GOpenGLCalls::loadGluEntries(const GlResolver& resolve)
{
    bool complete = true;
    TELVORA_GLU_ENTRIES(TELVORA_GL_RESOLVE_BY_NAME)
    return complete;
}

#undef TELVORA_GL_RESOLVE_BY_NAME

bool GOpenGLCalls::loadExtension(const char* name)
{
    if (name == nullptr)
        return false;
    for (const KnownExtension& known : kKnownExtensions) {
        if (std::strcmp(known.name, name) == 0)
            return known.load == nullptr || (this->*known.load)();
    }
    return false;
}

void GOpenGLCalls::normal3fvNegated(const GLfloat* normal) const
{
    glNormal3f(-normal[0], -normal[1], -normal[2]);
}

GlProc GOpenGLCalls::procAddress(const char* name) const
{
    return wglGetProcAddress != nullptr ? wglGetProcAddress(name) : nullptr;
}

// Each group resolves in order and stops at the first entry point that is missing.
#define TELVORA_GL_RESOLVE_EXTENSION(type, name) &&resolveExtension(name, #name)

bool GOpenGLCalls::loadVersion12()
{
    return true TELVORA_GL_GROUP_VERSION12(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadVersion13()
{
    return loadVersion12() TELVORA_GL_GROUP_VERSION13(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadVersion14()
{
    return loadVersion13() TELVORA_GL_GROUP_VERSION14(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadVersion15()
{
    return loadVersion14() TELVORA_GL_GROUP_VERSION15(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbMultitexture()
{
    return true TELVORA_GL_GROUP_ARBMULTITEXTURE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbOcclusionQuery()
{
    return true TELVORA_GL_GROUP_ARBOCCLUSIONQUERY(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbPointParameters()
{
    return true TELVORA_GL_GROUP_ARBPOINTPARAMETERS(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbShaderObjects()
{
    return true TELVORA_GL_GROUP_ARBSHADEROBJECTS(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbTextureCompression()
{
    return true TELVORA_GL_GROUP_ARBTEXTURECOMPRESSION(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbTransposeMatrix()
{
    return true TELVORA_GL_GROUP_ARBTRANSPOSEMATRIX(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbVertexBufferObject()
{
    return true TELVORA_GL_GROUP_ARBVERTEXBUFFEROBJECT(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbVertexProgram()
{
    return true TELVORA_GL_GROUP_ARBVERTEXPROGRAM(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbVertexShader()
{
    return true TELVORA_GL_GROUP_ARBVERTEXSHADER(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbWindowPos()
{
    return true TELVORA_GL_GROUP_ARBWINDOWPOS(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtBlendColor()
{
    return true TELVORA_GL_GROUP_EXTBLENDCOLOR(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtBlendEquationSeparate()
{
    return true TELVORA_GL_GROUP_EXTBLENDEQUATIONSEPARATE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtBlendFuncSeparate()
{
    return true TELVORA_GL_GROUP_EXTBLENDFUNCSEPARATE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtBlendMinmax()
{
    return true TELVORA_GL_GROUP_EXTBLENDMINMAX(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtCompiledVertexArray()
{
    return true TELVORA_GL_GROUP_EXTCOMPILEDVERTEXARRAY(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtDepthBoundsTest()
{
    return true TELVORA_GL_GROUP_EXTDEPTHBOUNDSTEST(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtFogCoord()
{
    return true TELVORA_GL_GROUP_EXTFOGCOORD(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtMultiDrawArrays()
{
    return true TELVORA_GL_GROUP_EXTMULTIDRAWARRAYS(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtPalettedTexture()
{
    return true TELVORA_GL_GROUP_EXTPALETTEDTEXTURE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtPointParameters()
{
    return true TELVORA_GL_GROUP_EXTPOINTPARAMETERS(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtSecondaryColor()
{
    return true TELVORA_GL_GROUP_EXTSECONDARYCOLOR(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtStencilTwoSide()
{
    return true TELVORA_GL_GROUP_EXTSTENCILTWOSIDE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtTextureObject()
{
    return true TELVORA_GL_GROUP_EXTTEXTUREOBJECT(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtTexture3D()
{
    return true TELVORA_GL_GROUP_EXTTEXTURE3D(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtVertexArray()
{
    return true TELVORA_GL_GROUP_EXTVERTEXARRAY(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtVertexWeighting()
{
    return true TELVORA_GL_GROUP_EXTVERTEXWEIGHTING(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvFence()
{
    return true TELVORA_GL_GROUP_NVFENCE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvFragmentProgram()
{
    return true TELVORA_GL_GROUP_NVFRAGMENTPROGRAM(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvHalfFloat()
{
    return true TELVORA_GL_GROUP_NVHALFFLOAT(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvOcclusionQuery()
{
    return true TELVORA_GL_GROUP_NVOCCLUSIONQUERY(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvPixelDataRange()
{
    return true TELVORA_GL_GROUP_NVPIXELDATARANGE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvPointSprite()
{
    return true TELVORA_GL_GROUP_NVPOINTSPRITE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvPrimitiveRestart()
{
    return true TELVORA_GL_GROUP_NVPRIMITIVERESTART(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvRegisterCombiners()
{
    return true TELVORA_GL_GROUP_NVREGISTERCOMBINERS(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvRegisterCombiners2()
{
    return true TELVORA_GL_GROUP_NVREGISTERCOMBINERS2(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvVertexArrayRange()
{
    return true TELVORA_GL_GROUP_NVVERTEXARRAYRANGE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvVertexProgram()
{
    return true TELVORA_GL_GROUP_NVVERTEXPROGRAM(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbFramebufferObject()
{
    return true TELVORA_GL_GROUP_ARBFRAMEBUFFEROBJECT(TELVORA_GL_RESOLVE_EXTENSION);
}

// Drivers that export only the first of these still count as having the extension.
bool GOpenGLCalls::loadExtFramebufferObject()
{
    if (!resolveExtension(glIsRenderbufferEXT, "glIsRenderbufferEXT"))
        return false;
#define TELVORA_GL_RESOLVE_ANYWAY(type, name) resolveExtension(name, #name);
    TELVORA_GL_GROUP_EXTFRAMEBUFFEROBJECT(TELVORA_GL_RESOLVE_ANYWAY)
#undef TELVORA_GL_RESOLVE_ANYWAY
    return true;
}

bool GOpenGLCalls::loadExtFramebufferMultisample()
{
    return true TELVORA_GL_GROUP_EXTFRAMEBUFFERMULTISAMPLE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadExtFramebufferBlit()
{
    return true TELVORA_GL_GROUP_EXTFRAMEBUFFERBLIT(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadArbDrawBuffers()
{
    return true TELVORA_GL_GROUP_ARBDRAWBUFFERS(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWinSwapHint()
{
    return true TELVORA_GL_GROUP_WINSWAPHINT(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglArbBufferRegion()
{
    return true TELVORA_GL_GROUP_WGLARBBUFFERREGION(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglArbExtensionsString()
{
    return true TELVORA_GL_GROUP_WGLARBEXTENSIONSSTRING(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglArbPbuffer()
{
    return true TELVORA_GL_GROUP_WGLARBPBUFFER(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglArbPixelFormat()
{
    return true TELVORA_GL_GROUP_WGLARBPIXELFORMAT(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglArbCreateContext()
{
    return true TELVORA_GL_GROUP_WGLARBCREATECONTEXT(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglArbRenderTexture()
{
    return true TELVORA_GL_GROUP_WGLARBRENDERTEXTURE(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglExtExtensionsString()
{
    return true TELVORA_GL_GROUP_WGLEXTEXTENSIONSSTRING(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadWglExtSwapControl()
{
    return true TELVORA_GL_GROUP_WGLEXTSWAPCONTROL(TELVORA_GL_RESOLVE_EXTENSION);
}

bool GOpenGLCalls::loadNvxConditionalRender()
{
    return true TELVORA_GL_GROUP_NVXCONDITIONALRENDER(TELVORA_GL_RESOLVE_EXTENSION);
}

#undef TELVORA_GL_RESOLVE_EXTENSION
