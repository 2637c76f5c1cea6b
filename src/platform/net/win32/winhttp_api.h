#pragma once
// winhttp.dll's functions, looked up by name when a wss:// relay is asked
// for: a system without its WebSocket API (before Windows 8) still runs the
// game, and says why wss:// cannot be. With the words its errors are said in.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <string_view>

namespace net::win32 {

struct WinHttp {
    decltype(&::WinHttpOpen) open = nullptr;
    decltype(&::WinHttpConnect) connect = nullptr;
    decltype(&::WinHttpOpenRequest) openRequest = nullptr;
    decltype(&::WinHttpSetOption) setOption = nullptr;
    decltype(&::WinHttpQueryOption) queryOption = nullptr;
    decltype(&::WinHttpSetTimeouts) setTimeouts = nullptr;
    decltype(&::WinHttpSetStatusCallback) setStatusCallback = nullptr;
    decltype(&::WinHttpSendRequest) sendRequest = nullptr;
    decltype(&::WinHttpReceiveResponse) receiveResponse = nullptr;
    decltype(&::WinHttpQueryHeaders) queryHeaders = nullptr;
    decltype(&::WinHttpQueryDataAvailable) queryDataAvailable = nullptr;
    decltype(&::WinHttpReadData) readData = nullptr;
    decltype(&::WinHttpCloseHandle) closeHandle = nullptr;
    decltype(&::WinHttpWebSocketCompleteUpgrade) completeUpgrade = nullptr;
    decltype(&::WinHttpWebSocketSend) send = nullptr;
    decltype(&::WinHttpWebSocketReceive) receive = nullptr;
    decltype(&::WinHttpWebSocketShutdown) shutdown = nullptr;
    decltype(&::WinHttpWebSocketQueryCloseStatus) queryCloseStatus = nullptr;
    std::string missing;  // empty when all of them were found
};

// Loaded once; `missing` says what is not there.
const WinHttp& winHttp();

std::wstring wide(std::string_view text);
// What WinHTTP's error means, in the words the Linux build's messages use.
std::string errorText(DWORD error);
// The details WinHTTP's callback gives of a refused certificate: "" or ": it names another host".
std::string secureFailureText(DWORD flags);

}  // namespace net::win32
