// The hand-written peer's shaders. The scene is lit in one full-screen pass over the surfaces'
// normals and colours: each pixel takes the sun (its cascade sampled once from one atlas, 12 taps
// turned by the 4 x 4 noise, two cascades only where one fades into the next), the fixed ambient
// and the lamp, and the warm tint is applied as the colours are written, so the frame needs no light
// volume, shadow mask or post-processing pass. The vertex formats are the sample's: the same
// decoding as the assets are stored.
#include "RawPeerShaders.h"

namespace FRAMEGL {

// One text serves every program: the defines placed ahead of it, after the #version line it does
// not carry, pick one section and one stage, so two section names together would give two main
// functions. That is why the minimap's picture is chosen by TERRAIN_PICTURE, as TERRAIN would also
// bring in the patches' code. A fragment stage needs FRAGMENT defined and VERTEX left out, since
// the shared block declares FO_COL0 and Tinted only under FRAGMENT. MESH and BILLBOARD write
// FO_COL1 unless CASTER is set, so they also need GBUFFER. COMPOSE declares its own output and
// skips texels whose stored normal is all zero.
const char* const g_szRawPeerShaders = R"GLSL(
// ---- the lighting of the scene's surfaces, once per pixel
#ifdef COMPOSE
#ifdef VERTEX
void main()
{
    // One triangle over the whole target.
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(p, 0.0, 1.0);
}
#else
uniform sampler2D uNormals;
uniform sampler2D uColours;
uniform sampler2D uDepth;
uniform mat4 uViewProjectionInverse;
uniform vec4 uTargetSize;
uniform sampler2DShadow uShadowAtlas;  // four cascades of 2048, the i-th at ((i & 1), (i >> 1)) / 2
uniform sampler2D uNoise;
uniform mat4 uCascade[4];      // world to each cascade's map (far to near): u, 1 - v, z in -1..1
uniform vec4 uCascadeFade[4];  // x, y: the fade over the view distance; z: the slice's start (window z)
uniform mat4 uView;
uniform vec4 uSunDir;
uniform vec4 uShadowParams;    // x: noise weight, w: the taps' reach in a cascade's map
uniform vec4 uLampPos;         // position, w: fall-off offset
uniform vec4 uLampColor;       // colour, w: fall-off slope

// The lit share at a world position in one cascade's map: 12 taps in a spiral within two texels,
// turned by the pixel's noise (c, s).
float CascadeShadow(int i, vec3 world, float c, float s)
{
    vec4 t = uCascade[i] * vec4(world, 1.0);
    vec3 uvz = vec3(t.x, 1.0 - t.y, t.z * 0.5 + 0.5 - 0.0015);
    vec2 tile = vec2(float(i & 1), float(i >> 1));
    float sum = 0.0;
    for (int k = 0; k < 12; ++k) {
        float a = float(k) * 2.3999632;
        vec2 o = vec2(cos(a), sin(a)) * sqrt((float(k) + 0.5) / 12.0);
        o = vec2(c * o.x - s * o.y, s * o.x + c * o.y) * uShadowParams.w;
        sum += texture(uShadowAtlas, vec3((clamp(uvz.xy + o, 0.0, 1.0) + tile) * 0.5, uvz.z));
    }
    return sum / 12.0;
}

// Where the point's slice begins (z, the window depth) and ends (f over 1): the fade towards its end.
bool InSlice(int i, float distance, float z, out float f)
{
    f = distance * uCascadeFade[i].x + uCascadeFade[i].y;
    return f <= 1.0 && z >= uCascadeFade[i].z;
}

// The sun's lit share: the nearest cascade whose slice holds the point, and where that one fades
// out towards its far end, the cascade behind it.
float SunShadow(vec3 world, float z)
{
    float distance = (uView * vec4(world, 1.0)).z;
    int near = -1;
    float f = 0.0;
    for (int i = 3; i >= 0 && near < 0; --i)
        if (InSlice(i, distance, z, f))
            near = i;
    if (near < 0)
        return 1.0;
    float angle = texelFetch(uNoise, ivec2(gl_FragCoord.xy) & 3, 0).r * 6.2831853 * (uShadowParams.x * 3.0);
    float c = cos(angle), s = sin(angle);
    float lit = CascadeShadow(near, world, c, s);
    float fade = clamp(f, 0.0, 1.0);
    float fBehind = 0.0;
    if (fade > 0.0 && near > 0 && InSlice(near - 1, distance, z, fBehind))
        lit = mix(mix(1.0, CascadeShadow(near - 1, world, c, s), 1.0 - clamp(fBehind, 0.0, 1.0)), lit, 1.0 - fade);
    else
        lit = mix(1.0, lit, 1.0 - fade);
    return lit;
}

// The light on a surface: ambient, the sun through its shadow, the lamp.
vec3 Light(vec3 world, vec3 normal, float z)
{
    vec3 toSun = dot(uSunDir.xyz, uSunDir.xyz) > 0.0 ? -normalize(uSunDir.xyz) : vec3(0.0, 0.0, 1.0);
    float sun = 0.65 * max(dot(normal, toSun), 0.0);
    if (sun > 0.0)
        sun *= SunShadow(world, z);
    vec3 toLamp = uLampPos.xyz - world;
    float d = length(toLamp);
    float falloff = clamp(uLampPos.w + uLampColor.w * d, 0.0, 1.0);
    float diffuse = clamp((dot(normal, d > 0.0 ? toLamp / d : vec3(0.0, 0.0, 1.0)) + 0.5) / 1.5, 0.0, 1.0);
    return vec3(0.35 + sun) + uLampColor.rgb * diffuse * falloff;
}

// The colours are kept as the engine keeps them: its colour target is sRGB but written without
// encoding, so what is read back is the written value taken as sRGB.
vec3 FromSRGB(vec3 c)
{
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

out vec4 FO_COL0;
void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec3 encoded = texelFetch(uNormals, texel, 0).xyz;
    if (dot(encoded, encoded) == 0.0)
        discard;
    vec3 normal = encoded * 2.0 - 1.0;
    normal = dot(normal, normal) > 0.01 ? normalize(normal) : vec3(0.0, 0.0, 1.0);
    float z = texelFetch(uDepth, texel, 0).r * 2.0 - 1.0;
    vec4 world = uViewProjectionInverse * vec4(gl_FragCoord.xy * uTargetSize.zw * 2.0 - 1.0, z, 1.0);
    vec3 albedo = FromSRGB(texelFetch(uColours, texel, 0).rgb);
    vec3 c = albedo * Light(world.xyz / world.w, normal, z);
    FO_COL0 = vec4(clamp(clamp(c, 0.0, 1.0) * vec3(1.03125, 1.0, 0.96875), 0.0, 1.0), 1.0);
}
#endif
#endif

#if defined(FRAGMENT) && !defined(COMPOSE)
#ifndef CASTER
out vec4 FO_COL0;
#endif
#ifdef GBUFFER
out vec4 FO_COL1;
#endif
// The warm tint of the sample's post-processing, applied as the scene's colours are written.
vec4 Tinted(vec4 c)
{
#ifdef TINT
    return vec4(clamp(clamp(c.rgb, 0.0, 1.0) * vec3(1.03125, 1.0, 0.96875), 0.0, 1.0), c.a);
#else
    return c;
#endif
}
#endif

// ---- what the terrain patches and the meshes share: a world matrix, and the light's camera for
// the casters or the view's for the surfaces
#if (defined(TERRAIN) || defined(MESH)) && defined(VERTEX)
uniform mat4 World;
#ifdef CASTER
uniform mat4 LightView;
uniform mat4 LightProjection;
#else
uniform mat4 WorldViewProjection;
out vec3 vNormal;
out vec3 vWorld;
#endif
#endif

// ---- terrain patches: height and normal packed into ATTR4; BASE, SPLAT or BAKED colour
#ifdef TERRAIN
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR4;
in vec4 ATTR6;
#ifndef CASTER
out vec2 vPatchUV;
#endif
void main()
{
    vec4 p = vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0);
#ifdef CASTER
    gl_Position = LightProjection * (LightView * (World * p));
#else
    gl_Position = WorldViewProjection * p;
    vWorld = (World * p).xyz;
    vec2 slope = vec2(ATTR4.z, ATTR4.y) * 2.0 - 1.0;
    vNormal = vec3(slope, sqrt(max(1.0 - dot(slope, slope), 0.0)));
#ifdef BAKED
    vPatchUV = ATTR0.xy / 48.0;
#else
    vPatchUV = ATTR6.xy;
#endif
#endif
}
#elif !defined(CASTER)
uniform sampler2D DiffuseMap;
uniform vec4 PatchInfo;
uniform vec4 AngleInfo;
uniform vec4 InvWorldSize;
uniform vec4 BakedData;
#ifdef SPLAT
uniform sampler2D SplatMap;
uniform vec4 SplatRemap;
#endif
#ifndef GBUFFER
uniform vec4 SunDirWorld;
#endif
in vec3 vNormal;
in vec3 vWorld;
in vec2 vPatchUV;
void main()
{
#ifdef BAKED
    vec4 albedo = texture(DiffuseMap, vWorld.xy * InvWorldSize.x);
    float alpha = clamp(length(vWorld.xy - BakedData.xy) * BakedData.z + BakedData.w, 0.0, 1.0);
#else
    vec2 uv = vWorld.xy * PatchInfo.zw;
    uv = vec2(uv.x * AngleInfo.z - uv.y * AngleInfo.w, uv.x * AngleInfo.w + uv.y * AngleInfo.z);
    vec4 albedo = texture(DiffuseMap, uv);
#ifdef SPLAT
    float alpha = texture(SplatMap, SplatRemap.xy + vPatchUV * SplatRemap.zw).g;
#else
    float alpha = 1.0;
#endif
#endif
    vec3 n = dot(vNormal, vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
#ifdef GBUFFER
    // Each layer blends by its mask: the normal into the first target, the colour into the second.
    FO_COL0 = vec4(n * 0.5 + 0.5, alpha);
    FO_COL1 = vec4(albedo.rgb, alpha);
#else
    vec3 toSun = dot(SunDirWorld.xyz, SunDirWorld.xyz) > 0.0 ? -normalize(SunDirWorld.xyz) : vec3(0.0, 0.0, 1.0);
    FO_COL0 = vec4(albedo.rgb * (0.35 + 0.65 * max(dot(n, toSun), 0.0)), alpha);
#endif
}
#else
void main() {}
#endif
#endif

// ---- meshes: positions as signed shorts scaled by UnpackCoef, normals as colour
#ifdef MESH
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR4;
in vec4 ATTR6;
uniform vec4 UnpackCoef;
#ifndef CASTER
out vec2 vUV;
#endif
void main()
{
    vec4 p = vec4(ATTR0.xyz * 32767.0 * UnpackCoef.w + UnpackCoef.xyz, 1.0);
#ifdef CASTER
    gl_Position = LightProjection * (LightView * (World * p));
#else
    gl_Position = WorldViewProjection * p;
    vWorld = (World * p).xyz;
    vNormal = mat3(World) * (ATTR4.xyz * 2.0 - 1.0);
    vUV = ATTR6.xy * (32767.0 / 4000.0);
#endif
}
#elif !defined(CASTER)
uniform sampler2D DiffuseMap;
in vec3 vNormal;
in vec3 vWorld;
in vec2 vUV;
void main()
{
    vec3 n = dot(vNormal, vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0);
    FO_COL0 = vec4(n * 0.5 + 0.5, 1.0);
    FO_COL1 = vec4(texture(DiffuseMap, vUV).rgb, 1.0);
}
#else
void main() {}
#endif
#endif

// ---- billboards of distant objects: camera-facing (or light-facing) sprites of the atlas
#ifdef BILLBOARD
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR6;
in vec4 ATTR7;
in vec4 ATTR8;
uniform vec4 PatchOffset;
uniform vec4 ViewDistanceModifier;
uniform vec4 EyePosWorld;
#ifdef CASTER
uniform mat4 LightView;
uniform mat4 LightProjection;
#else
uniform mat4 ViewProjection;
#endif
out vec2 vUV;
out vec3 vColor;
out vec3 vRight;
out vec3 vUp;
out vec3 vFacing;
out vec3 vWorld;
out float vFade;
void main()
{
    vec4 a0 = ATTR0 * 32767.0;
    vec4 a6 = ATTR6 * 32767.0;
    vec4 a7 = floor(ATTR7 * 255.0 + 0.5);
    float z = a0.z < -0.5 && a0.z > -1.5 ? 0.0 : a0.z * 0.05;
    vec3 centre = vec3(PatchOffset.xy * 0.01 + a0.xy * 0.05, z);
#ifdef CASTER
    vec3 toEye = normalize(vec3(LightView[0][2], LightView[1][2], LightView[2][2]));
#else
    vec3 toEye = EyePosWorld.xyz - centre;
    toEye = dot(toEye, toEye) > 0.0 ? normalize(toEye) : vec3(0.0, -1.0, 0.0);
#endif
    vec3 right = cross(toEye, vec3(0.0, 0.0, 1.0));
    right = dot(right, right) > 1e-6 ? normalize(right) : vec3(1.0, 0.0, 0.0);
    vec3 up = cross(right, toEye);
    vWorld = centre + (right * a6.x + up * a6.y) * 0.01;
#ifdef CASTER
    gl_Position = LightProjection * (LightView * vec4(vWorld, 1.0));
#else
    gl_Position = ViewProjection * vec4(vWorld, 1.0);
#endif
    float turn = atan(a6.z, a6.w);
    float yaw = fract((atan(toEye.y, toEye.x) - turn) / 6.28318531);
    float pitch = clamp(asin(clamp(toEye.z, 0.0, 1.0)) / 1.57079633, 0.0, 0.999);
    float kindsPerRow = max(floor(2048.0 / (128.0 * 8.0)), 1.0);
    vec2 cell = vec2(mod(a7.x, kindsPerRow) * 8.0 + floor(yaw * 8.0), floor(a7.x / kindsPerRow) * 8.0 + floor(pitch * 8.0));
    vUV = (cell + vec2(mod(a7.y, 2.0), 1.0 - floor(a7.y / 2.0))) * (128.0 / 2048.0);
    vColor = ATTR8.rgb * (255.0 / 100.0);
    vRight = right;
    vUp = up;
    vFacing = toEye;
    float modifier = ViewDistanceModifier.x > 0.0 ? ViewDistanceModifier.x : 1.0;
#ifdef CASTER
    vFade = 1.0;
#else
    vFade = clamp((distance(EyePosWorld.xyz, centre) - a0.w * modifier) / max((a7.z + a7.w * 256.0) * modifier, 1.0),
                  0.0, 1.0);
#endif
}
#else
uniform sampler2D DiffuseMap;
#ifndef CASTER
uniform sampler2D NormalMap;
uniform sampler2D AOMap;
#endif
in vec2 vUV;
in vec3 vColor;
in vec3 vRight;
in vec3 vUp;
in vec3 vFacing;
in vec3 vWorld;
in float vFade;
void main()
{
    vec4 albedo = texture(DiffuseMap, vUV);
    float threshold = fract(sin(dot(floor(gl_FragCoord.xy), vec2(12.9898, 78.233))) * 43758.5453);
    if (albedo.a < 0.5 || vFade <= threshold * 0.999)
        discard;
#ifndef CASTER
    vec3 n = texture(NormalMap, vUV).xyz * 2.0 - 1.0;
    vec3 normal = n.x * vRight + n.y * vUp + n.z * vFacing;
    normal = dot(normal, normal) > 0.0 ? normalize(normal) : vFacing;
    FO_COL0 = vec4(normal * 0.5 + 0.5, 1.0);
    FO_COL1 = vec4(albedo.rgb * vColor * texture(AOMap, vUV).r, 1.0);
#endif
}
#endif
#endif

// ---- the sea floor beyond the map's edges; lit as a surface whose colour is also its normal
#ifdef SEABED
#ifdef VERTEX
in vec4 ATTR0;
uniform mat4 ViewProjection;
uniform vec4 WorldOffset;
uniform vec4 WaterParams;
uniform vec4 SeabedParams;
out float vDepth;
out vec3 vWorld;
void main()
{
    vec2 xy = WorldOffset.zw + ATTR0.xy * WorldOffset.xy;
    vec2 outside = max(max(-xy, xy - SeabedParams.xy), vec2(0.0));
    float z = max(WaterParams.z - length(outside) * 0.05, min(WaterParams.z, SeabedParams.z - 60.0));
    vDepth = SeabedParams.z - z;
    vWorld = vec3(xy, z);
    gl_Position = ViewProjection * vec4(vWorld, 1.0);
}
#else
in float vDepth;
in vec3 vWorld;
void main()
{
    vec3 bed = mix(vec3(0.36, 0.5, 0.8), vec3(0.18, 0.3, 0.62), clamp(vDepth / 40.0, 0.0, 1.0));
    // In both targets: its blue, strongest by far, reads as a normal turned mostly up.
    FO_COL0 = vec4(bed, 1.0);
#ifdef GBUFFER
    FO_COL1 = FO_COL0;
#endif
}
#endif
#endif

// ---- the sky's cylinder at the far plane
#ifdef SKY
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR6;
uniform mat4 matViewNoTransProj;
uniform mat4 matRot;
uniform vec4 TexRemap;
uniform vec4 SkyboxRemap;
out vec2 vUV;
void main()
{
    vec4 clip = matViewNoTransProj * (matRot * vec4(ATTR0.xyz, 1.0));
    vec2 uv = vec2(TexRemap.x + ATTR6.x * TexRemap.y, ATTR6.y) - 0.5;
    uv = vec2(uv.x * TexRemap.z - uv.y * TexRemap.w, uv.x * TexRemap.w + uv.y * TexRemap.z) + 0.5;
    vUV = SkyboxRemap.xy + uv * SkyboxRemap.zw;
    vUV.y = clamp(vUV.y, 0.01, 0.99);
    gl_Position = vec4(clip.xy, clip.w * 0.99999, clip.w);
}
#else
uniform sampler2D DiffuseMap;
in vec2 vUV;
void main()
{
    FO_COL0 = Tinted(vec4(texture(DiffuseMap, vUV).rgb, 1.0));
}
#endif
#endif

// ---- the lake: waves along the flow, the scene below (refraction), sky and mirror image above
#ifdef WATER
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR4;
uniform mat4 World;
uniform mat4 WorldView;
uniform mat4 WorldViewProjection;
out vec4 vClip;
out vec3 vWorld;
out vec3 vEye;
out float vDepth;
void main()
{
    vec4 p = vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0);
    gl_Position = WorldViewProjection * p;
    vClip = gl_Position;
    vWorld = (World * p).xyz;
    vec4 eye = inverse(WorldView) * vec4(0.0, 0.0, 0.0, 1.0);
    vEye = (World * (eye / eye.w)).xyz;
    vDepth = (ATTR4.y * 256.0 + ATTR4.z) * 2.55;
}
#else
uniform sampler2D WaterDispMap;
uniform sampler2D WaterNormalMap;
uniform sampler2D PerlinNMap;
uniform sampler2D WaterCurrent;
uniform sampler2D FoamMap;
uniform sampler2D Reflection;
uniform sampler2D Seabed;  // the frame so far, tinted: the tint is taken back out
uniform samplerCube Sky;
uniform vec4 TexRemap;
uniform vec4 WavesTime;
uniform vec4 Viewport;
uniform vec4 SunDirWorld;
uniform vec4 FoamGeneration;
in vec4 vClip;
in vec3 vWorld;
in vec3 vEye;
in float vDepth;
vec3 Unpack(vec4 t) { return t.xyz * 2.0 - 1.0; }
void main()
{
    float depth = max(vDepth, 0.0);
    vec4 current = texture(WaterCurrent, vWorld.xy * TexRemap.zw);
    vec2 flow = (current.rg - 0.5) * 2.0 * current.b;
    float phase0 = WavesTime.w, phase1 = fract(WavesTime.w + 0.5);
    float weight = abs(phase0 - 0.5) * 2.0;
    vec2 uv = vWorld.xy / 12.0;
    vec2 uv0 = uv - flow * phase0 * 1.5, uv1 = uv - flow * phase1 * 1.5 + vec2(0.37, 0.61);
    vec3 waves = mix(Unpack(texture(WaterNormalMap, uv0)), Unpack(texture(WaterNormalMap, uv1)), weight);
    float crest = mix(texture(WaterDispMap, uv0).r, texture(WaterDispMap, uv1).r, weight);
    vec2 swellUV = vWorld.xy / 90.0;
    vec3 swell = mix(Unpack(texture(PerlinNMap, swellUV - flow * phase0 * 0.15)),
                     Unpack(texture(PerlinNMap, swellUV - flow * phase1 * 0.15 + vec2(0.29, 0.53))), weight);
    vec3 n = normalize(vec3(waves.xy * 0.35 + swell.xy * 0.3, 1.0));
    vec2 screen = vClip.xy / vClip.w * 0.5 + 0.5;
    vec3 deep = vec3(0.02, 0.20, 0.32);
    float murk = 1.0 - exp(-depth * 0.45);
    vec2 target = vec2(Viewport.x + screen.x * Viewport.z, 1.0 - Viewport.y - Viewport.w + screen.y * Viewport.w);
    vec3 bed = texture(Seabed, target + n.xy * 0.012 * min(depth, 1.0)).rgb / vec3(1.03125, 1.0, 0.96875);
    vec3 below = mix(bed * vec3(0.7, 0.9, 0.95), deep, murk) * (0.8 + 0.4 * crest);
    vec3 eye = normalize(vWorld - vEye);
    vec3 r = reflect(eye, n);
    vec3 sky = texture(Sky, vec3(r.x, r.z, r.y)).rgb;
    if (dot(sky, sky) < 0.0001)
        sky = vec3(0.55, 0.70, 0.85);
    vec4 mirror = texture(Reflection, vec2(screen.x, 1.0 - screen.y) + n.xy * 0.01);
    vec3 above = mix(sky, mirror.rgb, step(0.001, mirror.r + mirror.g + mirror.b));
    float f = 0.12 + 0.6 * pow(1.0 - max(dot(n, -eye), 0.0), 5.0);
    vec3 colour = mix(below, above, f);
    vec3 toSun = dot(SunDirWorld.xyz, SunDirWorld.xyz) > 0.0 ? -normalize(SunDirWorld.xyz) : vec3(0.0, 0.0, 1.0);
    colour += vec3(1.0, 0.95, 0.85) * pow(max(dot(r, toSun), 0.0), 200.0) * 0.35;
    float shore = 1.0 - smoothstep(0.0, FoamGeneration.w > 0.0 ? FoamGeneration.w : 1.0, depth);
    vec2 foamUV = vWorld.xy / 6.0;
    float foam = mix(texture(FoamMap, foamUV - flow * phase0 * 0.5).r,
                     texture(FoamMap, foamUV - flow * phase1 * 0.5 + vec2(0.41, 0.17)).r, weight);
    colour = mix(colour, vec3(0.93, 0.96, 0.97), clamp(shore * (0.4 + foam), 0.0, 1.0));
    FO_COL0 = Tinted(vec4(colour, 1.0));
}
#endif
#endif

