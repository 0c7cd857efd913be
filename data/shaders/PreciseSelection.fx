// Precise selection's point (GLSL 150): a clip-space position and a texture coordinate whose u goes into the pixel's top 8-bit channel (alpha), which the additive blend of the bit points sums.
#ifdef VertexShader
in vec4 ATTR0;  // x, y in clip space
in vec4 ATTR6;  // u: the bit's share of the channel
out float vBit;
void main()
{
    vBit = ATTR6.x;
    gl_Position = vec4(ATTR0.xy, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
in float vBit;
out vec4 FO_COL0;
void main()
{
    FO_COL0 = vec4(0.0, 0.0, 0.0, vBit);
}
#endif
