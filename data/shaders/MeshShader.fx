// The forward-lit mesh effect (GLSL 150): packed positions decoded by UnpackCoef, the normal in colour order, one diffuse map, lit by the sun over a fixed ambient; INSTANCING takes each instance's world matrix from the World array.
#ifdef VertexShader
in vec4 ATTR0;  // position: signed shorts, decoded as value x step + centre
in vec4 ATTR4;  // normal, read as colour (x, y, z in red, green, blue)
in vec4 ATTR6;  // texture coordinates: signed shorts of uv x 4000
uniform vec4 UnpackCoef;
#ifdef INSTANCING
uniform mat4 World[32];
uniform mat4 ViewProjection;
#else
uniform mat4 World;
uniform mat4 WorldViewProjection;
#endif
out vec3 vNormal;
out vec2 vUV;
void main()
{
    vec4 position = vec4(ATTR0.xyz * 32767.0 * UnpackCoef.w + UnpackCoef.xyz, 1.0);
#ifdef INSTANCING
    mat4 world = World[gl_InstanceID];
    gl_Position = ViewProjection * (world * position);
#else
    mat4 world = World;
    gl_Position = WorldViewProjection * position;
#endif
    vNormal = mat3(world) * (ATTR4.xyz * 2.0 - 1.0);
    vUV = ATTR6.xy * (32767.0 / 4000.0);
}
#endif

#ifdef FragmentShader
uniform vec4 SunDirWorld;
#ifdef DIFFUSEMAP
uniform sampler2D DiffuseMap;
#endif
in vec3 vNormal;
in vec2 vUV;
out vec4 FO_COL0;
void main()
{
    // A sun direction not set yet lights from straight above.
    vec3 toSun = dot(SunDirWorld.xyz, SunDirWorld.xyz) > 0.0 ? -normalize(SunDirWorld.xyz) : vec3(0.0, 0.0, 1.0);
    vec3 normal = dot(vNormal, vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    float light = 0.35 + 0.65 * max(dot(normal, toSun), 0.0);
#ifdef DIFFUSEMAP
    vec4 albedo = texture(DiffuseMap, vUV);
#else
    vec4 albedo = vec4(0.75, 0.75, 0.75, 1.0);
#endif
    FO_COL0 = vec4(albedo.rgb * light, 1.0);
}
#endif