// ---- the open sea beyond the map's edges
#ifdef SEA
#ifdef VERTEX
in vec4 ATTR0;
uniform mat4 ViewProjection;
uniform vec4 WorldOffset;
uniform vec4 WaterParams;
out vec3 vWorld;
void main()
{
    vWorld = vec3(WorldOffset.zw + ATTR0.xy * WorldOffset.xy, WaterParams.z);
    gl_Position = ViewProjection * vec4(vWorld, 1.0);
}
#else
uniform sampler2D WaterDispMap;
uniform sampler2D WaterNormalMap;
uniform sampler2D PerlinNMap;
uniform samplerCube Sky;
uniform vec4 TexRemap;
uniform vec4 WavesTime;
uniform vec4 EyePosWorld;
uniform vec4 SunDirWorld;
in vec3 vWorld;
void main()
{
    vec2 uv = vWorld.xy * TexRemap.zw * 8.0;
    vec3 wave = texture(WaterNormalMap, uv).xyz * 2.0 - 1.0;
    vec3 noise = texture(PerlinNMap, uv * 0.25 + WavesTime.zz).xyz * 2.0 - 1.0;
    vec3 n = normalize(vec3((wave.xy + noise.xy) * 0.2, 1.0));
    vec3 sea = vec3(0.02, 0.42, 0.55) * (0.85 + 0.3 * texture(WaterDispMap, uv).r);
    vec3 toEye = normalize(EyePosWorld.xyz - vWorld);
    vec3 r = reflect(-toEye, n);
    vec3 sky = texture(Sky, vec3(r.x, -r.z, r.y)).rgb;
    sea = mix(sea, sky, (0.02 + 0.98 * pow(1.0 - max(dot(toEye, n), 0.0), 5.0)) * 0.6);
    vec3 toSun = dot(SunDirWorld.xyz, SunDirWorld.xyz) > 0.0 ? -normalize(SunDirWorld.xyz) : vec3(0.0, 0.0, 1.0);
    sea += vec3(0.6) * pow(max(dot(reflect(-toSun, n), toEye), 0.0), 64.0);
    FO_COL0 = Tinted(vec4(sea, 1.0));
}
#endif
#endif

