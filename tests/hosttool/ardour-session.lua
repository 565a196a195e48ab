-- Run by ardour7-lua in two steps (QEL_ARDOUR_STEP), on the Dummy backend. Any failure ends the
-- script with an error, which makes ardour7-lua exit non-zero.
--
--  create: a session with "QEL Prismeter" on a stereo track, saved once as it is (the snapshot
--          "defaults"); a few seconds of rolling transport; then a factory preset loaded through
--          Ardour's preset call, after which every control Ardour shows must read what the
--          plug-in holds for that preset (QEL_ARDOUR_REFERENCE: "name<TAB>normalised value" lines,
--          written by qel-vst3host for the same program); the session saved.
--  reopen: the saved session opened again (the caller damaged the plug-in's chunk in between),
--          rolled briefly and saved as the snapshot "reopened", whose chunk the caller compares.
local folder = assert(os.getenv("QEL_ARDOUR_SESSION"), "QEL_ARDOUR_SESSION is not set")
local step = os.getenv("QEL_ARDOUR_STEP") or "create"
local presetName = "Live Monitoring - Deep Range"

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
assert(AudioEngine:start(false) == 0, "the Dummy backend did not start")

local session

local function roll(microseconds)
    session:request_transport_speed(1.0, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(microseconds)
    session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(200000)
end

local function save(snapshot)
    assert(session:save_state(snapshot, false, false, false, false, false) == 0, "saving the session failed")
end

-- name -> value of every control Ardour shows for the plug-in.
local function controls(insert)
    local plugin = insert:plugin(0)
    local values = {}
    for i = 0, plugin:parameter_count() - 1 do
        values[plugin:parameter_label(i)] = ARDOUR.LuaAPI.get_plugin_insert_param(insert, i, false)
    end
    return values
end

local function readReference(path)
    local reference, count = {}, 0
    for line in io.lines(path) do
        local name, value = line:match("^(.-)\t(.+)$")
        if name then
            reference[name] = tonumber(value)
            count = count + 1
        end
    end
    assert(count > 0, "no reference values in " .. path)
    return reference
end

if step == "create" then
    session = create_session(folder, "qel-prismeter", 48000)
    assert(session, "cannot create a session in " .. folder)
    local tracks = session:new_audio_track(2, 2, nil, 1, "QEL", ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true)
    local track = tracks:front()
    assert(track, "no track")

    local plugin = ARDOUR.LuaAPI.new_plugin(session, "QEL Prismeter", ARDOUR.PluginType.VST3, "")
    assert(not plugin:isnil(), "QEL Prismeter is not among the VST3 plug-ins")
    assert(track:add_processor_by_index(plugin, 0, nil, true), "cannot insert the plug-in")
    local insert = plugin:to_insert()
    print("inserted:", plugin:display_name(), "parameters", insert:plugin(0):parameter_count())
    save("defaults")

    -- Let the engine run the plug-in for a while.
    roll(1500000)

    -- A factory preset through the host's preset call, with the transport rolling; the host then
    -- shows what the plug-in holds. What a plug-in announces arrives within a moment: the
    -- controls are read until they agree, for five seconds at most.
    local preset = insert:plugin(0):preset_by_label(presetName)
    assert(preset and preset.valid, "no preset " .. presetName)
    local reference = readReference(assert(os.getenv("QEL_ARDOUR_REFERENCE"), "QEL_ARDOUR_REFERENCE is not set"))
    session:request_transport_speed(1.0, ARDOUR.TransportRequestSource.TRS_UI)
    assert(insert:plugin(0):load_preset(preset), "loading the preset failed")
    local compared, stale, waited = 0, {}, 0
    repeat
        ARDOUR.LuaAPI.usleep(250000)
        waited = waited + 250
        compared, stale = 0, {}
        for name, value in pairs(controls(insert)) do
            local expected = reference[name]
            if expected ~= nil then
                compared = compared + 1
                if math.abs(value - expected) > 1.0e-6 then
                    stale[#stale + 1] = string.format("%s: Ardour %.7f, plug-in %.7f", name, value, expected)
                end
            end
        end
    until #stale == 0 or waited >= 5000
    session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(200000)
    print(string.format("preset %q: %d controls compared with the plug-in's values after %d ms, %d differ",
                        presetName, compared, waited, #stale))
    for _, line in ipairs(stale) do
        print("  " .. line)
    end
    assert(compared > 60, "too few controls matched by name")
    assert(#stale == 0, "Ardour's controls do not show the plug-in's values after the preset")

    save("")
    print("saved session in", folder)
    -- Drop every reference into the session before closing it: objects the Lua collector frees
    -- after the session is gone would unregister their ports from a dead engine.
    insert, plugin, track, tracks = nil, nil, nil, nil
elseif step == "reopen" then
    session = load_session(folder, "qel-prismeter")
    assert(session, "cannot open the session in " .. folder)
    roll(500000)
    save("reopened")
    print("reopened and saved the session")
else
    error("unknown QEL_ARDOUR_STEP " .. step)
end
session = nil
collectgarbage()
close_session()
