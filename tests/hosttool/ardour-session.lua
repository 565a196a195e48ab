-- Run by ardour7-lua: a headless session on the Dummy backend with "QEL Prismeter" inserted on a
-- stereo track, a few seconds of rolling transport, then the session saved. Any failure ends the
-- script with an error, which makes ardour7-lua exit non-zero.
local folder = assert(os.getenv("QEL_ARDOUR_SESSION"), "QEL_ARDOUR_SESSION is not set")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
assert(AudioEngine:start(false) == 0, "the Dummy backend did not start")

local session = create_session(folder, "qel-prismeter", 48000)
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

-- Let the engine run the plug-in for a while.
session:request_transport_speed(1.0, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)
session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)

assert(session:save_state("", false, false, false, false, false) == 0, "saving the session failed")
print("saved session in", folder)
-- Drop every reference into the session before closing it: objects the Lua collector frees after
-- the session is gone would unregister their ports from a dead engine.
insert, plugin, track, tracks = nil, nil, nil, nil
collectgarbage()
close_session()
