-- The sample game's particle systems and the functions through which the engine reads them, one value at a time.

-- Each system: its name, top-level settings and behaviours, drawing the soft dots of the sample's
-- sprite sheet (2 x 2 frames). Sizes are in thousandths of a metre, speeds in thousandths of a
-- metre a second, times in ticks (milliseconds at speed_up 1000).
ParticleSystems = {
    {
        name = "SampleSmoke",
        top = {simul_fps = 30, speed_up = 1000, vanish = true},
        behaviors = {
            {class = "ParticleEmitter", bins = "A", max_live_count = 40, parts_per_sec = 1200,
             lifetime_min = 1500, lifetime_max = 2500, size_min = 1000, size_max = 2000,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Blend",
             alpha = {from = 80, to = 0}},
        },
    },
    {
        name = "SampleTorch",
        top = {simul_fps = 20, speed_up = 1000, game_time_animated = true},
        behaviors = {
            -- Never stops: the torch burns as long as its object stands.
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 30,
             parts_per_sec = 3000, lifetime_min = 400, lifetime_max = 700, size_min = 500, size_max = 800,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Add",
             bloom_strength = 1, alpha = {from = 255, to = 255}},
        },
    },
    {
        name = "SampleSparks",
        top = {simul_fps = 30, speed_up = 1000},
        behaviors = {
            -- A steady shower: the emitter never stops.
            {class = "ParticleEmitter", bins = "A", time_start = 0, time_stop = -1000,
             max_live_count = 50, parts_per_sec = 10000, lifetime_min = 200, lifetime_max = 500,
             size_min = 2000, size_max = 4000,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Add Light",
             alpha = {from = 255, to = 255}},
        },
    },
    {
        name = "SampleSpray",
        top = {simul_fps = 30, speed_up = 1000},
        behaviors = {
            -- A sprinkler of small purple dots in world space (a colour nothing else in the sample
            -- has): kicked down and out inside a wide cone, pulled down by gravity, and gone where
            -- they reach the ground.
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 200,
             parts_per_sec = 10000, lifetime_min = 3000, lifetime_max = 3000, size_min = 400, size_max = 500,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Blend", world_space = true,
             alpha = {from = 255, to = 255}},
            {class = "ParticleBehaviorColorize", bins = "A", type = "Interpolate to end",
             start_color_min = RGBA(200, 30, 220, 255), start_color_max = RGBA(200, 30, 220, 255),
             end_color = RGBA(200, 30, 220, 255)},
            {class = "ParticleBehaviorRandomSpeedSpray", bins = "A", direction = point(0, 0, -100),
             spread_angle = 9000, vel_min = 1000, vel_max = 2000},
            {class = "ParticleBehaviorGravityWind", bins = "A", world_space = true, direction = point(0, 0, -100),
             acceleration = 9800, max_vel = 50000},
            {class = "ParticleBehaviorSurfaceCollision", bins = "A", kill = true, terrain_surface = true},
        },
    },
    {
        -- A column of smoke: puffs sprayed upward in a narrow cone, lifted further as they go,
        -- growing, greying, fading in and out and stepping through the sheet's four dots.
        name = "smoke",
        top = {simul_fps = 30, speed_up = 1000},
        behaviors = {
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 60,
             parts_per_sec = 2400, lifetime_min = 2000, lifetime_max = 3000, size_min = 1200, size_max = 1200,
             texture = "Textures/Particles/softdot.tga", frames = point(2, 2), shader = "Blend", sort = true,
             alpha = {from = 200, to = 200}},
            {class = "ParticleBehaviorRandomSpeedSpray", bins = "A", direction = point(0, 0, 100),
             spread_angle = 2000, vel_min = 800, vel_max = 1200},
            {class = "ParticleBehaviorGravityWind", bins = "A", direction = point(0, 0, 100),
             acceleration = 600, max_vel = 3000},
            {class = "ParticleBehaviorResize", bins = "A", start_size_min = 1000, start_size_max = 1400,
             end_size = 3000, mid_point = -1000},
            {class = "ParticleBehaviorFadeInOut", bins = "A", fade_in_time = 300, fade_out_time = 1000,
             fade_in_alpha = 200, fade_out_alpha = 200},
            {class = "ParticleBehaviorColorize", bins = "A", type = "Interpolate to end",
             start_color_min = RGBA(150, 150, 150, 255), start_color_max = RGBA(190, 190, 190, 255),
             end_color = RGBA(90, 90, 90, 255)},
            {class = "ParticleBehaviorAnimate", bins = "A", anim_type = "Cycle", fps = 4},
        },
    },
    {
        -- Sparks flying up from one point and joined into a ribbon in the order they were
        -- struck, slowed by friction and eroding as they age.
        name = "sparks",
        top = {simul_fps = 30, speed_up = 1000},
        behaviors = {
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 30,
             parts_per_sec = 4000, lifetime_min = 700, lifetime_max = 1000, size_min = 300, size_max = 500,
             geometry_building = "Ribbon", texture = "Textures/Particles/softdot.tga", frames = point(2, 2),
             shader = "Add", alpha = {from = 255, to = 255}},
            {class = "ParticleBehaviorRandomSpeedSpray", bins = "A", direction = point(0, 0, 100),
             spread_angle = 9000, vel_min = 3000, vel_max = 5000},
            {class = "ParticleBehaviorFriction", bins = "A", friction = 970},
            {class = "ParticleBehaviorDissolve", bins = "A", type = "Interpolate to end",
             start_alpha_test_min = 0, start_alpha_test_max = 0, end_alpha_test = 90},
        },
    },
}

local function FindSystem(name)
    for _, system in ipairs(ParticleSystems) do
        if system.name == name then return system end
    end
end

function ParticleSystemGetCount()
    return #ParticleSystems
end

function ParticleSystemGetName(index)
    local system = ParticleSystems[index]
    return system and system.name
end

function ParticleSystemGetNumBehaviors(name)
    local system = FindSystem(name)
    return system and #system.behaviors or 0
end

function ParticleSystemReadTopLevelParam(name, key)
    local system = FindSystem(name)
    return system and system.top[key]
end

-- A value of a behaviour; with sub, the field of a sub-table value ("alpha" from/to).
function ParticleSystemReadValue(name, index, param, sub)
    local system = FindSystem(name)
    local behavior = system and system.behaviors[index]
    local value = behavior and behavior[param]
    if sub ~= nil and type(value) == "table" then return value[sub] end
    return value
end

-- The sample's values are all fixed: none is taken from the object's custom data.
function ParticleSystemIsParamDynamic(name, index, param)
    return false
end

function ParticleSystemCleanup()
end
