// The geometry pass of deferred-lights.wrl: the surface colour (the box is white) into the first target,
// the world position, scaled from -5..5 into 0..1, into the second.
float4x4 worldViewProjection : WORLDVIEWPROJECTION;
float4x4 world : WORLD;

struct Surface { float4 position : POSITION; float3 place : TEXCOORD0; };
Surface vertexMain(float4 position : POSITION)
{
    Surface o;
    o.position = mul(position, worldViewProjection);
    o.place = mul(position, world).xyz;
    return o;
}

struct Targets { float4 colour : COLOR0; float4 place : COLOR1; };
Targets pixelMain(float3 place : TEXCOORD0)
{
    Targets o;
    o.colour = float4(1, 1, 1, 1);
    o.place = float4(place * 0.1 + 0.5, 1);
    return o;
}

technique Main { pass p0 { VertexShader = compile vs_3_0 vertexMain(); PixelShader = compile ps_3_0 pixelMain(); } }
