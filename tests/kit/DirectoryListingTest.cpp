#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// A folder the file browser lists may hold names that are not UTF-8. JUCE made a String of each
// name read, sized by decoding and copied raw: an overlong zero (C0 80) wrote past the string. The
// listing (JUCE's own, patched at build time) leaves such names out and lists the others.
TEST(DirectoryListing, NamesThatAreNotUtf8AreLeftOut)
{
    const auto folder = testsupport::uniqueTempFolder("listing");
    ASSERT_TRUE(folder.createDirectory());
    const std::string base = folder.getFullPathName().toStdString() + "/";
    const std::string hostile[] = {"a\xc0\x80" + std::string(200, '0') + ".wav", "b\xe7.wav", "c\xff.wav",
                                   "d\xed\xa0\x80.wav"};
    for (const auto& name : hostile)
    {
        const int fd = ::open((base + name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    ASSERT_TRUE(folder.getChildFile("plain.wav").create());
    ASSERT_TRUE(folder
                    .getChildFile(juce::String::fromUTF8("m\xc3\xbc"
                                                         "de \xe9\x9f\xb3.wav"))
                    .create());

    juce::StringArray listed;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
        listed.add(entry.getFile().getFileName());
    listed.sort(false);
    const juce::StringArray expected{juce::String::fromUTF8("m\xc3\xbc"
                                                            "de \xe9\x9f\xb3.wav"),
                                     "plain.wav"};
    EXPECT_EQ(listed, expected) << listed.joinIntoString("|");
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 2);
    // The listing cannot see the hostile names, so JUCE's recursive delete cannot either.
    std::filesystem::remove_all(base);
}
