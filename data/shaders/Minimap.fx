// The minimap (GLSL 150): a unit quad (or the camera trapezoid's band) turned and placed into the item's box through scale_rot and trans; PASS_TERRAIN shows the terrain picture, PASS_OVERLAY the influence grid through its palette, PASS_OBJECTS the objects layer, PASS_TRAPEZZE the camera's footprint as a white outline over a faint fill fading to the far side, each cut by the mask (mask_map all zero: none); PASS_BUILD_OBJS draws the object squares in world units into the objects layer in flat colours.
#ifdef VertexShader
in vec4 ATTR0;  // position: the quad's 0..1 (top-down in the box), or world units for PASS_BUILD_OBJS
in vec4 ATTR4;  // colour
in vec4 ATTR6;  // texture coordinate
uniform vec4 scale_rot;       // box size in clip units (x, y), cos and sin of the angle
uniform vec4 trans;           // the offsets with and without the half-pixel shift
uniform vec4 BuildObjsScale;  // map width and height, world units
out vec2 vUV;
out vec2 vPos;
out vec4 vColor;
void main()
{
#ifdef PASS_BUILD_OBJS
    gl_Position = vec4(ATTR0.xy / BuildObjsScale.xy * 2.0 - 1.0, 0.0, 1.0);
#else
    vec2 p = ATTR0.xy;
    vec2 r = vec2(scale_rot.z * p.x + scale_rot.w * p.y, -scale_rot.w * p.x + scale_rot.z * p.y);
    gl_Position = vec4(r * scale_rot.xy + trans.zw, 0.0, 1.0);
#endif
    vUV = ATTR6.xy;
    vPos = ATTR0.xy;
    vColor = ATTR4;
}
#endif

#ifdef FragmentShader
uniform sampler2D Terrain;
uniform sampler2D Objects;
uniform sampler2D Mask;
uniform sampler2D InfMap;
uniform sampler2D InfPalette;
uniform vec4 mask_map;  // the box in the mask's unit square: offset, size
uniform vec4 InfRemap;  // the grid value's offset and scale into the palette
in vec2 vUV;
in vec2 vPos;
in vec4 vColor;
out vec4 FO_COL0;
float MaskAlpha()
{
    if (mask_map.z == 0.0 && mask_map.w == 0.0)
        return 1.0;
    return texture(Mask, mask_map.xy + vPos * mask_map.zw).a;
}
void main()
{
#if defined(PASS_TERRAIN)
    FO_COL0 = vec4(texture(Terrain, vUV).rgb, MaskAlpha());
#elif defined(PASS_OVERLAY)
    float v = texture(InfMap, vUV).r;
    vec4 c = texture(InfPalette, vec2(v * InfRemap.y + InfRemap.x, 0.5));
    FO_COL0 = vec4(c.rgb, c.a * MaskAlpha());
#elif defined(PASS_OBJECTS)
    vec4 c = texture(Objects, vUV);
    FO_COL0 = vec4(c.rgb, c.a * MaskAlpha());
#elif defined(PASS_TRAPEZZE)
    float edge = min(min(vUV.x, 1.0 - vUV.x), min(vUV.y, 1.0 - vUV.y));
    FO_COL0 = vec4(1.0, 1.0, 1.0, vColor.a * (edge < 0.05 ? 1.0 : 0.5) * MaskAlpha());
#else
    FO_COL0 = vColor;
#endif
}
#endif
