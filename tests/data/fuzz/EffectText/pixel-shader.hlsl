sampler2D picture : register(s1);
float4 colour;
float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(picture, uv) * colour; }

