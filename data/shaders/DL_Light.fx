// The deferred light effect (GLSL 150): a light volume whose pixels take the G-buffer's normal and the scene depth, rebuild the world position through ViewProjectionInverse and add the light there into the lightmap. Kinds LIGHT_POINT, LIGHT_SPOT, LIGHT_BOX (LIGHT_DIR draws nothing); SPECULAR adds a highlight scaled by SpecularStrength, LIGHT_MASK projects the Mask sprite through MaskTransform and MaskRemap, CLIP_PLANE keeps one side of a point light's plane, DITHER_LIGHTS breaks the banding, INDOOR is accepted; TAPS n darkens the light where its shadow map (ShadowMap through LightViewProjectionPersp: for point and spot lights depth linear in the distance from the light, for box lights the orthographic camera's window depth) holds a nearer caster, averaging n taps, the shadow fading out as DepthLinearization.z goes from 0 to 1; PASS_MASK is the stencil-marking variant, which writes nothing of colour. The pass sets the states: marking writes 127 into the stencil where the volume holds geometry, the lighting draw tests for 127 and adds.
#ifdef VertexShader
in vec4 ATTR0;  // volume mesh position
uniform mat4 WorldViewProjection;
void main()
{
    gl_Position = WorldViewProjection * vec4(ATTR0.xyz, 1.0);
}
#endif

#ifdef FragmentShader
out vec4 FO_COL0;
#ifdef PASS_MASK
void main()
{
    FO_COL0 = vec4(0.0);
}
#else
uniform sampler2D DepthMap;
uniform sampler2D GBufferNormal;
uniform mat4 ViewProjectionInverse;
uniform vec4 RenderTargetParams;  // 1 / width, 1 / height of the lightmap
uniform vec4 LightPos;            // point and spot: position, w the fall-off scale; box: towards the light
uniform vec4 LightDir;            // spot and box: axis and angle; point: clip plane
uniform vec4 LightColor;          // linear colour, w the fall-off slope
uniform vec4 SpotScale;           // sin of half the cone angle
uniform vec4 SpecularStrength;
uniform vec4 ExpLighting;
#ifdef LIGHT_MASK
uniform sampler2D Mask;
uniform mat4 MaskTransform;
uniform vec4 MaskRemap;
#endif
#ifdef TAPS
uniform sampler2DShadow ShadowMap;
uniform mat4 LightViewProjectionPersp;  // world to the map's texture coordinates, z linear depth
uniform vec4 ShadowParams;              // 1 / size of the light's shadow map
uniform vec4 DepthLinearization;        // z: the shadow's fade, 0 full shadow .. 1 none

// The lit fraction at a world position: outside the map's view everything is lit. The position
// moves off the surface by fOffset (about a texel's footprint there), so surfaces do not shadow
// themselves.
float LightShadow(vec3 position, vec3 normal, float fOffset)
{
    vec3 p = position + normal * fOffset;
    vec4 t = LightViewProjectionPersp * vec4(p, 1.0);
    if (t.w <= 0.0)
        return 1.0;
    vec2 uv = vec2(t.x / t.w, 1.0 - t.y / t.w);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
        return 1.0;
#ifdef LIGHT_BOX
    // The box's camera is orthographic: its map keeps the window depth, z / depth halved and moved
    // to 0.5..1 over the box.
    if (t.z < 0.0 || t.z > 1.0)
        return 1.0;
    float ref = t.z * 0.5 + 0.5 - 0.001;
#else
    float ref = t.z - 0.002;
#endif
    float lit = 0.0;
    for (int i = 0; i < TAPS; ++i) {
        // A spiral of taps within a texel and a half.
        float a = float(i) * 2.3999632;
        float r = TAPS > 1 ? sqrt((float(i) + 0.5) / float(TAPS)) * 1.5 : 0.0;
        lit += texture(ShadowMap, vec3(uv + vec2(cos(a), sin(a)) * r * ShadowParams.x, ref));
    }
    // Towards the light's shadow distance the shadow fades out, so that it does not vanish at once
    // when the light stops casting.
    return mix(lit / float(TAPS), 1.0, clamp(DepthLinearization.z, 0.0, 1.0));
}
#endif

