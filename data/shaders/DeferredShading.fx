// The deferred composition (GLSL 150): one full-screen quad reading the G-buffer texel under each pixel; the sun over a fixed ambient as the forward meshes light themselves, plus the lightmap's light (DEFERRED_LIGHTING, exponential when ExpLighting.x is 1), all times the albedo. Accepts every composition define (SPECULAR, APPLY_SSAO, APPLY_HFAO, BAKED_SHADOW, CLOUDS, INDOOR_LIGHTING, ENVMAP, SHADOW); SHADOW scales the sun by the sun shadow mask's red; the inputs not built yet change nothing.
#ifdef VertexShader
in vec4 ATTR0;  // the unit quad: x, y in -1..1
void main()
{
    gl_Position = vec4(ATTR0.xy, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
uniform sampler2D GBufferNormal;
uniform sampler2D GBufferDiffuse;
uniform vec4 SunDirWorld;
#ifdef DEFERRED_LIGHTING
uniform sampler2D DeferredLight;
uniform vec4 ExpLighting;
#endif
#ifdef BAKED_SHADOW
uniform sampler2D BakedShadowmap;
#endif
#ifdef SHADOW
uniform sampler2D Whitebuffer;  // the sun shadow mask: red 1 lit, 0 shadowed
#endif
out vec4 FO_COL0;
void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 albedo = texelFetch(GBufferDiffuse, texel, 0);
    vec3 encoded = texelFetch(GBufferNormal, texel, 0).xyz;
    // Nothing was drawn here (no unit normal encodes as zero): the scene's clear colour stays.
    if (dot(encoded, encoded) == 0.0)
        discard;
    vec3 normal = encoded * 2.0 - 1.0;
    normal = dot(normal, normal) > 0.01 ? normalize(normal) : vec3(0.0, 0.0, 1.0);
    vec3 toSun = dot(SunDirWorld.xyz, SunDirWorld.xyz) > 0.0 ? -normalize(SunDirWorld.xyz) : vec3(0.0, 0.0, 1.0);
    float sun = 0.65 * max(dot(normal, toSun), 0.0);
#ifdef SHADOW
    sun *= texelFetch(Whitebuffer, texel, 0).r;
#endif
    vec3 light = vec3(0.35 + sun);
#ifdef DEFERRED_LIGHTING
    vec3 added = texelFetch(DeferredLight, texel, 0).rgb;
    if (ExpLighting.x > 0.5)
        added = -log2(max(added, vec3(1.0 / 256.0)));
    light += added;
#endif
    FO_COL0 = vec4(albedo.rgb * light, 1.0);
}
#endif
