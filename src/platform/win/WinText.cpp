/*
 * Converts text between UTF-16 and two byte encodings, UTF-8 and code page 932, and turns system
 * error codes into readable text. The four named conversions only choose the code page; Widen and
 * Narrow do the work, asking for the length first and then converting into a string of exactly
 * that size.
 */
#include "platform/win/WinText.h"

#include <windows.h>

namespace {

std::wstring Widen(unsigned codePage, const std::string& text) {
    // The API treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(unsigned codePage, const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

} // namespace

namespace WinText {

std::wstring FromUtf8(const std::string& text) {
    return Widen(CP_UTF8, text);
}

std::string ToUtf8(const std::wstring& text) {
    return Narrow(CP_UTF8, text);
}

std::wstring FromCp932(const std::string& bytes) {
    return Widen(932, bytes);
}

std::string ToCp932(const std::wstring& text) {
    return Narrow(932, text);
}

std::string ErrorMessage(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A code without a system text keeps its number, as in "error 70000"; buffer is then still
    // null, which LocalFree accepts.
    std::wstring text = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(error);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return ToUtf8(text);
}

} // namespace WinText