// ---- particles: camera-facing quads grown in view space, sprite times colour, alpha-tested
#ifdef PARTICLE
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR4;
in vec4 ATTR6;
in vec4 ATTR7;
uniform mat4 WorldView;
uniform mat4 Projection;
uniform vec4 MaxParticleSize;
uniform vec4 DepthOffset;
out vec4 vColor;
out vec2 vUV;
void main()
{
    vUV = ATTR6.xy * (255.0 / 180.0);
    vColor = ATTR4;
    vec2 extent = vec2(ATTR0.w, ATTR7.y) * (MaxParticleSize.x * 0.5);
    float angle = ATTR7.x * (32767.0 / 4096.0) * 6.28318531;
    float c = cos(angle), s = sin(angle);
    vec4 viewPos = WorldView * vec4(ATTR0.xyz * 32767.0, 1.0);
    viewPos.xy += vec2(c * extent.x - s * extent.y, s * extent.x + c * extent.y);
    if (dot(viewPos.xyz, viewPos.xyz) > 0.0)
        viewPos.xyz -= normalize(viewPos.xyz) * DepthOffset.x;
    gl_Position = Projection * viewPos;
}
#else
uniform sampler2D DiffuseMap;
uniform vec4 DiffuseRemap;
uniform vec4 AlphaTest;
uniform vec4 ColorModifier;
in vec4 vColor;
in vec2 vUV;
void main()
{
    vec4 color = texture(DiffuseMap, vUV * DiffuseRemap.zw + DiffuseRemap.xy) * vColor;
    color.a *= ColorModifier.w;
    if (color.a <= AlphaTest.x)
        discard;
    FO_COL0 = Tinted(color);
}
#endif
#endif

