// The immediate drawer's effect (GLSL 150): positions in world space through WorldViewProjection or already projected (PPSPACE), an optional vertex colour (DIFFUSE) and texture coordinate (TEX0), the colour and alpha taken from the vertex colour, the DiffuseMap texture or their product (CLR_* and ALPHA_*).
#ifdef VertexShader
in vec4 ATTR0;  // position
#ifdef DIFFUSE
in vec4 ATTR4;  // colour
#endif
#ifdef TEX0
in vec4 ATTR6;  // texture coordinate
#endif
#ifndef PPSPACE
uniform mat4 WorldViewProjection;
#endif
out vec4 vColor;
out vec2 vUV;
void main()
{
#ifdef PPSPACE
    gl_Position = vec4(ATTR0.xyz, 1.0);
#else
    gl_Position = WorldViewProjection * vec4(ATTR0.xyz, 1.0);
#endif
#ifdef DIFFUSE
    vColor = ATTR4;
#else
    vColor = vec4(1.0);
#endif
#ifdef TEX0
    vUV = ATTR6.xy;
#else
    vUV = vec2(0.0);
#endif
}
#endif

#ifdef FragmentShader
uniform sampler2D DiffuseMap;
in vec4 vColor;
in vec2 vUV;
out vec4 FO_COL0;
void main()
{
    vec4 tex = texture(DiffuseMap, vUV);
#if defined(CLR_TEX)
    vec3 rgb = tex.rgb;
#elif defined(CLR_MODULATE)
    vec3 rgb = tex.rgb * vColor.rgb;
#else
    vec3 rgb = vColor.rgb;
#endif
#if defined(ALPHA_TEX)
    float a = tex.a;
#elif defined(ALPHA_MODULATE)
    float a = tex.a * vColor.a;
#else
    float a = vColor.a;
#endif
    FO_COL0 = vec4(rgb, a);
}
#endif
