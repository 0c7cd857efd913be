// Colours of tex0 mapped through the 16 x 16 x 16 colour look-up volume bound as tex1 (the "#lut" register; GLSL 150): red, green and blue address x, y and z, blended linearly between texels.
#ifdef VertexShader
in vec4 ATTR0;  // the screen quad: x, y in -1..1
void main()
{
    gl_Position = vec4(ATTR0.xy, 0.0, 1.0);
}
#endif

#ifdef FragmentShader
uniform sampler2D tex0;
uniform sampler3D tex1;
uniform vec4 data;  // output width, height, time
out vec4 FO_COL0;
void main()
{
    vec4 c = texture(tex0, gl_FragCoord.xy / data.xy);
    // Blended between the eight texels around the colour by hand, whatever the sampler's filter:
    // 0 is the first texel of an axis, 1 the last.
    vec3 p = clamp(c.rgb, 0.0, 1.0) * 15.0;
    ivec3 i0 = min(ivec3(floor(p)), ivec3(14));
    vec3 f = p - vec3(i0);
    vec3 x00 = mix(texelFetch(tex1, i0, 0).rgb, texelFetch(tex1, i0 + ivec3(1, 0, 0), 0).rgb, f.x);
    vec3 x10 = mix(texelFetch(tex1, i0 + ivec3(0, 1, 0), 0).rgb, texelFetch(tex1, i0 + ivec3(1, 1, 0), 0).rgb, f.x);
    vec3 x01 = mix(texelFetch(tex1, i0 + ivec3(0, 0, 1), 0).rgb, texelFetch(tex1, i0 + ivec3(1, 0, 1), 0).rgb, f.x);
    vec3 x11 = mix(texelFetch(tex1, i0 + ivec3(0, 1, 1), 0).rgb, texelFetch(tex1, i0 + ivec3(1, 1, 1), 0).rgb, f.x);
    FO_COL0 = vec4(mix(mix(x00, x10, f.y), mix(x01, x11, f.y), f.z), c.a);
}
#endif
