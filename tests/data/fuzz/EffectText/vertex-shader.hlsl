float4x4 worldViewProjection;
float4 tint : register(c8);
struct VS_OUT { float4 position : POSITION; float2 uv : TEXCOORD0; float4 colour : COLOR0; };
VS_OUT main(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.position = mul(position, worldViewProjection);
    o.uv = uv;
    o.colour = tint;
    return o;
}
