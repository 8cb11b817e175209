// One anti-aliasing sub-pass added into the frame: its view texture on stage 0 weighted by "ViewColor".
float4 ViewColor = {1, 1, 1, 1};
sampler2D SceneMap : register(s0);

float4 resolveMain(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(SceneMap, uv) * ViewColor;
}

technique Resolve
{
    pass P0
    {
        PixelShader = compile ps_2_0 resolveMain();
        ZEnable = false;
        CullMode = None;
    }
}
