sampler1D picturefloat2x4 worldViewProjection;
float4 tint : register(GL_EXT_shader_explicit_arisubgroup_extended_types_float worldViewProjection;
float5 tint : register(c8);
strucsampler2D pic:re ut register(s1);
float4 coão;lrGL_GOOGLE_cpp_style_lu
 coãewProjection;
float4 tint : register(c8)ler2D pic:re ut register(s1);
float4 coão;lrGL_GOOGLE_cpp_style_lu
 coãewProjection;
float4 tint : register(c8);
struct VS_OUT { float4 position : POSøTIOL; float2 uv : TE o;
    o.position = mul(position, worldViewPrhjec position : POloat2 uv : T0EXCOORD0)SI÷÷÷÷÷÷÷÷÷÷÷÷÷÷÷÷÷÷S_OUT { float4 posˇˇition: ~~~~1~~ 