// The water effect (GLSL 150). The surface lifts the water cells' template grid to the packed water height. Its waves are the wave frame of the water clock (WaterNormalMap, with WaterDispMap's heights shading the crests) carried along the flow map (WaterCurrent, over the map through TexRemap) in two phases of WavesTime, over the long swell of PerlinNMap. Below it lies the water bed: with REFRACTION the copy of the scene drawn so far (Seabed, bent by the waves), sinking into the deep colour with the depth of each cell vertex; without, the colour of the depth alone. Above it, the sky cube map and the mirror image of the scene where the frame drew one ("Reflection", upside down). FRESNEL mixes the two by the angle of view (else a fixed share), SPECULAR adds the sun's glint, FOAM lays the foam texture where the water is shallower than FoamGeneration.w metres. NODEPTH takes every cell as 2 m deep. HORIZON draws the squares beyond the map's edges: the open sea at the edge's water level, its colour stirred by the wave frame and the noise normals moving with the clock, with REFLECTION the sky by a Fresnel term and the sun's glint; SEABED the floor under it, falling away from the map's edge and darker with the depth of water above it.
#ifdef VertexShader
#ifdef HORIZON
in vec4 ATTR0;  // u, v over the square
uniform mat4 ViewProjection;
uniform vec4 WorldOffset;  // size x, size y, origin x, origin y (metres)
uniform vec4 WaterParams;  // z: the level (metres)
#ifdef SEABED
uniform vec4 SeabedParams;  // x, y: the map's width and height; z: the water level above (metres)
out float vDepth;
#endif
out vec3 vWorld;
void main()
{
    vec2 xy = WorldOffset.zw + ATTR0.xy * WorldOffset.xy;
    float z = WaterParams.z;
#ifdef SEABED
    // The floor falls away from the map's edge, 1 m in 20, to at most 60 m under the water.
    vec2 outside = max(max(-xy, xy - SeabedParams.xy), vec2(0.0));
    z = max(z - length(outside) * 0.05, min(z, SeabedParams.z - 60.0));
    vDepth = SeabedParams.z - z;
#endif
    vWorld = vec3(xy, z);
    gl_Position = ViewProjection * vec4(vWorld, 1.0);
}
#else
in vec4 ATTR0;  // x, y: metres within the block
in vec4 ATTR4;  // water height high byte, depth high byte, depth low byte, water height low byte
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
    // The eye in the world, from the block's own matrices (the same as the position's).
    vec4 eye = inverse(WorldView) * vec4(0.0, 0.0, 0.0, 1.0);
    vEye = (World * (eye / eye.w)).xyz;
    // The packed depth is in world units over 255, as the height: 2.55 makes metres.
    vDepth = (ATTR4.y * 256.0 + ATTR4.z) * 2.55;
}
#endif
#endif

#if defined(FragmentShader) && !defined(HORIZON)
out vec4 FO_COL0;
uniform sampler2D WaterDispMap;
uniform sampler2D WaterNormalMap;
uniform sampler2D PerlinNMap;
uniform sampler2D WaterCurrent;
uniform sampler2D FoamMap;
uniform sampler2D Reflection;
uniform samplerCube Sky;
#ifdef REFRACTION
uniform sampler2D Seabed;
#endif
uniform vec4 TexRemap;        // z, w: one over the map's width and height in metres
uniform vec4 WavesTime;       // w: 0 .. 1 over 8.192 s
uniform vec4 Viewport;        // the view's rectangle in the main target, as shares of its size
uniform vec4 SunDirWorld;
uniform vec4 FoamGeneration;  // w: the depth (metres) under which foam shows
in vec4 vClip;
in vec3 vWorld;
in vec3 vEye;
in float vDepth;

vec3 Unpack(vec4 texel)
{
    return texel.xyz * 2.0 - 1.0;
}

