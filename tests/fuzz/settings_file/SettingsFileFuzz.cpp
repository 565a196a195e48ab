#include "fuzz/support/FuzzTarget.h"

#include "qel_common/settings/PluginSettingsFile.h"
#include "qel_loudness/settings/LoudnessGlobals.h"


// The input is the settings file's bytes. They are written where the product keeps its settings
// (in the private HOME), opened through the checked settings (a damaged file is moved aside) and,
// when opened, read as the engine reads it at start: display settings and every JSON store. A
// file that is set aside must leave the settings detached or backed up, never read.
namespace
{
juce::PropertiesFile::Options fuzzOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "QEL Fuzz";
    options.filenameSuffix = "settings";
    options.folderName = "qel-fuzz";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// The product's limits with a fiftieth of its read work: with AddressSanitizer and coverage, JUCE's
// reader runs some twenty times slower than in a release build, and a file within the product's
// limit reads for more than the fuzzer's time-out. What the target checks is that the estimate
// follows the reader: a file whose real work is far above its estimate still shows as a time-out.
PluginSettingsFileLimits fuzzLimits()
{
    PluginSettingsFileLimits limits;
    limits.maxReadWork /= 50;
    return limits;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzzOptions().getDefaultFile();
    file.getParentDirectory().deleteRecursively();
    file.getParentDirectory().createDirectory();
    qelFuzz::check(file.replaceWithData(data, size));
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters(fuzzOptions());
        PluginCheckedSettings checked("the fuzzed settings file", fuzzLimits());
        if (auto* settings = checked.open(properties))
        {
            LoudnessGlobals::readDisplaySettings(*settings, true);
            LoudnessGlobals globals(nullptr);
            globals.readJsonStores(*settings);
        }
        qelFuzz::check(!checked.wasDamaged() || checked.isDetached() || checked.getBackup().existsAsFile());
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
        juce::ApplicationProperties properties;
        properties.setStorageParameters(fuzzOptions());
        if (auto* settings = properties.getUserSettings())
        {
            LoudnessGlobals globals(nullptr);
            globals.readJsonStores(*settings);
            globals.writeJsonStores(*settings);
            settings->setValue("uiScale", 1.25);
            settings->saveIfNeeded();
        }
        written = file.loadFileAsString();
    }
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
        {"entities.settings",
         [] {
             std::string text = "<PROPERTIES><VALUE name=\"presets\" val=\"";
             // Past the product's work limit (references times the value's length): refused by
             // the linear estimate before JUCE's quadratic reader sees it.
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
    };
    return made;
}
