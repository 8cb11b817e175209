// One stereo view added into the frame: its view texture on stage 0 modulated by the eye's "ViewColor".
float4 ViewColor = {1, 1, 1, 1};
sampler2D SceneMap : register(s0);

float4 composeMain(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(SceneMap, uv) * ViewColor;
}

technique Compose
{
    pass P0
    {
        PixelShader = compile ps_2_0 composeMain();
        ZEnable = false;
        CullMode = None;
    }
}
