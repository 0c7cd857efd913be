// The water effect (GLSL 150), one flat colour: the surface lifts the water cells' template grid to the packed water height; HORIZON draws the squares beyond the map's edges at the edge level (SEABED: a darker floor).
#ifdef VertexShader
#ifdef HORIZON
in vec4 ATTR0;  // u, v over the square
uniform mat4 ViewProjection;
uniform vec4 WorldOffset;  // size x, size y, origin x, origin y (metres)
uniform vec4 WaterParams;  // z: the level (metres)
void main()
{
    vec2 xy = WorldOffset.zw + ATTR0.xy * WorldOffset.xy;
    gl_Position = ViewProjection * vec4(xy, WaterParams.z, 1.0);
}
#else
in vec4 ATTR0;  // x, y: metres within the block
in vec4 ATTR4;  // water height high byte, depth high byte, depth low byte, water height low byte
uniform mat4 WorldViewProjection;
void main()
{
    gl_Position = WorldViewProjection * vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0);
}
#endif
#endif

#ifdef FragmentShader
out vec4 FO_COL0;
void main()
{
#ifdef SEABED
    FO_COL0 = vec4(0.05, 0.12, 0.2, 1.0);
#else
    FO_COL0 = vec4(0.0, 0.7, 0.75, 1.0);
#endif
}
#endif
