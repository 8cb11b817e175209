// The light pass of deferred-lights.wrl: each light adds its colour where it reaches the surfaces of the
// geometry pass (renderTarget0 their colour, renderTarget1 their place).
struct Light { bool on; float4 diffuseColor; float4 position; float4 direction; float range; };
Light light : LIGHT;
float2 halfPixel;
texture renderTarget0;
texture renderTarget1;
sampler2D colourSampler = sampler_state { Texture = <renderTarget0>; MinFilter = POINT; MagFilter = POINT; };
sampler2D placeSampler = sampler_state { Texture = <renderTarget1>; MinFilter = POINT; MagFilter = POINT; };

struct Quad { float4 position : POSITION; float2 uv : TEXCOORD0; };
Quad quadMain(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    Quad o;
    o.position = float4(position.xy, 0.5, 1);
    o.uv = uv;
    return o;
}

float4 surfaceAt(float2 uv) { return tex2D(colourSampler, uv); }
float3 placeAt(float2 uv) { return (tex2D(placeSampler, uv).xyz - 0.5) * 10; }

float4 directionalMain(float2 uv : TEXCOORD0) : COLOR
{
    float4 surface = surfaceAt(uv);
    return float4(surface.rgb * light.diffuseColor.rgb * surface.a, 1);
}

float4 pointMain(float2 uv : TEXCOORD0) : COLOR
{
    float4 surface = surfaceAt(uv);
    float reach = saturate(4 * (1 - distance(placeAt(uv), light.position.xyz) / light.range));
    return float4(surface.rgb * light.diffuseColor.rgb * reach * surface.a, 1);
}

float4 spotMain(float2 uv : TEXCOORD0) : COLOR
{
    float4 surface = surfaceAt(uv);
    float3 toSurface = normalize(placeAt(uv) - light.position.xyz);
    float inCone = step(0.7, dot(toSurface, normalize(light.direction.xyz)));
    return float4(surface.rgb * light.diffuseColor.rgb * inCone * surface.a, 1);
}

technique directionalLight { pass p0 { VertexShader = compile vs_3_0 quadMain(); PixelShader = compile ps_3_0 directionalMain(); } }
technique pointLight { pass p0 { VertexShader = compile vs_3_0 quadMain(); PixelShader = compile ps_3_0 pointMain(); } }
technique spotLight { pass p0 { VertexShader = compile vs_3_0 quadMain(); PixelShader = compile ps_3_0 spotMain(); } }
