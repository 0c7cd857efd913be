// The water effect (GLSL 150): the surface lifts the water cells' template grid to the packed water height and shows one flat cyan; with REFLECTION it blends in the mirror image of the scene above it (the "Reflection" target, drawn upside down) where that holds something, and the sky cube map where it does not. HORIZON draws the squares beyond the map's edges: the open sea at the edge's water level, its colour stirred by the wave frame and the noise normals moving with the clock, with REFLECTION the sky by a Fresnel term and the sun's glint; SEABED the floor under it, falling away from the map's edge and darker with the depth of water above it.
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
uniform mat4 WorldViewProjection;
#ifdef REFLECTION
uniform mat4 World;
out vec4 vClip;
out vec3 vWorld;
#endif
void main()
{
    vec4 p = vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0);
    gl_Position = WorldViewProjection * p;
#ifdef REFLECTION
    vClip = gl_Position;
    vWorld = (World * p).xyz;
#endif
}
#endif
#endif

#if defined(FragmentShader) && !defined(HORIZON)
out vec4 FO_COL0;
#if defined(REFLECTION) && !defined(HORIZON)
uniform sampler2D Reflection;
uniform samplerCube Sky;
uniform vec4 EyePosWorld;
in vec4 vClip;
in vec3 vWorld;
#endif
void main()
{
    vec3 water = vec3(0.0, 0.7, 0.75);
#if defined(REFLECTION) && !defined(HORIZON)
    // The mirror image was drawn with its up axis turned over: its rows run the other way.
    vec2 uv = vClip.xy / vClip.w * 0.5 + 0.5;
    vec4 mirror = texture(Reflection, vec2(uv.x, 1.0 - uv.y));
    // The sky in the mirrored view direction; the cube's y axis is the sky's up.
    vec3 v = normalize(vWorld - EyePosWorld.xyz);
    vec3 sky = texture(Sky, vec3(v.x, -v.z, v.y)).rgb;
    vec3 seen = mix(sky, mirror.rgb, step(0.001, mirror.r + mirror.g + mirror.b));
    water = mix(water, seen, 0.3);
#endif
    FO_COL0 = vec4(water, 1.0);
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
