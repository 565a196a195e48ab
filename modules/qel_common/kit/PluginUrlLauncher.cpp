#include "qel_common/kit/PluginUrlLauncher.h"

namespace
{
bool isUrlCharacter(juce::juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // RFC 3986 unreserved, reserved and the percent sign of escapes, less the dollar sign, which a
    // shell would expand if the address ever reached one; never quotes, blanks, backslashes, angle
    // brackets, braces, the backtick or control characters.
    return juce::String("-._~:/?#[]@!&()*+,;=%").containsChar(c);
}
} // namespace

bool isSafeHttpsUrl(const juce::String& url)
{
    if (!url.startsWith("https://") || url.length() > 2048)
        return false;
    for (auto p = url.getCharPointer(); !p.isEmpty(); ++p)
        if (!isUrlCharacter(*p))
            return false;
    const auto host = url.substring(8)
                          .upToFirstOccurrenceOf("/", false, false)
                          .upToFirstOccurrenceOf("?", false, false)
                          .upToFirstOccurrenceOf("#", false, false);
    return host.isNotEmpty() && !host.startsWith("@") && !host.startsWith(":");
}

bool launchSafeUrl(const juce::String& url)
{
    if (!isSafeHttpsUrl(url))
        return false;
    juce::ChildProcess process;
    return process.start(juce::StringArray{"xdg-open", url}, 0);
}

PluginHyperlinkButton::PluginHyperlinkButton(const juce::String& linkText, const juce::String& address)
    : juce::HyperlinkButton(linkText, juce::URL()), requestedUrl(address), safe(isSafeHttpsUrl(address))
{
    setTooltip(safe ? address : juce::String());
    onClick = [this] {
        // A link that does not open has nothing more to show.
        if (safe)
            static_cast<void>(launchSafeUrl(requestedUrl));
    };
}
