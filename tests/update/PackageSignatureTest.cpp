#include "update/PackageSignature.h"

#include "support/FileBytes.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using PackageSignature::TVerdict;

// Signatures made by the minisign tool (tests/fixtures/signature) with the reference server's
// TEST KEY; otherkey.minisig with another key pair whose secret key was thrown away.
QByteArray Fixture(const char* name) {
    return ReadBytes(QStringLiteral(QX_FIXTURES_DIR "/signature/") + QLatin1String(name));
}

// The base64 line of a ".pub" file.
std::string KeyLine(const QByteArray& pub) {
    return pub.split('\n').value(1).toStdString();
}

std::string Text(const QByteArray& bytes) {
    return bytes.toStdString();
}

// Line `index` of a signature file replaced by what change makes of it.
QByteArray WithLine(QByteArray signature, int index,
                    const std::function<QByteArray(QByteArray)>& change) {
    QList<QByteArray> lines = signature.split('\n');
    lines[index] = change(lines[index]);
    return lines.join('\n');
}

// The decoded bytes of a base64 line changed, and the line encoded again.
QByteArray WithDecoded(const QByteArray& line, const std::function<void(QByteArray&)>& change) {
    QByteArray bytes = QByteArray::fromBase64(line);
    change(bytes);
    return bytes.toBase64();
}

class PackageSignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPackage = Fixture("package.bin");
        ASSERT_EQ(FPackage.size(), 100000);
        const auto key = PackageSignature::ParsePublicKey(
            KeyLine(ReadBytes(QStringLiteral(QX_SERVER_DIR "/sample/keys/test.pub"))));
        ASSERT_TRUE(key);
        FKey = *key;
    }

    TVerdict Verify(const QByteArray& package, const QByteArray& signature,
                    std::string* trustedComment = nullptr) const {
        return PackageSignature::Verify(
            {reinterpret_cast<const unsigned char*>(package.constData()),
             static_cast<size_t>(package.size())},
            Text(signature), FKey, trustedComment);
    }

    QByteArray FPackage;
    PackageSignature::TPublicKey FKey{};
};

TEST_F(PackageSignatureTest, VerdictOverPackageAndSignature) {
    const QByteArray prehashed = Fixture("prehashed.minisig");
    const QByteArray legacy = Fixture("legacy.minisig");
    QByteArray flippedPackage = FPackage;
    flippedPackage[50000] = static_cast<char>(flippedPackage[50000] ^ 0x01);
    const auto flipLastSignatureByte = [](QByteArray& b) { b[b.size() - 1] ^= 0x01; };
    const auto flipComment = [](QByteArray line) { return line.replace("prehashed", "prehashes"); };

    struct TCase {
        const char* Name;
        QByteArray Package;
        QByteArray Signature;
        TVerdict Expected;
    };
    const TCase cases[] = {
        {"good prehashed", FPackage, prehashed, TVerdict::Good},
        {"good legacy", FPackage, legacy, TVerdict::Good},
        {"CR LF lines", FPackage, QByteArray(prehashed).replace("\n", "\r\n"), TVerdict::Good},
        {"no final line break", FPackage, prehashed.chopped(1), TVerdict::Good},
        {"other key", FPackage, Fixture("otherkey.minisig"), TVerdict::OtherKey},
        {"key id changed", FPackage,
         WithLine(prehashed, 1,
                  [](const QByteArray& l) {
                      return WithDecoded(l, [](QByteArray& b) { b[2] ^= 0x01; });
                  }),
         TVerdict::OtherKey},
        {"flipped byte in prehashed package", flippedPackage, prehashed, TVerdict::BadSignature},
        {"flipped byte in legacy package", flippedPackage, legacy, TVerdict::BadSignature},
        {"package one byte short", FPackage.chopped(1), prehashed, TVerdict::BadSignature},
        {"empty package", QByteArray(), legacy, TVerdict::BadSignature},
        {"flipped signature byte", FPackage,
         WithLine(prehashed, 1,
                  [&](const QByteArray& l) { return WithDecoded(l, flipLastSignatureByte); }),
         TVerdict::BadSignature},
        // The same signature bytes read as the other form must not pass.
        {"prehashed read as legacy", FPackage,
         WithLine(
             prehashed, 1,
             [](const QByteArray& l) { return WithDecoded(l, [](QByteArray& b) { b[1] = 'd'; }); }),
         TVerdict::BadSignature},
        {"flipped trusted comment", FPackage, WithLine(prehashed, 2, flipComment),
         TVerdict::BadComment},
        {"flipped global signature", FPackage,
         WithLine(prehashed, 3,
                  [&](const QByteArray& l) { return WithDecoded(l, flipLastSignatureByte); }),
         TVerdict::BadComment},
        {"unknown algorithm", FPackage,
         WithLine(
             prehashed, 1,
             [](const QByteArray& l) { return WithDecoded(l, [](QByteArray& b) { b[1] = 'X'; }); }),
         TVerdict::Malformed},
        {"empty", FPackage, QByteArray(), TVerdict::Malformed},
        {"truncated after two lines", FPackage,
         prehashed.left(prehashed.indexOf('\n', prehashed.indexOf('\n') + 1) + 1),
         TVerdict::Malformed},
        {"truncated inside the last line", FPackage, prehashed.chopped(10), TVerdict::Malformed},
        {"signature line one byte short", FPackage,
         WithLine(
             prehashed, 1,
             [](const QByteArray& l) { return WithDecoded(l, [](QByteArray& b) { b.chop(1); }); }),
         TVerdict::Malformed},
        {"signature line one byte long", FPackage,
         WithLine(prehashed, 1,
                  [](const QByteArray& l) {
                      return WithDecoded(l, [](QByteArray& b) { b.append('\0'); });
                  }),
         TVerdict::Malformed},
        {"not base64", FPackage,
         WithLine(prehashed, 1, [](QByteArray l) { return l.replace(10, 1, "*"); }),
         TVerdict::Malformed},
        {"base64 without padding", FPackage,
         WithLine(prehashed, 1, [](const QByteArray& l) { return l.chopped(1); }),
         TVerdict::Malformed},
        {"no untrusted comment prefix", FPackage,
         WithLine(prehashed, 0, [](const QByteArray&) { return QByteArray("comment: x"); }),
         TVerdict::Malformed},
        {"no trusted comment prefix", FPackage,
         WithLine(prehashed, 2, [](QByteArray l) { return l.replace("trusted", "Trusted"); }),
         TVerdict::Malformed},
        {"NUL in trusted comment", FPackage,
         WithLine(prehashed, 2, [](QByteArray l) { return l.append('\0'); }), TVerdict::Malformed},
        {"a fifth line", FPackage, prehashed + "more\n", TVerdict::Malformed},
        {"garbage", FPackage, QByteArray(300, '\xff'), TVerdict::Malformed},
        {"only line breaks", FPackage, QByteArray(8, '\n'), TVerdict::Malformed},
        {"oversized", FPackage, prehashed + QByteArray(PackageSignature::kSignatureLimit, '\n'),
         TVerdict::Malformed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The trusted comment is handed out only when its signature holds.
        std::string comment = "untouched";
        EXPECT_EQ(Verify(c.Package, c.Signature, &comment), c.Expected);
        std::string expected = "untouched";
        if (c.Expected == TVerdict::Good) {
            QByteArray line = c.Signature.split('\n').value(2);
            if (line.endsWith('\r'))
                line.chop(1);
            expected = Text(line.mid(qsizetype(std::strlen("trusted comment: "))));
        }
        EXPECT_EQ(comment, expected);
    }
}

TEST_F(PackageSignatureTest, PublicKeyIsMinisignsBase64Line) {
    const std::string good =
        KeyLine(ReadBytes(QStringLiteral(QX_SERVER_DIR "/sample/keys/test.pub")));
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(good));
    QByteArray otherAlgorithm = bytes;
    otherAlgorithm[1] = 'D';
    struct TCase {
        const char* Name;
        std::string Text;
        bool Valid;
    };
    const TCase cases[] = {
        {"as minisign writes it", good, true},
        {"with blanks around", "  " + good + "\r\n", true},
        {"empty", "", false},
        {"the whole .pub file",
         Text(ReadBytes(QStringLiteral(QX_SERVER_DIR "/sample/keys/test.pub"))), false},
        {"one byte short", Text(bytes.chopped(1).toBase64()), false},
        {"one byte long", Text((bytes + 'x').toBase64()), false},
        {"not Ed", Text(otherAlgorithm.toBase64()), false},
        {"blank inside", good.substr(0, 10) + " " + good.substr(10), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PackageSignature::ParsePublicKey(c.Text).has_value(), c.Valid);
    }
    const auto other = PackageSignature::ParsePublicKey(KeyLine(Fixture("other.pub")));
    ASSERT_TRUE(other);
    EXPECT_NE(other->KeyId, FKey.KeyId);
}