// ---- the debug trail: world-space lines in their vertex colour
#ifdef LINES
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR4;
uniform mat4 WorldViewProjection;
out vec4 vColor;
void main()
{
    gl_Position = WorldViewProjection * vec4(ATTR0.xyz, 1.0);
    vColor = ATTR4;
}
#else
in vec4 vColor;
void main() { FO_COL0 = vColor; }
#endif
#endif

// ---- the interface: clip-space vertices (y down), texture times a clamped second one times colour
#ifdef UI
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR4;
in vec4 ATTR6;
in vec4 ATTR7;
out vec2 vUV;
out vec2 vUV2;
out vec4 vColor;
out float vDesaturation;
void main()
{
    gl_Position = vec4(ATTR0.x, -ATTR0.y, 0.0, 1.0);
    vUV = ATTR0.zw;
    vec2 uv2 = ATTR6.xy;
    if (ATTR7.y != 0.0) {
        float c = cos(ATTR7.y), s = sin(ATTR7.y);
        vec2 d = (uv2 - 0.5) * vec2(ATTR7.z, 1.0);
        uv2 = vec2(c * d.x - s * d.y, s * d.x + c * d.y) / vec2(ATTR7.z, 1.0) + 0.5;
    }
    vUV2 = uv2;
    vColor = ATTR4;
    vDesaturation = ATTR7.x;
}
#else
uniform sampler2D tex;
uniform sampler2D tex2clamp;
in vec2 vUV;
in vec2 vUV2;
in vec4 vColor;
in float vDesaturation;
void main()
{
    vec4 c = texture(tex, vUV) * texture(tex2clamp, vUV2) * vColor;
    FO_COL0 = vec4(mix(c.rgb, vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114))), vDesaturation), c.a);
}
#endif
#endif

