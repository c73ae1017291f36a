// UTF-8 text to the ANSI code page, exactly or not at all.
#pragma once

#include <string>

// Converts a UTF-8 value to the ANSI code page. False when the value is not valid UTF-8
// or holds a character that the code page cannot represent exactly; `ansi` then holds the
// system's lossy conversion ("?" in place of what is missing), good for messages only.
bool AnsiFromUtf8(const std::string& utf8, std::string& ansi);
