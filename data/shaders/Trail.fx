// Trail ribbons (GLSL 150): world-space positions in metres, one flat magenta tinted by ColorModifier; Params.x is the ring position of the newest row, Params.y the fade factor.
#ifdef VertexShader
in vec4 ATTR0;  // position, metres, world space
in vec4 ATTR6;  // ring position and across coordinate: signed shorts of value x 2048
uniform mat4 World;
uniform mat4 WorldViewProjection;
out vec2 vUV;
void main()
{
    // The object's matrices are what the effect is given: world positions are taken back through
    // the inverse of the object's world matrix.
    gl_Position = WorldViewProjection * (inverse(World) * vec4(ATTR0.xyz, 1.0));
    vUV = ATTR6.xy * (32767.0 / 2048.0);
}
#endif

#ifdef FragmentShader
uniform vec4 ColorModifier;
uniform vec4 Params;
in vec2 vUV;
out vec4 FO_COL0;
void main()
{
    FO_COL0 = vec4(1.0, 0.2, 0.9, 1.0) * ColorModifier;
}
#endif
