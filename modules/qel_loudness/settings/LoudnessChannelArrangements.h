#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>
#include <optional>
#include <vector>

class LoudnessStoreOwner;

// Which loudspeaker each input channel feeds and whether it is processed, soloed or muted,
// independently of what the host reports: from the user's override, else the stored default for
// the channel count, else the host's layout. A base of the engine, whose block path reads the
// per-channel flag pairs.
//
// JSON forms (keys in this order):
//   arrangement   {"channels": [{"type": int, "enabled": bool, "solo": bool, "mute": bool}, ...]}
//   preset entry  {"name": text, "user": bool, "arrangement": arrangement}
//   presets store {"channelArrangementPresets": [preset entries]}           (global settings)
//   defaults      {"channelArrangementDefaults": {"all": arrangement,        (global settings)
//                  "counts": [{"channelCount": int, "arrangement": arrangement}, ...]}}
//
// Threads: the presets, the JSON forms and storing defaults are for the message thread. The
// arrangement itself changes on whichever thread prepares the engine, restores a state or loads a
// file (the message thread, a host's thread, a file job's thread), while the editor reads it on
// the message thread; a change reads the stored defaults under the global settings'
// lockArrangementDefaults, which their writers hold too. So every change runs whole under updateMutex, one at a time, and publishes
// the new table under tableMutex; readers take copies under tableMutex alone and never wait for
// a change in progress or for the block path. The block path reads the flag pairs under its own
// lock (the engine's processMutex), under which they are swapped in.
// Lock order: updateMutex, then the block path's lock, then tableMutex, which is held only to copy
// or swap values, never around a call; the defaults' lock is a leaf taken under updateMutex.
class LoudnessChannelArrangements
{
public:
    struct ChannelEntry
    {
        int type = 0; // juce::AudioChannelSet::ChannelType numbering; 0 = no particular speaker
        bool enabled = true;
        bool solo = false;
        bool mute = false;

        bool operator==(const ChannelEntry& other) const
        {
            return type == other.type && enabled == other.enabled && solo == other.solo && mute == other.mute;
        }
    };
    using Arrangement = std::vector<ChannelEntry>;

    // Per channel of the effective table: processed (gain applied) and audible.
    struct ChannelFlags
    {
        bool applyGain = true;
        bool audible = true;
    };

    // Outside arrangements (settings, state, presets) are cut to this many entries; the engine
    // measures at most 64 channels.
    static constexpr int maxEntries = 64;
    // Channel types of the toolkit: named speakers below 128, discrete channel n + 1 at 128 + n
    // (juce::AudioChannelSet::discreteChannel0), up to the 64 channels the engine measures. A
    // stored type outside is read as 0 (follow the host).
    static constexpr int maxChannelType = juce::AudioChannelSet::discreteChannel0 + maxEntries - 1;

    // owningEngine (may be null) holds the global settings' stores of presets and defaults and the
    // block path's lock; without one there are neither, and the effective table follows the host.
    explicit LoudnessChannelArrangements(LoudnessStoreOwner* owningEngine) : owner(owningEngine) {}
    virtual ~LoudnessChannelArrangements() = default;

    // Called at the end of recomputing the effective arrangement when the caller asks for a
    // notification; the engine refreshes its processing state from it.
    virtual void arrangementChanged() {}

    // ---- JSON forms ----
    static juce::var toJson(const Arrangement& arrangement);
    // Void without an arrangement.
    static juce::var arrangementToJson(const std::optional<Arrangement>& arrangement);
    // None unless the value is an object with a non-empty "channels" array holding at least one
    // object. Per object: "type" from an int, a double or a non-empty decimal text (else 0; outside
    // 0..maxChannelType as 0), "enabled" (default true), "solo" and "mute" (default false). Other elements
    // are skipped; entries beyond maxEntries are ignored.
    static std::optional<Arrangement> fromJson(const juce::var& value);

