// The particle effect (GLSL 150): 20-byte particle vertices taken into the world by World; camera-facing quads grown in view space by their extents and rotation, oriented quads (FACE_NORMAL) and ribbon strips drawn where their corners lie; the sprite sheet times the vertex colour, alpha-tested; SOFT fades near the scene's depth, SPECULAR adds a highlight, MASK_INDOOR hides what the indoor mask covers.
#ifdef VertexShader
in vec4 ATTR0;  // x, y, z: position / 32767 in the op's box; w: corner extent x / 32767 of the largest size
in vec4 ATTR4;  // colour
in vec4 ATTR6;  // u, v in 1/180 units (/ 255), then two bytes
in vec4 ATTR7;  // x: rotation / 32767 (4096 a turn); y: corner extent y / 32767, or the alpha-test value
uniform mat4 WorldView;
uniform mat4 WorldViewProjection;
uniform mat4 Projection;
uniform vec4 MaxParticleSize;
uniform vec4 DepthOffset;
out vec4 vColor;
out vec2 vUV;
out float vParam;
void main()
{
    vec4 position = vec4(ATTR0.xyz * 32767.0, 1.0);
    vUV = ATTR6.xy * (255.0 / 180.0);
    vColor = ATTR4;
#ifdef FACE_NORMAL
    gl_Position = WorldViewProjection * position;
    vParam = ATTR7.y * 32767.0 / 255.0;
#else
    // Ribbon corners carry no extent worth growing by; quads carry half the particle's size each way.
    vec2 extent = vec2(ATTR0.w, ATTR7.y) * (MaxParticleSize.x * 0.5);
    float angle = ATTR7.x * (32767.0 / 4096.0) * 6.28318531;
    float c = cos(angle), s = sin(angle);
    vec4 viewPos = WorldView * position;
    viewPos.xy += vec2(c * extent.x - s * extent.y, s * extent.x + c * extent.y);
    if (dot(viewPos.xyz, viewPos.xyz) > 0.0)
        viewPos.xyz -= normalize(viewPos.xyz) * DepthOffset.x;
    gl_Position = Projection * viewPos;
    vParam = ATTR6.w;
#endif
}
#endif

#ifdef FragmentShader
uniform sampler2D DiffuseMap;
uniform vec4 DiffuseRemap;
uniform vec4 AlphaTest;
uniform vec4 ColorModifier;
uniform vec4 RenderTargetParams;  // 1 / width, 1 / height of the target
#ifdef SOFT
uniform sampler2D DepthMap;
uniform vec4 Softness;
#endif
#ifdef SPECULAR
uniform vec4 SpecularParams;
#endif
#ifdef MASK_INDOOR
uniform sampler2D MiniIndoorMask;
#endif
in vec4 vColor;
in vec2 vUV;
in float vParam;
out vec4 FO_COL0;
void main()
{
    vec2 uv = vUV * DiffuseRemap.zw + DiffuseRemap.xy;
    vec4 color = texture(DiffuseMap, uv) * vColor;
    color.a *= ColorModifier.w;
    if (color.a <= AlphaTest.x)
        discard;
#ifdef SOFT
    // Fades where the particle comes close to what lies behind it.
    vec2 screen = gl_FragCoord.xy * RenderTargetParams.xy;
    float gap = texture(DepthMap, screen).r - gl_FragCoord.z;
    color.a *= clamp(gap * Softness.x * 100.0, 0.0, 1.0);
#endif
#ifdef SPECULAR
    float lum = dot(color.rgb, vec3(0.299, 0.587, 0.114));
    color.rgb += vec3(pow(clamp(lum, 0.0, 1.0), max(SpecularParams.x, 1.0)) * SpecularParams.y);
#endif
#ifdef MASK_INDOOR
    color.a *= 1.0 - texture(MiniIndoorMask, gl_FragCoord.xy * RenderTargetParams.xy).r;
#endif
    FO_COL0 = color;
}
#endif
