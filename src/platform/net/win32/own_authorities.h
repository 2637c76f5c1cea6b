#pragma once
// The authorities SSL_CERT_FILE names, for a system whose own certificate
// store cannot be told to take them (Wine's ignores the variable): the PEM
// file read into a store of this process's own, and a server's certificate
// judged against those roots alone, the system's left out.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace net::win32 {

// Every certificate of the PEM file; a null store, with the reason, when none is there.
struct Authorities {
    HCERTSTORE store = nullptr;
    std::string why;
};
Authorities readAuthorities(const wchar_t* path);

// Empty when `certificate` chains up to one of `roots`; otherwise why not,
// as "certificate verify failed: ...".
std::string chainsTo(PCCERT_CONTEXT certificate, HCERTSTORE roots);

}  // namespace net::win32
