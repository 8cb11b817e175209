
// Flat colour or a texture over a quad.
float4x4 transform : WORLDVIEWPROJECTION;
float4 colour : DIFFUSE < string UIName = "Colour"; float UIMin = 0.5; > = {1, 0, 0, 1};
texture picture : DIFFUSEMAP < string ResourceName = "picture.png"; float2 ViewportRatio = {0.5, 0.5}; >;
sampler2D pictureSampler = sampler_state { Texture = <picture>; MinFilter = Point; MagFilter = Point; };

struct VS_OUT { float4 position : POSITION; float2 uv : TEXCOORD0; };
VS_OUT vertexMain(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.position = mul(position, transform);
    o.uv = uv;
    return o;
}
float4 flatMain() : COLOR { return colour; }
float4 texturedMain(float2 uv : TEXCOORD0) : COLOR { return tex2D(pictureSampler, uv); }

technique Flat < string Script = "Pass=P0;"; >
{
    pass P0
    {
        VertexShader = compile vs_2_0 vertexMain();
        PixelShader = compile ps_2_0 flatMain();
        CullMode = None;
        ZEnable = false;
    }
}
technique Textured
{
    pass P0 < string Note = "one pass"; >
    {
        VertexShader = compile vs_3_0 vertexMain();
        PixelShader = compile ps_3_0 texturedMain();
        ZEnable = false;
    }
}
