// The water effect (GLSL 150): the surface lifts the water cells' template grid to the packed water height and shows one flat cyan; with REFLECTION it blends in the mirror image of the scene above it (the "Reflection" target, drawn upside down) where that holds something, and the sky cube map where it does not. HORIZON draws the squares beyond the map's edges at the edge level (SEABED: a darker floor; with REFLECTION a touch of the sky).
#ifdef VertexShader
#ifdef HORIZON
in vec4 ATTR0;  // u, v over the square
uniform mat4 ViewProjection;
uniform vec4 WorldOffset;  // size x, size y, origin x, origin y (metres)
uniform vec4 WaterParams;  // z: the level (metres)
void main()
{
    vec2 xy = WorldOffset.zw + ATTR0.xy * WorldOffset.xy;
    gl_Position = ViewProjection * vec4(xy, WaterParams.z, 1.0);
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

#ifdef FragmentShader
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
#ifdef SEABED
    FO_COL0 = vec4(0.05, 0.12, 0.2, 1.0);
#else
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
#endif
}
#endif
