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
namespace
{
using qelFuzz::check;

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

void checkWrittenValuesReadBack(PluginPropertiesFile& settings)
{
    const auto copy = settings.getFile().getSiblingFile("copy.settings");
    {
        PluginPropertiesFile written(copy, fuzzOptions());
        written.getAllProperties() = settings.getAllProperties();
        check(written.save());
    }
    juce::StringPairArray again;
    check(readSettingsFile(copy, {}, again).wasOk());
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
    {
        PluginCheckedSettings checked("the fuzzed settings file");
        if (auto* settings = checked.open(fuzzOptions()))
        {
            LoudnessGlobals::readDisplaySettings(*settings, true);
            LoudnessGlobals globals(nullptr);
            globals.readJsonStores(*settings);
            if (!checked.wasDamaged())
            {
                checkWrittenValuesReadBack(*settings);
                checkToolkitReadsTheDeviceSetupAlike(*settings);
                checkStoredStateDecodes(*settings);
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
