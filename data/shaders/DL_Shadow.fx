// The sun shadow mask effect (GLSL 150): full-screen passes over one cascade's clip-space rectangle (the unit quad scaled by Viewport's half size and moved to its centre). The apply passes rebuild each pixel's world position from the scene depth, compare against the cascade's shadow map through LightViewProjectionPersp with TAPS samples (turned per pixel by SinCosNoiseMap under SINCOSNOISE) and write the lit fraction into red, its alpha the cascade's weight after the fade at its far end.
// Stencil method: the code sets the stencil reference to the cascade's number k. PASS_MASKSTENCIL draws the quad at the end's depth (DepthLinearization.w) and, tested against the scene depth, writes k where the scene lies before the end and 0 elsewhere; PASS_MASKSTENCIL2 draws it at the start's depth and writes 0 where the scene lies before the start. Every pixel of the rectangle is so written, whatever an earlier pass left there, and PASS_APPLYSHADOW shades only the pixels that kept k: the stencil test rejects the others before they are shaded.
// Depth method: PASS_MASKDEPTH writes depth 1 into "depth_mask" inside the slice and 0 outside, over the whole screen; PASS_APPLYSHADOW2, at depth 0.5, passes the depth test only inside.
#ifdef RENDER_STATE
CULL = None;
STENCIL_FAIL = Keep;
#if defined(PASS_MASKSTENCIL) || defined(PASS_MASKSTENCIL2) || defined(PASS_MASKDEPTH)
COLOR_MASK0 = 0;
BLEND = False;
#else
COLOR_MASK0 = 15;
BLEND = True;
BLEND_SRC = SrcAlpha;
BLEND_DST = InvSrcAlpha;
BLEND_FUNC = Add;
#endif
#if defined(PASS_MASKSTENCIL) || defined(PASS_MASKSTENCIL2)
DEPTH = True;
DEPTH_WRITE = False;
STENCIL = True;
STENCIL_FUNC = Always;
STENCIL_WRITE_MASK = 0xFF;
#endif
#if defined(PASS_MASKSTENCIL)
DEPTH_FUNC = GreaterOrEqual;  // the scene at or before the end
STENCIL_DFAIL = Zero;
STENCIL_PASS = Replace;
#elif defined(PASS_MASKSTENCIL2)
DEPTH_FUNC = Greater;  // the scene before the start
STENCIL_DFAIL = Keep;
STENCIL_PASS = Zero;
#elif defined(PASS_APPLYSHADOW)
DEPTH = False;
DEPTH_WRITE = False;
STENCIL = True;
STENCIL_FUNC = Equal;
STENCIL_MASK = 0xFF;
STENCIL_WRITE_MASK = 0;
STENCIL_DFAIL = Keep;
STENCIL_PASS = Keep;
#elif defined(PASS_MASKDEPTH)
DEPTH = True;
DEPTH_FUNC = Always;
DEPTH_WRITE = True;
STENCIL = False;
#else
DEPTH = True;
DEPTH_FUNC = LessOrEqual;
DEPTH_WRITE = False;
STENCIL = False;
#endif
#endif

#ifdef VertexShader
in vec4 ATTR0;  // the unit quad: x, y in -1..1
uniform vec4 Viewport;
#if defined(PASS_MASKSTENCIL) || defined(PASS_MASKSTENCIL2)
uniform vec4 DepthLinearization;  // w: the depth-buffer value the quad is drawn at
#endif
out vec2 vClip;
void main()
{
    vClip = ATTR0.xy * Viewport.xy + Viewport.zw;
#if defined(PASS_MASKDEPTH)
    // The depth method's mark is given no rectangle: it covers the screen, so no pixel outside a
    // nearer cascade's rectangle keeps a farther cascade's mark.
    vClip = ATTR0.xy;
    gl_Position = vec4(vClip, 0.0, 1.0);
#elif defined(PASS_MASKSTENCIL) || defined(PASS_MASKSTENCIL2)
    // Kept inside the depth range, so the quad is never clipped away and every pixel of the
    // rectangle gets its mark; just under the far plane, so the sky's cleared depth stays unmarked.
    gl_Position = vec4(vClip, clamp(DepthLinearization.w, -1.0, 0.999999), 1.0);
#else
    gl_Position = vec4(vClip, 0.0, 1.0);
#endif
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
uniform vec4 FadeParams;          // 1 / L, (L - end) / L
uniform vec4 ShadowParams;        // noise weights, 1 / size, 2 / size
#ifdef SINCOSNOISE
uniform sampler2D SinCosNoiseMap;
#endif
out vec4 FO_COL0;
void main()
{
    float z = texelFetch(DepthMap, ivec2(gl_FragCoord.xy), 0).r * 2.0 - 1.0;
#ifdef PASS_APPLYSHADOW2
    if (z >= 1.0)
        discard;
#endif
    vec4 world = ViewProjectionInverse * vec4(vClip, z, 1.0);
    world /= world.w;
    float distance = (View * world).z;
    // The fade reaches 1 at the slice's end. The stencil marks alone keep the stencil method's
    // pixels inside the slice: a discard would cost the early stencil test.
    float fade = clamp(distance * FadeParams.x + FadeParams.y, 0.0, 1.0);
#ifdef PASS_APPLYSHADOW2
    if (distance * FadeParams.x + FadeParams.y > 1.0)
        discard;
#endif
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
