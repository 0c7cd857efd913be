// The deferred terrain effect (GLSL 150): the forward terrain's geometry and colours written to the G-buffer, the normal packed into 0..1 to the first target and the albedo to the second (as the meshes write them), each with the layer's mask in alpha.
#ifdef VertexShader
in vec4 ATTR0;  // x, y: metres within the patch; LOD: z is the height / 255
in vec4 ATTR4;  // patch: height high byte, normal y, normal x, height low byte; LOD: normal z, y, x
#if !defined(BAKED) && !defined(LOD)
in vec4 ATTR6;  // u, v over the patch
#endif
uniform mat4 World;
uniform mat4 WorldViewProjection;
out vec3 vNormal;
out vec2 vWorld;
out vec2 vPatchUV;
void main()
{
#ifdef LOD
    vec4 position = vec4(ATTR0.xyz, 1.0);
    vec3 normal = vec3(ATTR4.z, ATTR4.y, ATTR4.x) * 2.0 - 1.0;
#else
    vec4 position = vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0);
    vec2 slope = vec2(ATTR4.z, ATTR4.y) * 2.0 - 1.0;
    vec3 normal = vec3(slope, sqrt(max(1.0 - dot(slope, slope), 0.0)));
#endif
    gl_Position = WorldViewProjection * position;
    vWorld = (World * position).xy;
    vNormal = normal;
#if !defined(BAKED) && !defined(LOD)
    vPatchUV = ATTR6.xy;
#else
    vPatchUV = ATTR0.xy / 48.0;
#endif
}
#endif

#ifdef FragmentShader
uniform sampler2D DiffuseMap;
uniform vec4 PatchInfo;
uniform vec4 AngleInfo;
uniform vec4 InvWorldSize;
uniform vec4 BakedData;
#ifdef SPLAT
uniform sampler2D SplatMap;
uniform vec4 SplatRemap;
#endif
in vec3 vNormal;
in vec2 vWorld;
in vec2 vPatchUV;
out vec4 FO_COL0;
out vec4 FO_COL1;
void main()
{
#ifdef BAKED
    vec4 albedo = texture(DiffuseMap, vWorld * InvWorldSize.x);
#ifdef LOD
    float alpha = 1.0;
#else
    float alpha = clamp(length(vWorld - BakedData.xy) * BakedData.z + BakedData.w, 0.0, 1.0);
#endif
#else
    vec2 uv = vWorld * PatchInfo.zw;
    uv = vec2(uv.x * AngleInfo.z - uv.y * AngleInfo.w, uv.x * AngleInfo.w + uv.y * AngleInfo.z);
    vec4 albedo = texture(DiffuseMap, uv);
#ifdef SPLAT
    float alpha = texture(SplatMap, SplatRemap.xy + vPatchUV * SplatRemap.zw).g;
#else
    float alpha = 1.0;
#endif
#endif
    vec3 normal = dot(vNormal, vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    // Both targets blend by the layer's mask: the normal into the first, the albedo into the second.
    FO_COL0 = vec4(normal * 0.5 + 0.5, alpha);
    FO_COL1 = vec4(albedo.rgb, alpha);
}
#endif
