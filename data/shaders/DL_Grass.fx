// The deferred grass effect (GLSL 150): the class mesh instanced over a cell, each instance placed by its two packed words (cell position, height and scale), flat-coloured blades into the G-buffer; GRASS_BENDING and DITHERED (the far effect) draw the same.
#ifdef VertexShader
in vec4 ATTR0;  // position: signed shorts, decoded as value x step + centre
in vec4 ATTR8;  // instance word 0 as colour: x, y in the cell, height, up x
in vec4 ATTR9;  // instance word 1 as colour: normal x, normal y, scale, up y
uniform vec4 UnpackCoef;
uniform vec4 WorldScale;   // metres across the cell's bytes, height range
uniform vec4 WorldOffset;  // the cell's corner and its lowest height
uniform vec4 GrassFade;    // a x squared distance + b
uniform mat4 ViewProjection;
uniform vec4 EyePosWorld;     // the camera (metres)
out float vFade;
void main()
{
    vec3 local = ATTR0.xyz * 32767.0 * UnpackCoef.w + UnpackCoef.xyz;
    // Scale byte: percent x 255 / 1000; 0 reads as whole.
    float scale = ATTR9.b > 0.0 ? ATTR9.b * 10.0 : 1.0;
    vec3 place = vec3(ATTR8.r, ATTR8.g, ATTR8.b) * WorldScale.xyz + WorldOffset.xyz;
    vec3 world = local * scale + place;
    vec3 d = world - EyePosWorld.xyz;
    vFade = clamp(GrassFade.x * dot(d, d) + GrassFade.y, 0.0, 1.0);
    gl_Position = ViewProjection * vec4(world, 1.0);
}
#endif

#ifdef FragmentShader
in float vFade;
out vec4 FO_COL0;
out vec4 FO_COL1;
void main()
{
    if (vFade <= 0.0)
        discard;
    // Teal blades: told apart from the terrain's green, sand and rock.
    vec4 colour = vec4(0.05, 0.75, 0.7, 1.0);
#ifdef BBLEND
    // Alpha-blended grass is drawn in the sorted pass, straight into the scene.
    FO_COL0 = vec4(colour.rgb, vFade);
    FO_COL1 = vec4(0.0);
#else
    FO_COL0 = vec4(0.5, 0.5, 1.0, 1.0);
    FO_COL1 = colour;
#endif
}
#endif
