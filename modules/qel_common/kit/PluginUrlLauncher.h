#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The one way the kit opens a web address: only a well-formed https URL (scheme "https://", a
// host, nothing but RFC 3986 characters less "$": no blanks, quotes, backslashes, dollar signs,
// backticks, control or non-ASCII characters) is handed to xdg-open, as one argument of a child
// process started without a shell.
// JUCE's own launcher builds a shell command line from the address, which a crafted link could
// break out of.
bool isSafeHttpsUrl(const juce::String& url);
// False when the address is refused or xdg-open cannot be started. [message thread]
[[nodiscard]] bool launchSafeUrl(const juce::String& url);

// A hyperlink that opens its address through launchSafeUrl (its onClick); JUCE's own URL of the
// button stays empty, so JUCE never launches anything itself. An address that is not a safe https
// URL is never opened: the link shows its text and does nothing.
class PluginHyperlinkButton : public juce::HyperlinkButton
{
public:
    PluginHyperlinkButton(const juce::String& linkText, const juce::String& address);

    const juce::String& getRequestedUrl() const noexcept { return requestedUrl; }
    bool hasSafeUrl() const noexcept { return safe; }

private:
    juce::String requestedUrl;
    bool safe = false;
};
