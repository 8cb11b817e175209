// Two eyes in one frame: each pixel takes the left and the right view's colours through their masks, which
// repeat from the top-left pixel, "MaskSize" pixels a pattern.
float2 ScreenSize = {1, 1};
float2 MaskSize = {1, 1};
float Gamma = 1;
sampler2D SceneLeftMap : register(s0);
sampler2D SceneRightMap : register(s1);
sampler2D MaskLeftMap : register(s2);
sampler2D MaskRightMap : register(s3);

float4 composeMain(float2 uv : TEXCOORD0) : COLOR
{
    float2 pixel = floor(uv * ScreenSize);
    float2 maskUv = (fmod(pixel, MaskSize) + 0.5) / MaskSize;
    float3 color = tex2D(SceneLeftMap, uv).rgb * tex2D(MaskLeftMap, maskUv).rgb +
                   tex2D(SceneRightMap, uv).rgb * tex2D(MaskRightMap, maskUv).rgb;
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
