// The terrain's helper effect (GLSL 150): PASS_SHADOW draws the patch grid, lifted by its packed heights, into the shadow map's depth only.
#ifdef VertexShader
in vec4 ATTR0;  // x, y: metres within the patch
in vec4 ATTR4;  // height high byte, normal y, normal x, height low byte
uniform mat4 WorldViewProjection;
void main()
{
    gl_Position = WorldViewProjection * vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0);
}
#endif

#ifdef FragmentShader
out vec4 FO_COL0;
void main()
{
    FO_COL0 = vec4(0.0);
}
#endif
