#include "fuzz/support/FuzzTarget.h"

#include "qel_common/settings/PluginSettingsFile.h"
#include "qel_common/standalone/PluginStandaloneFilterApp.h"
#include "qel_common/state/PluginXmlParser.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "support/StateTexts.h"


// The input is the settings file's bytes. They are written where the product keeps its settings
// (in the private HOME), opened through the checked settings (a damaged file is moved aside) and,
// when opened, read as the engine reads it at start: display settings and every JSON store. A
// file that is set aside must leave the settings detached or backed up, never read.
//
// One reading: the values read are written again by the product's writer and read back, and must
// be the same values (parse, check, write, parse again: equal); and the audio device setup that
// JUCE's standalone holder hands to the toolkit's own XML reader must read there as the product's
// parser read it.
//
// What the product writes, it reads: whatever a file held, the writer saves it so that it reads
// again (never a file its reader refuses), and the product's own save (its display settings and
// stores added) either reads back equal or is refused with the file untouched. Every input is
// also read and written within small limits, so that inputs of a few kilobytes stand at each
// limit (elements, depth, attributes, bytes once escaped, keys); the seeds stand there, and at
// the product's limits.
namespace
{
using qelFuzz::check;

// Small enough for the fuzzer's inputs to reach; at least two attributes per key, as the writer
// stores text.
PluginSettingsFileLimits tightLimits()
{
    PluginSettingsFileLimits limits;
    limits.maxBytes = 16 * 1024;
    limits.maxDepth = 6;
    limits.maxElements = 64;
    limits.maxAttributes = 16;
    limits.maxTotalAttributes = 160;
    return limits;
}

juce::PropertiesFile::Options fuzzOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "QEL Fuzz";
    options.filenameSuffix = "settings";
    options.folderName = "qel-fuzz";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}

// The values saved by the writer within `limits` to a file beside `near`, read back equal.
void checkWrittenValuesReadBack(const juce::StringPairArray& values, const juce::File& near,
                                const PluginSettingsFileLimits& limits)
{
    const auto copy = near.getSiblingFile("copy.settings");
    {
        PluginPropertiesFile written(copy, fuzzOptions(), limits);
        written.getAllProperties() = values;
        check(written.save());
    }
    juce::StringPairArray again(false);
    check(readSettingsFile(copy, limits, again).wasOk());
    check(again == values);
    copy.deleteFile();
}

// The product's save of what it read: the file reads back as the values saved, or the save is
// refused and the file is the input still.
void checkProductSave(PluginPropertiesFile& settings, LoudnessGlobals& globals, const std::uint8_t* data,
                      std::size_t size)
{
    LoudnessGlobals::writeDisplaySettings(settings);
    globals.writeJsonStores(settings);
    if (!settings.save())
    {
        qelFuzz::count("save.refused");
        juce::MemoryBlock kept;
        check(settings.getFile().loadFileAsData(kept) && kept.matches(data, size));
        return;
    }
    juce::StringPairArray again(false);
    check(readSettingsFile(settings.getFile(), {}, again).wasOk());
    check(again == settings.getAllProperties());
}

// The processor state the standalone application restores at start: decoded through the checked
// decoder only, to exactly the byte count its text starts with.
void checkStoredStateDecodes(const PluginPropertiesFile& settings)
{
    const auto text = settings.getValue(PluginStandaloneFilterApp::filterStateKey);
    juce::MemoryBlock state;
    if (PluginStandaloneFilterApp::decodeStoredState(text, state))
        check((juce::int64) state.getSize() == text.upToFirstOccurrenceOf(".", false, false).getLargeIntValue());
}

void checkAtTightLimits(const juce::File& file)
{
    juce::StringPairArray values(false);
    if (readSettingsFile(file, tightLimits(), values).failed())
        return;
    qelFuzz::count("tight.read");
    checkWrittenValuesReadBack(values, file, tightLimits());
}

