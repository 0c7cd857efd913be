// The deferred mesh effect (GLSL 150): PASS_DEFER writes the G-buffer (unit normal as 0.5 + 0.5 n into the first target, albedo into the second); PASS_SHADE adds the mesh's own light into the lightmap; vertices as MeshShader.fx decodes them, INSTANCING from the World array. ROAD reads the 20-byte road vertices as Road.fx does (their surface normal from the packed along and across directions) in Road.fx's flat road colour, pulled toward the viewer by the same tenth of MiscInstancedParams.w.
#if defined(VertexShader) && defined(ROAD)
in vec4 ATTR0;  // position: signed shorts of centimetres, w 1
in vec4 ATTR3;  // along direction, read as colour (x, y, z in red, green, blue)
in vec4 ATTR6;  // along and across texture coordinates: signed shorts of value x 1000
in vec4 ATTR7;  // across direction, read as colour
uniform mat4 World;
uniform mat4 WorldViewProjection;
uniform vec4 MiscInstancedParams;
out vec3 vNormal;
out vec2 vUV;
void main()
{
    gl_Position = WorldViewProjection * vec4(ATTR0.xyz * (32767.0 / 100.0), 1.0);
    gl_Position.z -= MiscInstancedParams.w * 0.1 * gl_Position.w;
    // Across runs from the left edge to the right one: across x along points up.
    vec3 along = ATTR3.xyz * 2.0 - 1.0, across = ATTR7.xyz * 2.0 - 1.0;
    vNormal = mat3(World) * cross(across, along);
    vUV = ATTR6.xy * (32767.0 / 1000.0);
}
#elif defined(VertexShader)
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
#if defined(DIFFUSEMAP) && !defined(ROAD)
uniform sampler2D DiffuseMap;
#endif
in vec3 vNormal;
in vec2 vUV;
out vec4 FO_COL0;
out vec4 FO_COL1;
void main()
{
#if defined(ROAD)
    vec4 albedo = vec4(0.95, 0.60, 0.10, 1.0);
#elif defined(DIFFUSEMAP)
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
