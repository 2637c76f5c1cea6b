/*
 * Finds WinHTTP's functions at run time and keeps them in one table for the whole process, next to
 * the helpers that turn UTF-8 into UTF-16 and WinHTTP's error codes and certificate flags into
 * words. The table is filled on the first call of winHttp(), and a failed lookup leaves its
 * pointer null and a reason in `missing`. A caller therefore has to see that `missing` is empty
 * before it calls through the table.
 */
#include "platform/net/win32/winhttp_api.h"

#include <algorithm>

namespace net::win32 {

namespace {

// Function is deduced from the table's field, so the cast takes the type that winhttp.h declares
// for that name.
template <class Function>
void find(HMODULE module, const char* name, Function& function, std::string& missing) {
    // Cast through void (*)(), which stands for any function type.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    // Only the first absent name is kept. With the plain functions there and the WebSocket ones
    // not, the message names WinHttpWebSocketCompleteUpgrade, the first of them looked up.
    if (!function && missing.empty()) missing = std::string("this system's winhttp.dll has no ") + name;
}

}  // namespace

// The static's initialiser runs once, even when several threads call first together, and a failure
// is kept as well: there is no second try. The module is not freed, because the pointers lead into
// it.
const WinHttp& winHttp() {
    static const WinHttp loaded = [] {
        WinHttp api;
        const HMODULE module = LoadLibraryA("winhttp.dll");
        if (!module) {
            api.missing = "this system has no winhttp.dll";
            return api;
        }
        std::string& m = api.missing;
        find(module, "WinHttpOpen", api.open, m);
        find(module, "WinHttpConnect", api.connect, m);
        find(module, "WinHttpOpenRequest", api.openRequest, m);
        find(module, "WinHttpSetOption", api.setOption, m);
        find(module, "WinHttpQueryOption", api.queryOption, m);
        find(module, "WinHttpSetTimeouts", api.setTimeouts, m);
        find(module, "WinHttpSetStatusCallback", api.setStatusCallback, m);
        find(module, "WinHttpSendRequest", api.sendRequest, m);
        find(module, "WinHttpReceiveResponse", api.receiveResponse, m);
        find(module, "WinHttpQueryHeaders", api.queryHeaders, m);
        find(module, "WinHttpQueryDataAvailable", api.queryDataAvailable, m);
        find(module, "WinHttpReadData", api.readData, m);
        find(module, "WinHttpCloseHandle", api.closeHandle, m);
        find(module, "WinHttpWebSocketCompleteUpgrade", api.completeUpgrade, m);
        find(module, "WinHttpWebSocketSend", api.send, m);
        find(module, "WinHttpWebSocketReceive", api.receive, m);
        find(module, "WinHttpWebSocketShutdown", api.shutdown, m);
        find(module, "WinHttpWebSocketQueryCloseStatus", api.queryCloseStatus, m);
        return api;
    }();
    return loaded;
}

std::wstring wide(std::string_view text) {
    // MultiByteToWideChar reports a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    // This first call only measures. The length is passed explicitly, so no terminator is counted:
    // the two bytes C3 A9 give 1, a four-byte character gives 2, a surrogate pair.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(std::max(size, 0)), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string errorText(DWORD error) {
    switch (error) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the name is not known";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "connection refused";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset";
        case ERROR_WINHTTP_TIMEOUT: return "timed out";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "not an HTTP answer";
        // These all share one line; secureFailureText gives the details, starting with ": " so
        // that they can follow it.
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "certificate verify failed";
        default: return "WinHTTP error " + std::to_string(error);
    }
}

// Several flags may be set at once, and the order of the tests is the order of the words:
// INVALID_CA with CERT_DATE_INVALID gives ": no authority trusted here signed it, it is out of
// date". No known flag gives "".
std::string secureFailureText(DWORD flags) {
    std::string text;
    const auto add = [&text](const char* what) { text += (text.empty() ? ": " : ", ") + std::string(what); };
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) add("no authority trusted here signed it");
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) add("it names another host");
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) add("it is out of date");
    // Grouped in one test so that the words appear once, however many of these flags are set.
    if (flags & (WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED |
                 WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE |
                 WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR))
        add("it is refused");
    return text;
}

}  // namespace net::win32
