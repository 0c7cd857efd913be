// A mild warm tint over tex0 (GLSL 150): red raised, blue lowered, each channel scaled and clamped.
#ifdef VertexShader
in vec4 ATTR0;  // the screen quad: x, y in -1..1
void main()
{
    gl_Position = vec4(ATTR0.xy, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
uniform sampler2D tex0;
uniform vec4 data;  // output width, height, time
out vec4 FO_COL0;
void main()
{
    vec4 c = texture(tex0, gl_FragCoord.xy / data.xy);
    FO_COL0 = vec4(clamp(c.rgb * vec3(1.03125, 1.0, 0.96875), 0.0, 1.0), c.a);
}
#endif
