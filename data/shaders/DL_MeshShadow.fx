// The meshes' shadow-map effect (GLSL 150): depth only, the vertices decoded as MeshShader.fx decodes them and carried through the light camera (LightView, LightProjection of the shadow scene); INSTANCING takes each instance's World from the array; a perspective light camera (point and spot lights) writes depth linear in distance. ORTHO_LIGHT, for the sun's cascades, whose light camera is orthographic: the rasterised depth is stored as it is, and with no depth write the fragments keep the early depth test.
#ifdef VertexShader
in vec4 ATTR0;  // position: signed shorts, decoded as value x step + centre
uniform vec4 UnpackCoef;
uniform mat4 LightView;
uniform mat4 LightProjection;
#ifdef INSTANCING
uniform mat4 World[32];
#else
uniform mat4 World;
#endif
#ifndef ORTHO_LIGHT
// A perspective light camera (a point or spot light's view) stores its depth linear in the view's
// distance, from 0 at the near plane to 1 at the range: the clip z before the division.
out float vLinearDepth;
out float vPerspective;
#endif
void main()
{
    vec4 position = vec4(ATTR0.xyz * 32767.0 * UnpackCoef.w + UnpackCoef.xyz, 1.0);
#ifdef INSTANCING
    mat4 world = World[gl_InstanceID];
#else
    mat4 world = World;
#endif
    gl_Position = LightProjection * (LightView * (world * position));
#ifndef ORTHO_LIGHT
    vLinearDepth = gl_Position.z;
    vPerspective = LightProjection[2][3] != 0.0 ? 1.0 : 0.0;
#endif
}
#endif

#ifdef FragmentShader
#ifdef ORTHO_LIGHT
void main() {}
#else
in float vLinearDepth;
in float vPerspective;
void main()
{
    gl_FragDepth = vPerspective > 0.5 ? clamp(vLinearDepth, 0.0, 1.0) : gl_FragCoord.z;
}
#endif
#endif
