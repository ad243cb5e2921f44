// Quoting of one command-line argument so that the C runtime's splitting
// (and Murmurlet's own) gives it back unchanged, quotes and backslashes included.
#pragma once

#include <string>

// ARG in double quotes; backslashes before a quote and at the end are doubled
// and inner quotes escaped.
std::wstring quoteArgument(const std::wstring& arg);
