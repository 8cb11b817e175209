// One pass of the shadow-map blur: the weighted sum of the map bound on stage 0 at the kernel's offsets.
// The vertices keep the fixed transform of the map-sized quad.
float SampleWeights[7];
float2 SampleOffsets[7];
sampler2D TextureSampler : register(s0);

float4 blurMain(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < 7; i++)
        sum += SampleWeights[i] * tex2D(TextureSampler, uv + SampleOffsets[i]);
    return sum;
}

technique Blurr
{
    pass P0
    {
        PixelShader = compile ps_2_0 blurMain();
        ZEnable = false;
        CullMode = None;
    }
}
