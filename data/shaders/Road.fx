// Road meshes (GLSL 150): 20-byte road vertices (positions in centimetres from the object as signed shorts) drawn in one flat road colour; TRANSITION draws the same colour. The per-object MiscInstancedParams.w pulls the road toward the viewer by a tenth of it in clip depth, so that it wins over the ground its heights were sampled from.
#ifdef VertexShader
in vec4 ATTR0;  // position: signed shorts of centimetres, w 1
in vec4 ATTR6;  // along and across texture coordinates: signed shorts of value x 1000
uniform mat4 WorldViewProjection;
uniform vec4 MiscInstancedParams;
out vec2 vUV;
void main()
{
    gl_Position = WorldViewProjection * vec4(ATTR0.xyz * (32767.0 / 100.0), 1.0);
    gl_Position.z -= MiscInstancedParams.w * 0.1 * gl_Position.w;
    vUV = ATTR6.xy * (32767.0 / 1000.0);
}
#endif

#ifdef FragmentShader
in vec2 vUV;
out vec4 FO_COL0;
void main()
{
    FO_COL0 = vec4(0.95, 0.60, 0.10, 1.0);
}
#endif
