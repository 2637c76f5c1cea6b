/*
 * Loads a PEM file of authorities into an in-memory certificate store, then judges a certificate
 * with that store as the only source of trusted roots. The two functions are used in that order:
 * the store from the first is passed as the roots of the second and must stay open during the
 * call. Both report failure as a line of text, and an empty line from the judgement means the
 * chain was accepted.
 */
#include "platform/net/win32/own_authorities.h"

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

namespace net::win32 {
namespace {

// The most of an authorities file that is read: a system's whole bundle is ~200 KB.
constexpr long kMostAuthorityFileBytes = 4 * 1024 * 1024;

}  // namespace

// On success the caller owns the store and must close it; on failure the store is null and the
// reason is set.
Authorities readAuthorities(const wchar_t* path) {
    Authorities result;
    std::string pem;
    if (std::FILE* file = _wfopen(path, L"rb")) {
        char chunk[4096];
        size_t got = 0;
        // The size is tested before each read, so a file over the limit is left after at most one
        // chunk too many, enough to tell it is too large.
        while (pem.size() <= static_cast<size_t>(kMostAuthorityFileBytes) && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            pem.append(chunk, got);
        std::fclose(file);
    } else {
        result.why = "certificate verify failed: the authorities file SSL_CERT_FILE names cannot be read";
        return result;
    }
    if (pem.size() > static_cast<size_t>(kMostAuthorityFileBytes)) {
        result.why = "certificate verify failed: the authorities file SSL_CERT_FILE names is over " +
                     std::to_string(kMostAuthorityFileBytes / (1024 * 1024)) + " MB";
        return result;
    }
    result.store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!result.store) {
        result.why = "certificate verify failed: no store for the authorities";
        return result;
    }
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    int taken = 0;
    // The search resumes just after the last BEGIN marker, so a block that does not decode is
    // skipped and later ones are still taken: one bad block among three gives two certificates.
    for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + kBegin.size())) {
        const size_t end = pem.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string_view block(pem.data() + at, end + kEnd.size() - at);
        DWORD size = 0;
        // The first call, with no buffer, only asks for the decoded size; the second fills the
        // buffer.
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                  &size, nullptr, nullptr))
            continue;
        if (CertAddEncodedCertificateToStore(result.store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            ++taken;
    }
    // An empty store would make every chain fail as unsigned, so it is closed and the file itself
    // is given as the reason.
    if (taken == 0) {
        CertCloseStore(result.store, 0);
        result.store = nullptr;
        result.why = "certificate verify failed: the authorities file SSL_CERT_FILE names holds no certificate";
    }
    return result;
}

std::string chainsTo(PCCERT_CONTEXT certificate, HCERTSTORE roots) {
    // Windows 7's size, up to dwExclusiveFlags: some systems (Wine among
    // them) refuse the larger one of later headers; this one has hExclusiveRoot.
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE);
    // These roots replace the system's for this engine.
    config.hExclusiveRoot = roots;
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine)) return "certificate verify failed: no chain engine";
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    std::string why;
    // The certificate's own store is searched too, for intermediates between it and a root. The
    // null time means now.
    if (!CertGetCertificateChain(engine, certificate, nullptr, certificate->hCertStore, &parameters, 0, nullptr, &chain)) {
        why = "certificate verify failed: no chain";
    } else {
        // A set of flags, zero for a chain with nothing against it. The tests below run in order,
        // so a certificate both unsigned by these roots and expired is reported as unsigned.
        const DWORD errors = chain->TrustStatus.dwErrorStatus;
        // The file's authorities stand for the system's: revocation is not asked after.
        constexpr DWORD kNotAsked = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
        if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
            why = "certificate verify failed: no authority in SSL_CERT_FILE signed it";
        else if (errors & CERT_TRUST_IS_NOT_TIME_VALID)
            why = "certificate verify failed: it is out of date";
        else if (errors & ~kNotAsked)
            why = "certificate verify failed: its chain is refused";
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateChainEngine(engine);
    return why;
}

}  // namespace net::win32
