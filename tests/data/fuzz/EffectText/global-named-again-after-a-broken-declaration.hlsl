float4x4 worldViewProj4x4 worldViewProjection;
float4 tint : registeloat2 uv : TEX worldViewProjection VS_OUT { ~~~~~~~~~~~~~~~~~~~~~~o««««««««««««««««««««««~~~’~~~~~~~