// The third row of the rotation about axis by angle (the light's forward direction before the
// orientation flips it).
vec3 ForwardRow(vec4 axisAngle)
{
    vec3 a = dot(axisAngle.xyz, axisAngle.xyz) > 0.0 ? normalize(axisAngle.xyz) : vec3(0.0, 0.0, 1.0);
    float c = cos(axisAngle.w), s = sin(axisAngle.w), t = 1.0 - c;
    return vec3(t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c);
}

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 encoded = texelFetch(GBufferNormal, texel, 0);
    vec2 uv = gl_FragCoord.xy * RenderTargetParams.xy;
    vec4 world = ViewProjectionInverse * vec4(uv * 2.0 - 1.0, texelFetch(DepthMap, texel, 0).r * 2.0 - 1.0, 1.0);
    vec3 position = world.xyz / world.w;
    vec3 normal = encoded.xyz * 2.0 - 1.0;
    normal = dot(normal, normal) > 0.01 ? normalize(normal) : vec3(0.0, 0.0, 1.0);
    vec3 light = vec3(0.0);
#if defined(LIGHT_POINT) || defined(LIGHT_SPOT)
    vec3 toLight = LightPos.xyz - position;
    float distance = length(toLight);
    vec3 dir = distance > 0.0 ? toLight / distance : vec3(0.0, 0.0, 1.0);
    float falloff = clamp(LightPos.w + LightColor.w * distance, 0.0, 1.0);
#ifdef LIGHT_SPOT
    vec3 forward = -ForwardRow(LightDir);
    float cosHalf = sqrt(max(1.0 - SpotScale.x * SpotScale.x, 0.0));
    float cone = dot(-dir, forward);
    falloff *= smoothstep(cosHalf, mix(cosHalf, 1.0, 0.2), cone);
#endif
#ifdef TAPS
    // A texel of the 90-degree view covers about 2 x distance / size there.
    falloff *= LightShadow(position, normal, distance * 3.0 * ShadowParams.x);
#endif
#ifdef CLIP_PLANE
    // Lit on the plane's near side: the cut-off moves the plane from past the range (-1) through
    // the centre (0) to behind the light (1).
    if (dot(LightDir.xyz, position) > LightDir.w)
        falloff = 0.0;
#endif
#elif defined(LIGHT_BOX)
    // The light travels along the box; LightPos points back towards it.
    vec3 dir = dot(LightPos.xyz, LightPos.xyz) > 0.0 ? normalize(LightPos.xyz) : vec3(0.0, 0.0, 1.0);
    float falloff = 1.0;
#ifdef TAPS
    // A texel covers width / size of the box everywhere: the map's u changes by 1 / width per
    // unit across the box.
    vec3 across = vec3(LightViewProjectionPersp[0][0], LightViewProjectionPersp[1][0], LightViewProjectionPersp[2][0]);
    float fPerUnit = length(across);
    falloff *= LightShadow(position, normal, fPerUnit > 0.0 ? 1.5 * ShadowParams.x / fPerUnit : 0.0);
#endif
#else
    vec3 dir = vec3(0.0, 0.0, 1.0);
    float falloff = 0.0;
#endif
    // Wrapped diffuse: surfaces turned up to 60 degrees past the light still take some of it.
    float diffuse = clamp((dot(normal, dir) + 0.5) / 1.5, 0.0, 1.0);
    light = LightColor.rgb * diffuse * falloff;
#ifdef SPECULAR
    light += LightColor.rgb * pow(diffuse, 24.0) * falloff * SpecularStrength.x * 0.25;
#endif
#ifdef LIGHT_MASK
    vec4 maskPos = MaskTransform * vec4(position, 1.0);
    vec2 maskUV = maskPos.xy / (maskPos.w != 0.0 ? maskPos.w : 1.0);
    light *= texture(Mask, MaskRemap.xy + clamp(maskUV, 0.0, 1.0) * MaskRemap.zw).rgb;
#endif
#ifdef DITHER_LIGHTS
    light += (fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5) / 255.0 * step(0.001, falloff);
    light = max(light, vec3(0.0));
#endif
    FO_COL0 = ExpLighting.x > 0.5 ? vec4(exp2(-light), 1.0) : vec4(light, 1.0);
}
#endif
#endif
