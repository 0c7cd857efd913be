// The billboards of distant objects (GLSL 150): camera-facing quads from the atlas, PASS_DEFER into the G-buffer (normal and ambient-occlusion maps applied), PASS_SHADOW as depth facing the light; each fades in over its object's fade range.
#ifndef BB_ATLAS_WIDTH
#define BB_ATLAS_WIDTH 2048
#endif
#ifndef BB_SPRITE_WIDTH
#define BB_SPRITE_WIDTH 128
#endif
#ifndef BB_PITCH_STEPS
#define BB_PITCH_STEPS 8
#endif
#ifndef BB_YAW_STEPS
#define BB_YAW_STEPS 8
#endif

#ifdef VertexShader
in vec4 ATTR0;  // centre x, y, z in units of 5 from the cell corner (z -1: none), fade start; / 32767
in vec4 ATTR6;  // corner offsets x, y (world units), sine and cosine of the turn (4096 = 1); / 32767
in vec4 ATTR7;  // sprite index, corner, fade length low and high byte; / 255
in vec4 ATTR8;  // colour modifier red, green, blue in percent; / 255
uniform vec4 PatchOffset;          // the cell's corner, world units
uniform vec4 ViewDistanceModifier;
uniform vec4 EyePosWorld;
#ifdef PASS_SHADOW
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
out float vFade;
void main()
{
    vec4 a0 = ATTR0 * 32767.0;
    vec4 a6 = ATTR6 * 32767.0;
    vec4 a7 = floor(ATTR7 * 255.0 + 0.5);
    float z = a0.z < -0.5 && a0.z > -1.5 ? 0.0 : a0.z * 0.05;
    vec3 centre = vec3(PatchOffset.xy * 0.01 + a0.xy * 0.05, z);
#ifdef PASS_SHADOW
    // The light camera looks down its -z; the quad faces back along it.
    vec3 toEye = normalize(vec3(LightView[0][2], LightView[1][2], LightView[2][2]));
#else
    vec3 toEye = EyePosWorld.xyz - centre;
    toEye = dot(toEye, toEye) > 0.0 ? normalize(toEye) : vec3(0.0, -1.0, 0.0);
#endif
    // The world's x runs to the left of a viewer looking along +y: right is toEye x z.
    vec3 right = cross(toEye, vec3(0.0, 0.0, 1.0));
    right = dot(right, right) > 1e-6 ? normalize(right) : vec3(1.0, 0.0, 0.0);
    vec3 up = cross(right, toEye);
    vec3 world = centre + (right * a6.x + up * a6.y) * 0.01;
#ifdef PASS_SHADOW
    gl_Position = LightProjection * (LightView * vec4(world, 1.0));
#else
    gl_Position = ViewProjection * vec4(world, 1.0);
#endif
    // The view picks the atlas cell: yaw relative to the object's turn, pitch above the ground.
    float turn = atan(a6.z, a6.w);
    float yaw = fract((atan(toEye.y, toEye.x) - turn) / 6.28318531);
    float pitch = clamp(asin(clamp(toEye.z, 0.0, 1.0)) / 1.57079633, 0.0, 0.999);
    float yawCell = floor(yaw * float(BB_YAW_STEPS));
    float pitchCell = floor(pitch * float(BB_PITCH_STEPS));
    float kindsPerRow = max(floor(float(BB_ATLAS_WIDTH) / float(BB_SPRITE_WIDTH * BB_YAW_STEPS)), 1.0);
    float kind = a7.x;
    vec2 cell = vec2(mod(kind, kindsPerRow) * float(BB_YAW_STEPS) + yawCell,
                     floor(kind / kindsPerRow) * float(BB_PITCH_STEPS) + pitchCell);
    float corner = a7.y;
    vec2 inSprite = vec2(mod(corner, 2.0), 1.0 - floor(corner / 2.0));
    vUV = (cell + inSprite) * (float(BB_SPRITE_WIDTH) / float(BB_ATLAS_WIDTH));
    vColor = ATTR8.rgb * (255.0 / 100.0);
    vRight = right;
    vUp = up;
    vFacing = toEye;
    // Fully there at the end of the fade range, absent before its start.
    float modifier = ViewDistanceModifier.x > 0.0 ? ViewDistanceModifier.x : 1.0;
    float fadeStart = a0.w * modifier;
    float fadeLength = max((a7.z + a7.w * 256.0) * modifier, 1.0);
#ifdef PASS_SHADOW
    vFade = 1.0;
#else
    vFade = clamp((distance(EyePosWorld.xyz, centre) - fadeStart) / fadeLength, 0.0, 1.0);
#endif
}
#endif

#ifdef FragmentShader
uniform sampler2D DiffuseMap;
#ifndef PASS_SHADOW
uniform sampler2D NormalMap;
uniform sampler2D AOMap;
#endif
in vec2 vUV;
in vec3 vColor;
in vec3 vRight;
in vec3 vUp;
in vec3 vFacing;
in float vFade;
#ifndef PASS_SHADOW
out vec4 FO_COL0;
out vec4 FO_COL1;
#endif
void main()
{
    vec4 albedo = texture(DiffuseMap, vUV);
    // Fading without blending: a screen-door pattern keeps the share of pixels the fade asks for.
    float threshold = fract(sin(dot(floor(gl_FragCoord.xy), vec2(12.9898, 78.233))) * 43758.5453);
    if (albedo.a < 0.5 || vFade <= threshold * 0.999)
        discard;
#ifndef PASS_SHADOW
    vec3 n = texture(NormalMap, vUV).xyz * 2.0 - 1.0;
    vec3 normal = n.x * vRight + n.y * vUp + n.z * vFacing;
    normal = dot(normal, normal) > 0.0 ? normalize(normal) : vFacing;
    float ao = texture(AOMap, vUV).r;
    FO_COL0 = vec4(normal * 0.5 + 0.5, 1.0);
    FO_COL1 = vec4(albedo.rgb * vColor * ao, 1.0);
#endif
}
#endif