    // ---- Presets and defaults ----
    // The four built-in presets ("Stereo", "5.1 ITU", "7.1 ITU", "7.1.4 ITU"), then every element
    // of the presets store's list unchanged.
    juce::var builtInPresets() const;
    // The presets store's list as stored (the user's presets only); empty when it holds none.
    juce::Array<juce::var> getUserPresets() const;
    // Replaces the presets store's list; writing the settings file is the caller's.
    void setUserPresets(const juce::Array<juce::var>& presets);
    static void addPresetEntry(juce::Array<juce::var>& entries, const juce::String& name,
                               const Arrangement& arrangement, bool user = false);
    // [any thread] The stored default for n channels: the first "counts" entry of that count that
    // parses, else "all" (whatever its length); none for n <= 0.
    std::optional<Arrangement> getDefaultArrangement(int channelCount) const;
    // [message thread] Stores the arrangement as "all" or as the entry for channelCount (replacing
    // an existing one) in the defaults store; writing the settings file is the caller's.
    void setDefaultArrangement(const Arrangement& arrangement, int channelCount, bool forAll);

    // ---- Effective arrangement ----
    // [any thread] One entry per channel of the host layout, or as many type-0 entries as the
    // engine's input channels without one.
    Arrangement hostLayoutChannels() const;
    // The host list shaped by the arrangement: types of non-zero entries, flags of the entries;
    // host positions beyond the arrangement are disabled, unsoloed and unmuted.
    static Arrangement mergeArrangement(const Arrangement& host, const std::optional<Arrangement>& arrangement);
    // Recomputes the table from override, default and host layout, and the types and flag pairs;
    // with notify, calls arrangementChanged (after updateMutex is released). Takes the engine's
    // processMutex to publish the new tables, so the caller must not hold it.
    void updateArrangement(bool notify);
    // [any thread] The type of entry `index` of the effective table; 0 outside the table.
    // Allocates nothing.
    int channelType(int index) const;
    // [any thread] The toolkit's name of the type of entry `index` of the effective table; ""
    // outside the table or for type 0.
    juce::String channelTypeName(int index) const;

    // ---- Override ----
    // A value that is no arrangement clears the override. Each recomputes with notification.
    void setOverride(const juce::var& value);
    void setOverrideChannels(const Arrangement& arrangement);
    void clearOverride();

    // Stores the host layout (none clears it) and recomputes with notification. The engine's
    // setHostChannelLayout adds the listeners' notice.
    void setHostLayout(const std::optional<juce::AudioChannelSet>& layout);
    // Takes another store's override and host layout (absent ones included) and recomputes
    // without notification: the arrangement part of copying another engine's state.
    void copyArrangementFrom(const LoudnessChannelArrangements& other);

    // [any thread] Each a whole copy as of the last finished change.
    std::optional<Arrangement> getOverride() const;
    std::optional<juce::AudioChannelSet> getHostLayout() const;
    Arrangement getEffectiveTable() const;
    std::vector<int> getEffectiveTypes() const;
    bool hasAnySolo() const;
    // [block path, under the owner's lockBlockPath(); or a thread that makes no change meanwhile]
    // The flag pairs in place: the block path must not allocate.
    const std::vector<ChannelFlags>& getChannelFlags() const { return channelFlags; }

protected:
    LoudnessStoreOwner* const owner;
    // Swapped under updateMutex and the block path's lock; read by the block path under its lock.
    std::vector<ChannelFlags> channelFlags;

private:
    // The owner's store of presets ("channelArrangementPresets") or of defaults
    // ("channelArrangementDefaults") in the global settings; null without an owner.
    juce::var* ownerStore(bool defaults) const;
    // Under updateMutex: change() edits the inputs (under tableMutex too), then the tables are
    // recomputed and published; with notify, arrangementChanged follows once updateMutex is free.
    template <typename Change>
    void update(Change&& change, bool notify);

    // One change at a time, from the new input to the published tables.
    std::mutex updateMutex;
    // Guards the fields below; held only to copy or swap.
    mutable std::mutex tableMutex;
    std::optional<juce::AudioChannelSet> hostLayout;
    std::optional<Arrangement> overrideArrangement;
    Arrangement effectiveTable;
    std::vector<int> effectiveTypes;
    bool anySolo = false;
};
