// SSL_CERT_FILE's authorities as the Windows build reads them, and a
// certificate judged against them alone (the fixtures: two self-signed
// authorities, valid until 2126).
#include "platform/net/win32/own_authorities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using net::win32::Authorities;

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string,
// not an error.
std::string fixture(const char* name) {
    std::ifstream in(std::string(GRIMBOLYA_TEST_FIXTURES) + "/authorities/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path written(const std::string& text) {
    // The seed does not change within a run, so each call writes to the same path, replacing what
    // was there; read() removes the file before the next call.
    const auto path = std::filesystem::temp_directory_path() /
                      ("grimbolya-authorities-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".pem");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The caller owns the store in the result and closes it with CertCloseStore.
Authorities read(const std::string& text) {
    const std::filesystem::path path = written(text);
    Authorities authorities = net::win32::readAuthorities(path.wstring().c_str());
    std::filesystem::remove(path);
    return authorities;
}

int count(HCERTSTORE store) {
    int n = 0;
    // Each call frees the context passed in, so running on to null leaves none to free.
    for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(store, c)) != nullptr;) ++n;
    return n;
}

TEST(OwnAuthorities, EveryCertificateOfThePemFileIsTakenOrTheReasonSaid) {
    const std::string one = fixture("test-authority.pem"), other = fixture("other-authority.pem");
    // Stops here if the fixture was not found, as the cases below are built from its text.
    ASSERT_NE(one.find("BEGIN CERTIFICATE"), std::string::npos);
    const struct {
        const char* what;
        std::string text;
        int certificates;
        // Part of the reason expected when certificates is 0. The 4 MB case starts with a good
        // certificate, whose length on top of 4194304 '#' characters passes the limit, and still
        // expects no store.
        const char* why;
    } cases[] = {
        {"one", one, 1, ""},
        {"two, with text between and CRLF line ends", one + "a comment\r\n" + other, 2, ""},
        {"one whole, one cut short", one + other.substr(0, other.size() / 2), 1, ""},
        {"no certificate", "just text\n", 0, "holds no certificate"},
        {"a damaged one", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", 0, "holds no certificate"},
        {"over 4 MB", one + std::string(4 * 1024 * 1024, '#'), 0, "is over 4 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Authorities authorities = read(c.text);
        EXPECT_EQ(authorities.store != nullptr, c.certificates > 0) << authorities.why;
        if (authorities.store) {
            EXPECT_EQ(count(authorities.store), c.certificates);
            EXPECT_EQ(authorities.why, "");
            CertCloseStore(authorities.store, 0);
        } else {
            EXPECT_NE(authorities.why.find(c.why), std::string::npos) << authorities.why;
            // Searching back from position 0 can match only at the start, so this checks the
            // prefix.
            EXPECT_EQ(authorities.why.rfind("certificate verify failed: ", 0), 0u) << authorities.why;
        }
    }
    const Authorities missing = net::win32::readAuthorities(L"Z:\\no\\such\\grimbolya-authorities.pem");
    EXPECT_EQ(missing.store, nullptr);
    EXPECT_NE(missing.why.find("cannot be read"), std::string::npos) << missing.why;
}

// Both authorities are self-signed, so each is accepted against its own store, shown by an empty
// string, and refused against the other's.
TEST(OwnAuthorities, ACertificateChainsOnlyToTheAuthoritiesGiven) {
    const Authorities test = read(fixture("test-authority.pem")), other = read(fixture("other-authority.pem"));
    ASSERT_NE(test.store, nullptr) << test.why;
    ASSERT_NE(other.store, nullptr) << other.why;
    // A null previous context asks for the first certificate in the store.
    const PCCERT_CONTEXT testCertificate = CertEnumCertificatesInStore(test.store, nullptr);
    const PCCERT_CONTEXT otherCertificate = CertEnumCertificatesInStore(other.store, nullptr);
    ASSERT_NE(testCertificate, nullptr);
    ASSERT_NE(otherCertificate, nullptr);
    EXPECT_EQ(net::win32::chainsTo(testCertificate, test.store), "");
    EXPECT_EQ(net::win32::chainsTo(otherCertificate, other.store), "");
    // Whatever the system's own store holds, another authority is no root here.
    EXPECT_EQ(net::win32::chainsTo(otherCertificate, test.store), "certificate verify failed: no authority in SSL_CERT_FILE signed it");
    EXPECT_EQ(net::win32::chainsTo(testCertificate, other.store), "certificate verify failed: no authority in SSL_CERT_FILE signed it");
    // These contexts were not handed back to the enumeration, which would have freed them, so they
    // are freed here.
    CertFreeCertificateContext(testCertificate);
    CertFreeCertificateContext(otherCertificate);
    CertCloseStore(test.store, 0);
    CertCloseStore(other.store, 0);
}

}  // namespace
