#pragma once

#include <string>

// Conversions at the edge of the Windows API, which is called in its wide form throughout.
// File names, titles and messages are UTF-8 in the layer's strings; registry paths and values
// are code page 932 bytes, like the files they come from.
namespace WinText {

std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);
std::wstring FromCp932(const std::string& bytes);
std::string ToCp932(const std::wstring& text);

// The system's message for an error code, UTF-8, without the trailing line break.
std::string ErrorMessage(unsigned long error);

} // namespace WinText
