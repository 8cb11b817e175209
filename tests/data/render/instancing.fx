// Copies of a shape placed by their per-copy matrix columns (TEXCOORD8 to TEXCOORD10), lit by nothing: the
// material's emissive colour.
float4x4 world : WORLD;
float4x4 viewProjection : VIEWPROJECTION;
float4 emissive : MATERIALEMISSIVE = {1, 0, 0, 1};

struct VS_OUT { float4 position : POSITION; };
VS_OUT copyMain(float3 position : POSITION, float4 c0 : TEXCOORD8, float4 c1 : TEXCOORD9, float4 c2 : TEXCOORD10)
{
    VS_OUT o;
    float4 p = float4(position, 1);
    float4 placed = float4(dot(p, c0), dot(p, c1), dot(p, c2), 1);
    o.position = mul(mul(placed, world), viewProjection);
    return o;
}
float4 emissiveMain() : COLOR { return emissive; }

technique RenderSceneInstance
{
    pass P0 { VertexShader = compile vs_3_0 copyMain(); PixelShader = compile ps_3_0 emissiveMain(); }
}