void checkToolkitReadsTheDeviceSetupAlike(PluginPropertiesFile& settings)
{
    juce::PropertySet values;
    values.getAllProperties() = settings.getAllProperties();
    keepXmlValueForToolkitReader(values, "audioSetup");
    if (!values.containsKey("audioSetup"))
        return;
    juce::String error;
    const auto ours = parseXmlText(values.getValue("audioSetup"), {}, error);
    const auto toolkit = values.getXmlValue("audioSetup");
    check(ours != nullptr && toolkit != nullptr && toolkit->isEquivalentTo(ours.get(), false));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzzOptions().getDefaultFile();
    file.getParentDirectory().deleteRecursively();
    file.getParentDirectory().createDirectory();
    check(file.replaceWithData(data, size));
    checkAtTightLimits(file);
    {
        PluginCheckedSettings checked("the fuzzed settings file");
        if (auto* settings = checked.open(fuzzOptions()))
        {
            LoudnessGlobals::readDisplaySettings(*settings, true);
            LoudnessGlobals globals(nullptr);
            globals.readJsonStores(*settings);
            if (!checked.wasDamaged())
            {
                qelFuzz::count("read");
                checkWrittenValuesReadBack(settings->getAllProperties(), file, {});
                checkToolkitReadsTheDeviceSetupAlike(*settings);
                checkStoredStateDecodes(*settings);
                checkProductSave(*settings, globals, data, size);
            }
        }
        check(!checked.wasDamaged() || checked.isDetached() || checked.getBackup().existsAsFile());
    }
    file.getParentDirectory().deleteRecursively();
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    // What the product writes: every store and display setting of a fresh engine's globals.
    const auto file = fuzzOptions().getDefaultFile();
    file.getParentDirectory().deleteRecursively();
    juce::String written;
    {
        PluginPropertiesFile settings(file, fuzzOptions());
        LoudnessGlobals globals(nullptr);
        globals.readJsonStores(settings);
        globals.writeJsonStores(settings);
        settings.setValue("uiScale", 1.25);
        settings.setValue(PluginStandaloneFilterApp::filterStateKey, juce::MemoryBlock("state", 5).toBase64Encoding());
        settings.setValue("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:0\" "
                                        "audioDeviceRate=\"48000.0\"><MIDIINPUT name=\"x\"/></DEVICESETUP>");
        settings.saveIfNeeded();
    }
    written = file.loadFileAsString();
    file.getParentDirectory().deleteRecursively();
    Inputs made;
    made.seeds = {{"global.settings", written.toStdString()},
                  {"empty.settings", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>\n"}};
    // At each limit: of the small limits every input is also read with, and of the product's
    // where an input of that size stays quick to run (the settings tests stand at the others).
    const auto settingsOf = [](const std::string& values) { return "<PROPERTIES>" + values + "</PROPERTIES>"; };
    const auto keys = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "<VALUE name=\"k" + std::to_string(i) + "\" val=\"v\"/>";
        return text;
    };
    // An XML value of `count` elements, as text and as elements.
    const auto xmlText = [](int count) {
        return "<VALUE name=\"x\" val=\"&lt;a&gt;" + stateTexts::repeated("&lt;b/&gt;", count - 1) + "&lt;/a&gt;\"/>";
    };
    const auto xmlElements = [](int count) {
        return "<VALUE name=\"y\"><a>" + stateTexts::repeated("<b/>", count - 1) + "</a></VALUE>";
    };
    const auto nested = [](int depth) {
        return stateTexts::repeated("&lt;d&gt;", depth) + stateTexts::repeated("&lt;/d&gt;", depth);
    };
    const auto attributes = [](int count) {
        std::string element = "&lt;e";
        for (int i = 0; i < count; ++i)
            element += " a" + std::to_string(i) + "=&quot;1&quot;";
        return element + "/&gt;";
    };
    const auto wrapped = "&lt;" + std::string(200, 't') + [] {
        std::string text;
        for (int i = 0; i < 16; ++i)
            text += " a" + std::to_string(i) + "=&quot;" + std::string(61, 'v') + "&quot;";
        return text;
    }() + "/&gt;";
    const auto tight = tightLimits();
    const auto limits = PluginSettingsFileLimits{};
    const std::vector<Input> atLimits = {
        {"tight-keys.settings", settingsOf(keys(tight.maxElements - 1))},
        {"tight-xml-text.settings", settingsOf(xmlText(tight.maxElements - 3) + keys(2))},
        {"tight-xml-elements.settings", settingsOf(xmlElements(tight.maxElements - 4) + keys(1))},
        {"tight-depth.settings", settingsOf("<VALUE name=\"d\" val=\"" + nested(tight.maxDepth - 2) + "\"/>")},
        {"tight-attributes.settings",
         settingsOf("<VALUE name=\"a\" val=\"&lt;r&gt;" + stateTexts::repeated(attributes(tight.maxAttributes), 9)
                    + "&lt;/r&gt;\"/><VALUE name=\"b\" val=\"" + attributes(tight.maxAttributes) + "\"/>")},
        {"tight-wrapped.settings", settingsOf("<VALUE name=\"w\" val=\"" + wrapped + "\"/>")},
        // Quotes, which the toolkit's writer escapes into six bytes each: such a file was read,
        // then saved past the size the reader takes, and all settings reset one start later.
        {"tight-quotes.settings", settingsOf("<VALUE name=\"q\" val='" + std::string(2700, '"') + "'/>")},
        {"tight-characters.settings", settingsOf("<VALUE name=\"u\" val=\"" + stateTexts::repeated("\xe2\x82\xac", 600)
                                                 + "\"/><VALUE name=\"t\">"
                                                   "<a>"
                                                 + stateTexts::repeated("\"&gt;", 1000) + "</a></VALUE>")},
        {"xml-text-at-element-limit.settings", settingsOf(xmlText(limits.maxElements - 6) + keys(1))},
        {"keys-at-limit.settings", settingsOf(keys(limits.maxElements - 1))},
        {"depth-at-limit.settings", settingsOf("<VALUE name=\"d\" val=\"" + nested(limits.maxDepth - 2) + "\"/>")},
    };
    made.seeds.insert(made.seeds.end(), atLimits.begin(), atLimits.end());
    made.regressions = {
        {"deep.settings", "<PROPERTIES>" + std::string(20000, '<').append("a>") + "</PROPERTIES>"},
        {"keys.settings",
         [] {
             std::string text = "<PROPERTIES>";
             for (int i = 0; i < 50000; ++i)
                 text += "<VALUE name=\"k" + std::to_string(i) + "\" val=\"1\"/>";
             return text + "</PROPERTIES>";
         }()},
        // JUCE's reader copied a value once per reference (1 MB of them took it seconds); read
        // in linear time now.
        {"entities.settings",
         [] {
             std::string text = "<PROPERTIES><VALUE name=\"presets\" val=\"";
             for (int i = 0; i < 130000; ++i)
                 text += "&quot;x";
             return text + "\"/></PROPERTIES>";
         }()},
        {"doctype.settings", "<!DOCTYPE a [<!ENTITY x \"y\">]><PROPERTIES/>"},
        // An unknown reference: JUCE reads its name up to the ";" and closes the value at the
        // quote after it, where the checks open one and see none of the levels behind it.
        {"hidden-levels.settings",
         [] {
             std::string text = "<PROPERTIES><VALUE name=\"a\" val=\"&y=\";\"/>";
             for (int i = 0; i < 40000; ++i)
                 text += "<a>";
             return text + "\"";
         }()},
        // JUCE 7.0.5 swallowed the quote after "&#x": it read 200,000 nested elements where the
        // checks in front of it read a value (a stack overflow at every start), or an instruction
        // followed by text (a loop that never ended).
        {"hidden-nesting.settings", "<PROPERTIES a=\"&#x\" b=\"" + stateTexts::repeated("<x>", 200000) + "\"/>"},
        {"hidden-instruction.settings", "<PROPERTIES a=\"&#x\" b=\"><?x?>b</PROPERTIES>\"/>"},
        // What the toolkit's reader would be given as the audio device setup.
        {"device-setup-instruction.settings",
         "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/></PROPERTIES>"},
        // The standalone's stored state: JUCE's decoder allocated the count before the dot
        // (std::bad_alloc at every start); the checked decoder refuses it.
        {"state-negative-count.settings", "<PROPERTIES><VALUE name=\"filterState\" val=\"-1.AAAA\"/></PROPERTIES>"},
        {"state-huge-count.settings", "<PROPERTIES><VALUE name=\"filterState\" val=\"4294967295.AAAA\"/></PROPERTIES>"},
        {"device-setup-control.settings",
         "<PROPERTIES><VALUE name=\"audioSetup\"><A x=\"&#1;&#13;&#10;\">t&#13;&#9;<B/></A></VALUE>"
         "<VALUE name=\"k\" val=\"&#31;&#65535;\"/></PROPERTIES>"},
    };
    return made;
}
