// Windows only: CryptProtectData for the stored password.
#include "platform/DataProtection.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(WinDataProtection, RoundTripsAnyText) {
    // The s suffix keeps the length of each literal, so the text that starts with a zero byte is
    // tested whole and not cut to nothing.
    for (const std::string& plain :
         {""s, "p"s, "pa55w0rd!"s, "パスワード"s, "\x00\xff\x83\x5c"s, std::string(1000, 'x')}) {
        const std::string stored = DataProtection::ProtectText(plain);
        // rfind from position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(stored.rfind(DataProtection::Prefix, 0), 0u);
        EXPECT_EQ(stored.find_first_not_of(
                      "QXDP1:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << "printable for an INI file";
        std::string back = "unchanged";
        ASSERT_TRUE(DataProtection::UnprotectText(stored, back));
        EXPECT_EQ(back, plain);
    }
    // Equal texts give different stored values, so two stored values cannot be compared to see
    // whether the texts match.
    EXPECT_NE(DataProtection::ProtectText("same"), DataProtection::ProtectText("same"))
        << "each protection is salted";
}

TEST(WinDataProtection, RejectsWhatIsNotAProtectedValue) {
    const std::string good = DataProtection::ProtectText("secret");
    std::string tampered = good;
    // Puts in a character that surely differs and is still in the Base64 alphabet, so decoding
    // alone does not reveal the change.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    // The twelve "A" decode properly, to nine zero bytes, and cutting four characters keeps a
    // possible Base64 length. These rows must fail after the decoding step.
    const std::vector<std::string> cases = {
        "secret",                                   // plain, no prefix
        DataProtection::Prefix,                     // nothing after the prefix
        std::string(DataProtection::Prefix) + "!!", // not Base64
        std::string(DataProtection::Prefix) + "A",  // a length Base64 never has
        std::string(DataProtection::Prefix) + "AAAAAAAAAAAA",
        tampered,
        good.substr(0, good.size() - 4),
    };
    // Bytes after the blob's end are not looked at by the system (nor are they trusted).
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& stored = cases[i];
        SCOPED_TRACE(std::to_string(i) + ": " + stored);
        std::string plain = "unchanged";
        EXPECT_FALSE(DataProtection::UnprotectText(stored, plain));
        // A failure leaves the caller's text as it was.
        EXPECT_EQ(plain, "unchanged");
    }
}
