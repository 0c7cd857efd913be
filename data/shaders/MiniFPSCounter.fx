// The mini FPS meter's glyphs (GLSL 150): vertices in glyph units (pixels) as normalised signed shorts, placed on the screen by WorldViewProjection and drawn in one flat colour, color_param (black for the outline).
#ifdef VertexShader
in vec4 ATTR0;  // x, y: glyph units / 32767
uniform mat4 WorldViewProjection;
void main()
{
    gl_Position = WorldViewProjection * vec4(ATTR0.xy * 32767.0, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
uniform vec4 color_param;
out vec4 FO_COL0;
void main()
{
    FO_COL0 = vec4(color_param.rgb, 1.0);
}
#endif
