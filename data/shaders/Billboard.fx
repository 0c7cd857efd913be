// Screen quads of marker labels and progress bars (GLSL 150): corner offsets in normalised device coordinates around the "position" anchor, the "image" texture tinted by "color".
#ifdef VertexShader
in vec4 ATTR0;  // corner offset
in vec4 ATTR6;  // texture coordinate
uniform vec4 position;
out vec2 vUV;
void main()
{
    gl_Position = vec4(position.xy + ATTR0.xy, position.z, 1.0);
    vUV = ATTR6.xy;
}
#endif

#ifdef FragmentShader
uniform sampler2D image;
uniform vec4 color;
in vec2 vUV;
out vec4 FO_COL0;
void main()
{
    FO_COL0 = texture(image, vUV) * color;
}
#endif
