// The meshes' shadow-map effect (GLSL 150): depth only, the vertices decoded as MeshShader.fx decodes them and carried through the light camera (LightView, LightProjection of the shadow scene); INSTANCING takes each instance's World from the array.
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
void main()
{
    vec4 position = vec4(ATTR0.xyz * 32767.0 * UnpackCoef.w + UnpackCoef.xyz, 1.0);
#ifdef INSTANCING
    mat4 world = World[gl_InstanceID];
#else
    mat4 world = World;
#endif
    gl_Position = LightProjection * (LightView * (world * position));
}
#endif

#ifdef FragmentShader
void main()
{
}
#endif
