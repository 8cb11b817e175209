// One pass of the shadow-map blur: the map-sized quad with its texture coordinates.
void main()
{
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
