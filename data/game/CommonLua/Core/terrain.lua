-- The sample game's ground: its terrain types (the sample map's type grid holds 0 on the plain, 1 in the valley and 2 on the hill; each type is one plain colour (green, yellow, blue), so pictures of the map show where each lies) and the distances its grass is drawn to.
TerrainTextures = {
    {name = "Grass", diffuse = "Textures/Terrain/grass.tga", tiles = 4, z_order = 0},
    {name = "Sand", diffuse = "Textures/Terrain/sand.tga", tiles = 4, z_order = 1, blur_radius = 1},
    {name = "Rock", diffuse = "Textures/Terrain/rock.tga", tiles = 4, z_order = 2, blur_radius = 1},
}
-- Grass on the ground: drawn whole up to 80 m from the camera, faded out by 100 m, where it ends.
-- The renderer's defaults (80 and 100 the other way round) give every blade it draws a fade of zero or less.
SetVar("gx.", "GrassFadeRangeMin", 80)
SetVar("gx.", "GrassFadeRangeMax", 100)
