#pragma once
// The blur's parameters over one pass.
inline constexpr const char* kDx9BlurEffect = R"(
float SampleWeights[7];
float2 SampleOffsets[7];
sampler2D source : register(s0);
float4 blurMain(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < 7; i++)
        sum += SampleWeights[i] * tex2D(source, uv + SampleOffsets[i]);
    return sum;
}
technique Blur { pass P0 { PixelShader = compile ps_2_0 blurMain(); ZEnable = false; } }
)";

