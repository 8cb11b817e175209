// One view of a multi-view display added into the frame: the sub-pixels that show it. The views run along
// the sub-pixels of a row, one sub-pixel further on each row down, counted from the top-left pixel.
float4 ViewColor = {1, 1, 1, 1};
float2 ScreenSize = {1, 1};
float ViewIndex = 0;
float ViewCount = 1;
float Gamma = 1;
sampler2D SceneMap : register(s0);

float4 composeMain(float2 uv : TEXCOORD0) : COLOR
{
    float2 pixel = floor(uv * ScreenSize);
    float3 subPixel = 3 * pixel.x + float3(0, 1, 2) + pixel.y;
    float3 mask = 1 - step(0.5, abs(fmod(subPixel, ViewCount) - ViewIndex));
    float3 color = tex2D(SceneMap, uv).rgb * mask * ViewColor.rgb;
    return float4(pow(saturate(color), 1.0 / Gamma), 1);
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
