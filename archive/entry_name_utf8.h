// Entry names stored as UTF-8 (general-purpose flag bit 11, as Python's zipfile and 7-Zip
// write non-ASCII names), brought into the ANSI code page that every path string uses.
#pragma once

#include <cstddef>
#include <string>

// Converts size bytes of UTF-8. True when every character has an exact form in the ANSI
// code page: no best-fit look-alike (a "/" for U+2215 would be a separator the archive
// never stored) and no default character. Otherwise false, and ansi holds a readable form
// with "?" for what could not be converted.
bool Utf8NameToAnsi(const char* utf8, size_t size, std::string& ansi);
