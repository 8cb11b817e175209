// One pass of the shadow-map blur: the weighted sum of the source at the kernel's offsets.
uniform sampler2D TextureSampler;
uniform float SampleWeights[7];
uniform vec2 SampleOffsets[7];

void main()
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 7; i++)
        sum += SampleWeights[i] * texture2D(TextureSampler, gl_TexCoord[0].xy + SampleOffsets[i]);
    gl_FragColor = sum;
}
