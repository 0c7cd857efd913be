-- The sample game's particle systems and the functions through which the engine reads them, one value at a time.

-- Each system: its name, top-level settings and behaviours. Only emitters so far, drawing the
-- soft dots of the sample's sprite sheet (2 x 2 frames).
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
            -- A sprinkler of small green squares in world space: kicked down and out inside a wide
            -- cone, pulled down by gravity, and gone where they reach the ground.
            {class = "ParticleEmitter", bins = "A", time_stop = -1000, max_live_count = 200,
             parts_per_sec = 10000, lifetime_min = 3000, lifetime_max = 3000, size_min = 300, size_max = 400,
             texture = "Textures/Sample/tree.tga", shader = "Blend", world_space = true,
             alpha = {from = 255, to = 255}},
            {class = "ParticleBehaviorRandomSpeedSpray", bins = "A", direction = point(0, 0, -100),
             spread_angle = 9000, vel_min = 1000, vel_max = 2000},
            {class = "ParticleBehaviorGravityWind", bins = "A", world_space = true, direction = point(0, 0, -100),
             acceleration = 9800, max_vel = 50000},
            {class = "ParticleBehaviorSurfaceCollision", bins = "A", kill = true, terrain_surface = true},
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
