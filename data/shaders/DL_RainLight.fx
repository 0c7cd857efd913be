// The rain-light effect (GLSL 150): a full-screen quad per outdoor point or spot light lighting the rain's bump target (CloudsMap) at the scene depth's positions from LightPos in LightColor; spot lights keep to their cone (LightDir: axis row and cosine of half the angle; point lights w = -100 admits every direction).
#ifdef VertexShader
in vec4 ATTR0;
void main()
{
    gl_Position = vec4(ATTR0.xy, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
uniform sampler2D CloudsMap;
uniform sampler2D DepthMap;
uniform mat4 ViewProjectionInverse;
uniform vec4 RenderTargetParams;
uniform vec4 LightPos;
uniform vec4 LightDir;
uniform vec4 LightColor;
out vec4 FO_COL0;
void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec2 uv = gl_FragCoord.xy * RenderTargetParams.xy;
    vec4 world = ViewProjectionInverse * vec4(uv * 2.0 - 1.0, texelFetch(DepthMap, texel, 0).r * 2.0 - 1.0, 1.0);
    vec3 toLight = LightPos.xyz - world.xyz / world.w;
    float distance = length(toLight);
    vec3 dir = distance > 0.0 ? toLight / distance : vec3(0.0, 0.0, 1.0);
    float falloff = clamp(LightPos.w + LightColor.w * distance, 0.0, 1.0);
    if (dot(-dir, LightDir.xyz) < LightDir.w)
        falloff = 0.0;
    vec3 bump = texelFetch(CloudsMap, texel, 0).xyz * 2.0 - 1.0;
    FO_COL0 = vec4(LightColor.rgb * falloff * max(dot(normalize(bump + vec3(0.0, 0.0, 0.001)), dir), 0.0), 1.0);
}
#endif
