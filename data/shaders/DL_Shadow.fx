// The sun shadow mask effect (GLSL 150): full-screen passes over one cascade's clip-space rectangle (the unit quad scaled by Viewport's half size and moved to its centre). The apply passes rebuild each pixel's world position from the scene depth, keep the pixels of the cascade's depth slice, compare against the cascade's shadow map through LightViewProjectionPersp with TAPS samples (turned per pixel by SinCosNoiseMap under SINCOSNOISE) and write the lit fraction into red, its alpha the cascade's weight after the fade at its far end. PASS_MASKDEPTH writes depth 1 into "depth_mask" inside the slice and 0 outside; PASS_MASKSTENCIL and PASS_MASKSTENCIL2 write nothing. The code sets the states.
#ifdef VertexShader
in vec4 ATTR0;  // the unit quad: x, y in -1..1
uniform vec4 Viewport;
out vec2 vClip;
void main()
{
    vClip = ATTR0.xy * Viewport.xy + Viewport.zw;
    gl_Position = vec4(vClip, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
in vec2 vClip;
#if defined(PASS_MASKDEPTH)
uniform sampler2D DepthMap;
uniform vec4 DepthMaskParams;  // depth-buffer values of the cascade's start and end
void main()
{
    float z = texelFetch(DepthMap, ivec2(gl_FragCoord.xy), 0).r * 2.0 - 1.0;
    gl_FragDepth = (z >= DepthMaskParams.x && z <= DepthMaskParams.y) ? 1.0 : 0.0;
}
#elif defined(PASS_APPLYSHADOW) || defined(PASS_APPLYSHADOW2)
#ifndef TAPS
#define TAPS 1
#endif
uniform sampler2D DepthMap;
uniform sampler2DShadow ShadowMap;
uniform mat4 ViewProjectionInverse;
uniform mat4 View;
uniform mat4 LightViewProjectionPersp;
uniform vec4 DepthLinearization;  // w: the start's depth-buffer value (stencil method)
uniform vec4 FadeParams;          // 1 / L, (L - end) / L
uniform vec4 ShadowParams;        // noise weights, 1 / size, 2 / size
#ifdef SINCOSNOISE
uniform sampler2D SinCosNoiseMap;
#endif
out vec4 FO_COL0;
void main()
{
    float z = texelFetch(DepthMap, ivec2(gl_FragCoord.xy), 0).r * 2.0 - 1.0;
    if (z >= 1.0)
        discard;
    vec4 world = ViewProjectionInverse * vec4(vClip, z, 1.0);
    world /= world.w;
    float distance = (View * world).z;
    // The slice: from the start's depth (stencil method; the depth method's mask did it) to the
    // end, where the fade reaches 1.
    float fade = clamp(distance * FadeParams.x + FadeParams.y, 0.0, 1.0);
#ifdef PASS_APPLYSHADOW
    if (z < DepthLinearization.w)
        discard;
#endif
    if (distance * FadeParams.x + FadeParams.y > 1.0)
        discard;
    vec4 t = LightViewProjectionPersp * world;
    vec3 uvz = vec3(t.x, 1.0 - t.y, t.z * 0.5 + 0.5 - 0.0015);
    float angle = 0.0;
#ifdef SINCOSNOISE
    angle = texelFetch(SinCosNoiseMap, ivec2(gl_FragCoord.xy) & 3, 0).r * 6.2831853 * (ShadowParams.x * 3.0);
#endif
    float c = cos(angle), s = sin(angle);
    float lit = 0.0;
    for (int i = 0; i < TAPS; ++i) {
        // A spiral of taps within two texels, turned by the pixel's noise.
        float a = float(i) * 2.3999632;
        float r = TAPS > 1 ? sqrt((float(i) + 0.5) / float(TAPS)) : 0.0;
        vec2 o = vec2(cos(a), sin(a)) * r;
        o = vec2(c * o.x - s * o.y, s * o.x + c * o.y) * ShadowParams.w;
        lit += texture(ShadowMap, vec3(uvz.xy + o, uvz.z));
    }
    lit /= float(TAPS);
    FO_COL0 = vec4(lit, lit, lit, 1.0 - fade);
}
#else
out vec4 FO_COL0;
void main()
{
    FO_COL0 = vec4(1.0);
}
#endif
#endif