// ---- the minimap: a quad turned and placed into its box; TERRAIN, OBJECTS or the camera's FOOTPRINT
#ifdef MINIMAP
#ifdef VERTEX
in vec4 ATTR0;
in vec4 ATTR4;
in vec4 ATTR6;
uniform vec4 scale_rot;
uniform vec4 trans;
out vec2 vUV;
out vec2 vPos;
out vec4 vColor;
void main()
{
    vec2 p = ATTR0.xy;
    vec2 r = vec2(scale_rot.z * p.x + scale_rot.w * p.y, -scale_rot.w * p.x + scale_rot.z * p.y);
    gl_Position = vec4(r * scale_rot.xy + trans.zw, 0.0, 1.0);
    vUV = ATTR6.xy;
    vPos = ATTR0.xy;
    vColor = ATTR4;
}
#else
uniform sampler2D Terrain;
uniform sampler2D Objects;
uniform sampler2D Mask;
uniform vec4 mask_map;
in vec2 vUV;
in vec2 vPos;
in vec4 vColor;
void main()
{
    float mask = mask_map.z == 0.0 && mask_map.w == 0.0 ? 1.0 : texture(Mask, mask_map.xy + vPos * mask_map.zw).a;
#if defined(TERRAIN_PICTURE)
    FO_COL0 = vec4(texture(Terrain, vUV).rgb, mask);
#elif defined(OBJECTS)
    vec4 c = texture(Objects, vUV);
    FO_COL0 = vec4(c.rgb, c.a * mask);
#else
    float edge = min(min(vUV.x, 1.0 - vUV.x), min(vUV.y, 1.0 - vUV.y));
    FO_COL0 = vec4(1.0, 1.0, 1.0, vColor.a * (edge < 0.05 ? 1.0 : 0.5) * mask);
#endif
}
#endif
#endif
)GLSL";

}  // namespace FRAMEGL
