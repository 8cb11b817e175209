// Copies of a shape placed by their per-copy matrix columns (TEXCOORD8 to TEXCOORD10), then by the shape's own
// transform, drawn in one colour.
float4x4 worldViewProjection : WORLDVIEWPROJECTION;

struct VS_OUT { float4 position : POSITION; };
VS_OUT copyMain(float3 position : POSITION, float4 c0 : TEXCOORD8, float4 c1 : TEXCOORD9, float4 c2 : TEXCOORD10)
{
    VS_OUT o;
    float4 p = float4(position, 1);
    float4 placed = float4(dot(p, c0), dot(p, c1), dot(p, c2), 1);
    o.position = mul(placed, worldViewProjection);
    return o;
}
float4 red() : COLOR { return float4(1, 0, 0, 1); }

technique RenderSceneInstance
{
    pass P0 { VertexShader = compile vs_3_0 copyMain(); PixelShader = compile ps_3_0 red(); }
}
