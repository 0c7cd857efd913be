// The interface layer's effect (GLSL 150): 40-byte vertices already in clip space with y down (0 at the top row); the main texture, an indexed texture through its palette (PASS_INDEX) or a video frame's Y, Cb and Cr planes (PASS_YUV), times a second texture sampled clamped or wrapped (PASS_UI_WRAP) and turned about its centre, times the vertex colour, desaturated; ANTIALIASING fades a line's quad over its outer two pixels from the signed half-width and half-length in the main coordinates.
#ifdef VertexShader
in vec4 ATTR0;  // x, y in clip space (y down), main u, v
in vec4 ATTR6;  // second u, v
in vec4 ATTR7;  // desaturation 0..1, second angle (radians), second aspect (width / height)
in vec4 ATTR4;  // colour
out vec2 vUV;
out vec2 vUV2;
out vec4 vColor;
out float vDesaturation;
out vec2 vReach;  // the half-width and the half-length plus the half-width, the same at every corner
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
    vReach = abs(ATTR0.zw);
}
#endif

#ifdef FragmentShader
uniform sampler2D tex;
uniform sampler2D tex2wrap;
uniform sampler2D tex2clamp;
uniform sampler2D tex_indexed;
uniform sampler2D tex_palette;
uniform sampler2D tex_Y;
uniform sampler2D tex_Cb;
uniform sampler2D tex_Cr;
in vec2 vUV;
in vec2 vUV2;
in vec4 vColor;
in float vDesaturation;
in vec2 vReach;
out vec4 FO_COL0;
void main()
{
#if defined(ANTIALIASING)
    // The quad reaches two pixels beyond the line on every side.
    float across = vReach.x - 2.0 + 0.5 - abs(vUV.x);
    float along = (vUV.y + vReach.y) * 0.5 * (vReach.y + vReach.x) / vReach.y;  // pixels from the quad's start
    float reach = vReach.y + vReach.x;                                        // the quad's length in pixels
    float ends = min(along, reach - along) - 2.0 + 0.5;
    vec4 c = vec4(1.0, 1.0, 1.0, clamp(across, 0.0, 1.0) * clamp(ends, 0.0, 1.0));
#elif defined(PASS_INDEX)
    float index = texture(tex_indexed, vUV).r * 255.0;
    vec4 c = texture(tex_palette, vec2((index + 0.5) / 256.0, 0.5));
#elif defined(PASS_YUV)
    float y = texture(tex_Y, vUV).r - 0.0625;
    float cb = texture(tex_Cb, vUV).r - 0.5;
    float cr = texture(tex_Cr, vUV).r - 0.5;
    vec4 c = vec4(clamp(vec3(1.164 * y + 1.596 * cr, 1.164 * y - 0.392 * cb - 0.813 * cr, 1.164 * y + 2.017 * cb), 0.0, 1.0), 1.0);
#else
    vec4 c = texture(tex, vUV);
#endif
#if !defined(ANTIALIASING)
#if defined(PASS_UI_WRAP)
    c *= texture(tex2wrap, vUV2);
#else
    c *= texture(tex2clamp, vUV2);
#endif
#endif
    c *= vColor;
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    FO_COL0 = vec4(mix(c.rgb, vec3(grey), vDesaturation), c.a);
}
#endif
