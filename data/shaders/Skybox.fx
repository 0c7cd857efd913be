// The sky (GLSL 150): PASS_SKY draws the cap, the floor and the wall quarters, PASS_SPRITE the sky sprites tinted by "diff_modulation"; both at the far plane (just inside it), so the sky stays behind the scene. YCOCG reads textures stored as YCoCg.
#ifdef VertexShader
in vec4 ATTR0;  // position on the cylinder around the camera
in vec4 ATTR6;  // texture coordinate
uniform mat4 matViewNoTransProj;
uniform mat4 matRot;
uniform vec4 TexRemap;     // sky: u offset, u scale, cos and sin of the cap's turn
uniform vec4 SkyboxRemap;  // offset and scale after the above
out vec2 vUV;
void main()
{
#ifdef PASS_SPRITE
    vec4 clip = matViewNoTransProj * vec4(ATTR0.xyz, 1.0);
    vec2 uv = ATTR6.xy;
#else
    vec4 clip = matViewNoTransProj * (matRot * vec4(ATTR0.xyz, 1.0));
    vec2 uv = vec2(TexRemap.x + ATTR6.x * TexRemap.y, ATTR6.y) - 0.5;
    uv = vec2(uv.x * TexRemap.z - uv.y * TexRemap.w, uv.x * TexRemap.w + uv.y * TexRemap.z) + 0.5;
#endif
    vUV = SkyboxRemap.xy + uv * SkyboxRemap.zw;
#ifndef PASS_SPRITE
    // The panorama wraps around, but not over its top and foot: the floor reads its last row.
    vUV.y = clamp(vUV.y, 0.01, 0.99);
#endif
    // Just inside the far plane, so rounding never clips it.
    gl_Position = vec4(clip.xy, clip.w * 0.99999, clip.w);
}
#endif

#ifdef FragmentShader
uniform sampler2D DiffuseMap;
#ifdef PASS_SPRITE
uniform vec4 diff_modulation;
#endif
in vec2 vUV;
out vec4 FO_COL0;
void main()
{
    vec4 c = texture(DiffuseMap, vUV);
#ifdef YCOCG
    // Y in alpha, Co and Cg in red and green around one half.
    float y = c.a, co = c.r - 0.5, cg = c.g - 0.5;
    c = vec4(y + co - cg, y + cg, y - co - cg, 1.0);
#endif
#ifdef PASS_SPRITE
    FO_COL0 = c * diff_modulation;
#else
    FO_COL0 = vec4(c.rgb, 1.0);
#endif
}
#endif
