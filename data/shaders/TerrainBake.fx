// The terrain bake effect (GLSL 150): one patch as a quad placed by PatchMapping in the bake tile, its type's diffuse map tiled by DiffTransX and DiffTransY; PASS_SPLAT layers faded by their mask from the splat atlas (SplatMapping).
#ifdef VertexShader
in vec4 ATTR0;  // u, v over the patch, 0 to 1
uniform vec4 PatchMapping;  // x, y of the patch's first corner and its width and height in the tile
out vec2 vUV;
void main()
{
    vUV = ATTR0.xy;
    gl_Position = vec4(PatchMapping.xy + ATTR0.xy * PatchMapping.zw, 0.5, 1.0);
}
#endif

#ifdef FragmentShader
uniform sampler2D DiffuseMap;
uniform vec4 DiffTransX;
uniform vec4 DiffTransY;
#ifdef PASS_SPLAT
uniform sampler2D SplatMap;
uniform vec4 SplatMapping;
#endif
in vec2 vUV;
out vec4 FO_COL0;
void main()
{
    vec4 uvw = vec4(vUV, 0.0, 1.0);
    vec4 albedo = texture(DiffuseMap, vec2(dot(DiffTransX, uvw), dot(DiffTransY, uvw)));
#ifdef PASS_SPLAT
    float alpha = texture(SplatMap, SplatMapping.xy + vUV * SplatMapping.zw).g;
#else
    float alpha = 1.0;
#endif
    FO_COL0 = vec4(albedo.rgb, alpha);
}
#endif
