// The terrain's helper effect (GLSL 150): PASS_SHADOW draws the patch grid, lifted by its packed heights, through the shadow scene's light camera (LightView, LightProjection) into the shadow map's depth only; RENDER_EXPLORATION draws the fog mesh over unexplored land (PASS_VOLUME its thickness, PASS_FOG one flat fog colour); RENDER_NEW_INFLUENCE and RENDER_INFLUENCE (the older overlay over the terrain patches) colour the influence grid's set cells in one flat colour.
#if defined(RENDER_EXPLORATION)

#ifdef VertexShader
in vec4 ATTR0;  // vertex column, row, height low and high words, each / 65535
uniform mat4 WorldViewProjection;
uniform vec4 TexRemap;           // metres per column unit, metres per height unit, mask u and v per unit
uniform vec4 ExplorationParams;  // water level, fog height F (metres), 1 / F
out vec2 vMaskUV;
void main()
{
    float height = (ATTR0.z + ATTR0.w * 65536.0) * TexRemap.y;
    vMaskUV = ATTR0.xy * TexRemap.zw;
    gl_Position = WorldViewProjection * vec4(ATTR0.xy * TexRemap.x, height + ExplorationParams.y, 1.0);
}
#endif

#ifdef FragmentShader
in vec2 vMaskUV;
uniform sampler2D GridTexture;  // the exploration mask: 0 explored, 1 full fog
out vec4 FO_COL0;
void main()
{
    float fog = texture(GridTexture, vMaskUV).r;
    if (fog < 0.5)
        discard;
#ifdef PASS_VOLUME
    FO_COL0 = vec4(fog, 0.0, 0.0, 1.0);
#else
    FO_COL0 = vec4(0.8, 0.8, 0.85, 1.0);
#endif
}
#endif

#elif defined(RENDER_NEW_INFLUENCE)

#ifdef VertexShader
in vec4 ATTR0;  // twice the grid column and row (+1 on a line's far side), ground - 32767, rise; / 32767
uniform mat4 WorldViewProjection;
uniform vec4 LineParams;   // z: the cell side (metres)
uniform vec4 OffsetCoef;   // x, y: the grid's corner (metres)
out vec2 vCell;
out vec2 vWorld;
void main()
{
    vec2 code = floor(ATTR0.xy * 32767.0 + 0.5);
    vec2 corner = floor(code * 0.5);
    // A line's far side reaches across the whole cell, so the cells are covered.
    vec2 cell = corner + (code - 2.0 * corner);
    vCell = cell;
    vWorld = cell * LineParams.z + OffsetCoef.xy;
    float ground = ATTR0.z * 32767.0 + 32767.0;
    gl_Position = WorldViewProjection * vec4(vWorld, ground / 255.0 + 0.4, 1.0);
}
#endif

#ifdef FragmentShader
in vec2 vCell;
in vec2 vWorld;
uniform sampler2D GridTexture;  // one byte per cell
uniform vec4 TexRemap;          // z, w: 1 / cells across
uniform vec4 Visibility;        // the reveal circle: centre x, y, radius in w
out vec4 FO_COL0;
void main()
{
    vec2 uv = (floor(vCell) + 0.5) * TexRemap.zw;
    if (uv.x > 1.0 || uv.y > 1.0)
        discard;  // the far side of the last line
    float value = texture(GridTexture, uv).r;
    if (value <= 0.0)
        discard;
#ifdef ANIM_VISIBILITY
    if (distance(vWorld, Visibility.xy) > Visibility.w)
        discard;
#endif
#ifdef COLOR_BLIND
    FO_COL0 = vec4(0.0, 0.45, 1.0, 1.0);
#else
    FO_COL0 = vec4(1.0, 0.45, 0.0, 1.0);
#endif
}
#endif

#elif defined(RENDER_INFLUENCE)

#ifdef VertexShader
in vec4 ATTR0;  // x, y: metres within the patch; LOD: z is the height / 255
in vec4 ATTR4;  // patch: height high byte, normal y, normal x, height low byte
uniform mat4 World;
uniform mat4 WorldViewProjection;
uniform vec4 TexRemap;  // z, w: the grid's share of the map per metre
out vec2 vGridUV;
void main()
{
#ifdef LOD
    vec4 position = vec4(ATTR0.xyz, 1.0);
#else
    vec4 position = vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0);
#endif
    vGridUV = (World * position).xy * TexRemap.zw;
    gl_Position = WorldViewProjection * position;
}
#endif

#ifdef FragmentShader
in vec2 vGridUV;
uniform sampler2D GridTexture;
out vec4 FO_COL0;
void main()
{
    if (texture(GridTexture, vGridUV).r <= 0.0)
        discard;
    FO_COL0 = vec4(1.0, 0.45, 0.0, 1.0);
}
#endif

#else

#ifdef VertexShader
in vec4 ATTR0;  // x, y: metres within the patch
in vec4 ATTR4;  // height high byte, normal y, normal x, height low byte
// The shadow scene's light camera: the scene's own view is the main camera's.
uniform mat4 World;
uniform mat4 LightView;
uniform mat4 LightProjection;
void main()
{
    gl_Position = LightProjection * (LightView * (World * vec4(ATTR0.xy, ATTR4.x * 256.0 + ATTR4.w, 1.0)));
}
#endif

#ifdef FragmentShader
out vec4 FO_COL0;
void main()
{
    FO_COL0 = vec4(0.0);
}
#endif

#endif
