#pragma once

#include <juce_core/juce_core.h>

// Console and option-file output shared by the command-line tools. [message thread or the
// tool's own thread; not for the audio thread]

// Writes the text to standard error (toStandardError) or standard output and flushes that stream.
void writeConsole(const juce::String& text, bool toStandardError);

// The text with every control character (C0, DEL and C1: line ends, escape sequences, the 8-bit
// CSI) shown as "?": text from outside (an argument, a path, a reader's message) quoted in a line
// can neither start another line nor reach the terminal as a command.
juce::String printableText(const juce::String& text);

// Writes the text as one line on standard error: printable (above), one line feed at its end (one
// it already ends with is not doubled).
void writeErrorLine(const juce::String& line);

// Replaces the whole file with the bytes (writeFileDurably): readers see either the old file or the
// complete new one, never a partial write. False when the target is a folder or not every byte
// reached the disk (the target is then untouched).
[[nodiscard]] bool writeFileAtomically(const juce::File& target, const void* data, std::size_t size);

// Replaces the whole file with the text: UTF-8 without byte-order mark, every line end written as
// CR LF, as writeFileAtomically writes bytes.
[[nodiscard]] bool writeTextFileAtomically(const juce::File& target, const juce::String& text);
// writeTextFileAtomically, with the reason when the file was not written.
[[nodiscard]] juce::Result writeTextFileDurably(const juce::File& target, const juce::String& text);

// The size of the file writeTextFileAtomically writes for the text, counted without writing it.
juce::int64 textFileBytes(const juce::String& text);

// With the option in the argument list, its value is the output path (relative paths against the
// current working directory): missing parent folders are created and the text replaces the file
// (writeTextFileAtomically); a failure prints "Failed to write <label>: <full path>: <reason>" on
// standard error and returns false. Without the option the text goes to standard output; true.
[[nodiscard]] bool writeOptionOutput(const juce::ArgumentList& args, const juce::String& option,
                                     const juce::String& label, const juce::String& text);
