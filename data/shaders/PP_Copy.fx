// A full-screen copy of tex0 into the stage's output (GLSL 150), or with PASS_BLURH / PASS_BLURV a five-tap blur along one axis, its texel step from TexParams0.
#ifdef VertexShader
in vec4 ATTR0;  // the screen quad: x, y in -1..1
void main()
{
    gl_Position = vec4(ATTR0.xy, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
uniform sampler2D tex0;
uniform vec4 data;        // output width, height, time
uniform vec4 TexParams0;  // 1 / width, 1 / height, width, height of tex0
out vec4 FO_COL0;
void main()
{
    vec2 uv = gl_FragCoord.xy / data.xy;
#if defined(PASS_BLURH) || defined(PASS_BLURV)
#ifdef PASS_BLURH
    vec2 dt = vec2(TexParams0.x, 0.0);
#else
    vec2 dt = vec2(0.0, TexParams0.y);
#endif
    vec4 c = texture(tex0, uv) * 0.375;
    c += (texture(tex0, uv - dt) + texture(tex0, uv + dt)) * 0.25;
    c += (texture(tex0, uv - 2.0 * dt) + texture(tex0, uv + 2.0 * dt)) * 0.0625;
    FO_COL0 = c;
#else
    FO_COL0 = texture(tex0, uv);
#endif
}
#endif
