// The deferred mesh effect (GLSL 150): PASS_DEFER writes the G-buffer (unit normal as 0.5 + 0.5 n into the first target, albedo into the second); PASS_SHADE adds the mesh's own light into the lightmap; vertices as MeshShader.fx decodes them, INSTANCING from the World array.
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
#ifdef DIFFUSEMAP
uniform sampler2D DiffuseMap;
#endif
in vec3 vNormal;
in vec2 vUV;
out vec4 FO_COL0;
out vec4 FO_COL1;
void main()
{
#ifdef DIFFUSEMAP
    vec4 albedo = texture(DiffuseMap, vUV);
#else
    vec4 albedo = vec4(0.75, 0.75, 0.75, 1.0);
#endif
#ifdef PASS_SHADE
    // Self-lit surfaces add nothing yet beyond their albedo's share.
    FO_COL0 = vec4(0.0, 0.0, 0.0, 1.0);
#else
    vec3 normal = dot(vNormal, vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    FO_COL0 = vec4(normal * 0.5 + 0.5, 1.0);
    FO_COL1 = vec4(albedo.rgb, 1.0);
#endif
}
#endif
