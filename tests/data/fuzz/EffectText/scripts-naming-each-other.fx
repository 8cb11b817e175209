float4 colour = {1, 0, 0, 1};
texture target : RENDERCOLORTARGET < float2 ViewportRatio = {0.5, 0.5}; >;
float sas : STANDARDSGLOBAL < string Script = "Technique=Loop; RenderColorTarget0=; Bogus=1; Clear=colour"; > = 0.8;
float4 pixelMain() : COLOR { return colour; }
technique Loop < string Script = "Technique=Loop; Technique=Other; Pass=p0; Pass=7;"; >
{
    pass p0 < string Script = "Pass=p0; RenderColorTarget=target; Draw=Buffer;"; > { PixelShader = compile ps_2_0 pixelMain(); }
}
technique Other < string Script = "Technique=Loop;"; > { pass p1 { PixelShader = compile ps_2_0 pixelMain(); } }
