#pragma once

#include <juce_core/juce_core.h>

// Process-wide run-mode queries. Only the standalone application records its process arguments
// (JUCE's application shell keeps argv); inside a VST3 host the recorded list is empty, so every
// query answers false there and no capture or test run can start.
//
// Matching rule (JUCE's ArgumentList): each argument is trimmed and unquoted, empty ones are
// dropped; an argument matches an option when it equals it, or when it starts with two dashes and
// its text up to the first "=" equals it ("--unit-tests=yes" counts as "--unit-tests"). A value
// is the text after the first "=" of the same argument; a separate next argument is never a value.
//
// [any thread] The queries only read JUCE's argument record, which the application fills once
// before anything asks.

// The recorded process arguments, without the program name.
juce::StringArray recordedCommandLineArguments();

bool hasCommandLineOption(const char* option);
// The same query under the name the standalone start-up and the progress window use.
bool hasCommandLineArgument(const char* option);

// The matching rule on an explicit argument list (without the program name).
bool hasCommandLineOption(const juce::StringArray& arguments, const char* option);
// Value of the first argument matching the option; empty when absent or given without "=".
juce::String getCommandLineOptionValue(const juce::StringArray& arguments, const char* option);

// Cached on the first call and fixed for the life of the process: a later change of the
// recorded arguments is not seen.
bool isCaptureMode();  // "--capture" or "--captureName"
bool isUnitTestMode(); // "--unit-tests"
bool isTestMode();     // "--test"