void main()
{
#ifdef NODEPTH
    float depth = 2.0;
#else
    float depth = max(vDepth, 0.0);
#endif
    // The flow map's vector scaled by its strength (blue): still water where none is bound.
    vec4 current = texture(WaterCurrent, vWorld.xy * TexRemap.zw);
    vec2 flow = (current.rg - 0.5) * 2.0 * current.b;
    // Two phases half a cycle apart; each restarts while the other one shows.
    float phase0 = WavesTime.w;
    float phase1 = fract(WavesTime.w + 0.5);
    float weight = abs(phase0 - 0.5) * 2.0;
    vec2 uv = vWorld.xy / 12.0;
    vec2 uv0 = uv - flow * phase0 * 1.5;
    vec2 uv1 = uv - flow * phase1 * 1.5 + vec2(0.37, 0.61);
    vec3 waves = mix(Unpack(texture(WaterNormalMap, uv0)), Unpack(texture(WaterNormalMap, uv1)), weight);
    float crest = mix(texture(WaterDispMap, uv0).r, texture(WaterDispMap, uv1).r, weight);
    vec2 swellUV = vWorld.xy / 90.0;
    vec3 swell = mix(Unpack(texture(PerlinNMap, swellUV - flow * phase0 * 0.15)),
                     Unpack(texture(PerlinNMap, swellUV - flow * phase1 * 0.15 + vec2(0.29, 0.53))), weight);
    vec3 n = normalize(vec3(waves.xy * 0.35 + swell.xy * 0.3, 1.0));

    // Where this pixel lies in the view (for the mirror image) and in the main target (for the
    // copy of the scene); the targets' rows run upwards.
    vec2 screen = vClip.xy / vClip.w * 0.5 + 0.5;
    vec3 deep = vec3(0.02, 0.20, 0.32);
    float murk = 1.0 - exp(-depth * 0.45);
#ifdef REFRACTION
    vec2 target = vec2(Viewport.x + screen.x * Viewport.z, 1.0 - Viewport.y - Viewport.w + screen.y * Viewport.w);
    vec3 bed = texture(Seabed, target + n.xy * 0.012 * min(depth, 1.0)).rgb * vec3(0.7, 0.9, 0.95);
    vec3 below = mix(bed, deep, murk);
#else
    vec3 below = mix(vec3(0.08, 0.50, 0.56), deep, murk);
#endif
    below *= 0.8 + 0.4 * crest;

    vec3 eye = normalize(vWorld - vEye);
    vec3 r = reflect(eye, n);
    // The cube's y axis is the sky's up; a sky without a cube map leaves a pale one.
    vec3 sky = texture(Sky, vec3(r.x, r.z, r.y)).rgb;
    if (dot(sky, sky) < 0.0001)
        sky = vec3(0.55, 0.70, 0.85);
    vec4 mirror = texture(Reflection, vec2(screen.x, 1.0 - screen.y) + n.xy * 0.01);
    vec3 above = mix(sky, mirror.rgb, step(0.001, mirror.r + mirror.g + mirror.b));
#ifdef FRESNEL
    float facing = max(dot(n, -eye), 0.0);
    float f = 0.12 + 0.6 * pow(1.0 - facing, 5.0);
#else
    float f = 0.3;
#endif
    vec3 colour = mix(below, above, f);
#ifdef SPECULAR
    vec3 toSun = dot(SunDirWorld.xyz, SunDirWorld.xyz) > 0.0 ? -normalize(SunDirWorld.xyz) : vec3(0.0, 0.0, 1.0);
    colour += vec3(1.0, 0.95, 0.85) * pow(max(dot(r, toSun), 0.0), 200.0) * 0.35;
#endif
#ifdef FOAM
    float cutoff = FoamGeneration.w > 0.0 ? FoamGeneration.w : 1.0;
    float shore = 1.0 - smoothstep(0.0, cutoff, depth);
    vec2 foamUV = vWorld.xy / 6.0;
    float foam = mix(texture(FoamMap, foamUV - flow * phase0 * 0.5).r,
                     texture(FoamMap, foamUV - flow * phase1 * 0.5 + vec2(0.41, 0.17)).r, weight);
    colour = mix(colour, vec3(0.93, 0.96, 0.97), clamp(shore * (0.4 + foam), 0.0, 1.0));
#endif
    FO_COL0 = vec4(colour, 1.0);
}
#endif

#if defined(FragmentShader) && defined(HORIZON)
out vec4 FO_COL0;
in vec3 vWorld;
#ifdef SEABED
// Drawn forward and into the G-buffer alike: the one colour is written to both targets, and its
// blue, strongest by far, makes it read there as a normal turned mostly up.
out vec4 FO_COL1;
in float vDepth;
void main()
{
    float deep = clamp(vDepth / 40.0, 0.0, 1.0);
    vec3 bed = mix(vec3(0.36, 0.5, 0.8), vec3(0.18, 0.3, 0.62), deep);
    FO_COL0 = vec4(bed, 1.0);
    FO_COL1 = FO_COL0;
}
#else
uniform sampler2D WaterDispMap;    // the wave frame of the clock
uniform sampler2D WaterNormalMap;  // and its normals
uniform sampler2D PerlinNMap;      // slow noise normals under the waves
uniform vec4 TexRemap;             // z, w: 1 / (3 x the map's vertices across and down): about 1 per map, in metres
uniform vec4 WavesTime;            // phases of the clock over 1, 2, 16 and 8 s
uniform vec4 EyePosWorld;
uniform vec4 SunDirWorld;
#ifdef REFLECTION
uniform samplerCube Sky;
#endif
void main()
{
    // The waves tile the sea eight times per map width; the noise drifts across it once per 16 s.
    vec2 uv = vWorld.xy * TexRemap.zw * 8.0;
    vec3 wave = texture(WaterNormalMap, uv).xyz * 2.0 - 1.0;
    vec3 noise = texture(PerlinNMap, uv * 0.25 + WavesTime.zz).xyz * 2.0 - 1.0;
    vec3 n = normalize(vec3((wave.xy + noise.xy) * 0.2, 1.0));
    float crest = texture(WaterDispMap, uv).r;
    vec3 sea = vec3(0.02, 0.42, 0.55) * (0.85 + 0.3 * crest);
    vec3 toEye = normalize(EyePosWorld.xyz - vWorld);
#ifdef REFLECTION
    // The sky in the mirrored view direction; the cube's y axis is the sky's up.
    vec3 r = reflect(-toEye, n);
    vec3 sky = texture(Sky, vec3(r.x, -r.z, r.y)).rgb;
#ifdef FRESNEL
    float fresnel = 0.02 + 0.98 * pow(1.0 - max(dot(toEye, n), 0.0), 5.0);
#else
    float fresnel = 0.3;
#endif
    sea = mix(sea, sky, fresnel * 0.6);
#endif
#ifdef SPECULAR
    vec3 toSun = dot(SunDirWorld.xyz, SunDirWorld.xyz) > 0.0 ? -normalize(SunDirWorld.xyz) : vec3(0.0, 0.0, 1.0);
    sea += vec3(0.6) * pow(max(dot(reflect(-toSun, n), toEye), 0.0), 64.0);
#endif
    FO_COL0 = vec4(sea, 1.0);
}
#endif
#endif
