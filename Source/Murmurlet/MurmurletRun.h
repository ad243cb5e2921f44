// The message-box launcher: "system" mode starts a copy of this program in
// the console user's session, "normal" mode shows the box.
#pragma once

#include <windows.h>

#include "CommandLineQuote.h"

#include <string>
#include <vector>

const size_t MURMURLET_PATH_CAPACITY = 260;
const size_t MURMURLET_COMMAND_CAPACITY = 4096;

// Arguments: mode, caption, text, message-box type (decimal). Returns the
// exit code 0..4.
int murmurletMain(const std::vector<std::string>& args);

// Splits a command line the way the C runtime splits its arguments (after
// the program name): blanks separate, quotes group, backslashes escape
// quotes. Every token, the first included, follows these rules.
std::vector<std::string> splitCommandLine(const char* commandLine);

// The copy's command line: "normal", caption, text, type, each quoted.
std::wstring buildCopyCommandLine(const std::wstring& caption, const std::wstring& text, const std::wstring& type);

// This program's folder joined with "\Murmurlet.exe".
bool getMurmurletExeFilePath(std::wstring& path);

std::wstring ansiToWide(const std::string& text);