// The file is checked as it lies on disk; a digest fed while it arrived stands for it only when
// it covered as many bytes as the file holds.
TEST_F(PackageSignatureTest, FileIsCheckedThroughItsDigestOrItsBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.bin"));
    WriteFile(path, FPackage);
    const std::string local = path.toStdString();
    const std::string prehashed = Text(Fixture("prehashed.minisig"));
    const std::string legacy = Text(Fixture("legacy.minisig"));

    PackageSignature::TDigest arrived;
    arrived.Update(FPackage.constData(), 40000);
    arrived.Update(FPackage.constData() + 40000, static_cast<size_t>(FPackage.size()) - 40000);
    PackageSignature::TDigest sameSizeOtherBytes;
    sameSizeOtherBytes.Update(QByteArray(FPackage.size(), 'x').constData(), FPackage.size());
    PackageSignature::TDigest partial;
    partial.Update(QByteArray(10, 'x').constData(), 10);

    EXPECT_EQ(PackageSignature::VerifyFile(local, prehashed, FKey), TVerdict::Good);
    EXPECT_EQ(PackageSignature::VerifyFile(local, legacy, FKey), TVerdict::Good);
    std::string comment;
    EXPECT_EQ(PackageSignature::VerifyFile(local, prehashed, FKey, &arrived, &comment),
              TVerdict::Good);
    EXPECT_EQ(comment, "package.bin prehashed");
    EXPECT_EQ(PackageSignature::VerifyFile(local, prehashed, FKey, &sameSizeOtherBytes),
              TVerdict::BadSignature);
    EXPECT_EQ(PackageSignature::VerifyFile(local, prehashed, FKey, &partial), TVerdict::Good);
    // The legacy form signs the bytes: a digest cannot stand for them.
    EXPECT_EQ(PackageSignature::VerifyFile(local, legacy, FKey, &sameSizeOtherBytes),
              TVerdict::Good);

    QByteArray flipped = FPackage;
    flipped[99999] = static_cast<char>(flipped[99999] ^ 0x80);
    WriteFile(path, flipped);
    EXPECT_EQ(PackageSignature::VerifyFile(local, prehashed, FKey), TVerdict::BadSignature);
    EXPECT_EQ(PackageSignature::VerifyFile(local, legacy, FKey), TVerdict::BadSignature);
    EXPECT_EQ(PackageSignature::VerifyFile(local + ".missing", prehashed, FKey),
              TVerdict::BadSignature);
    EXPECT_EQ(PackageSignature::VerifyFile(local, "garbage", FKey), TVerdict::Malformed);
}

} // namespace
