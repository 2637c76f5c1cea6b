#pragma once
// Listening and accepting, as the game's host and the server both do it (over
// Asio, header-only: only what already compiles Asio includes it). An IPv6
// address listens for IPv4 too where the system allows; a restarted program
// finds its port free at once (not on Windows, where the same option would
// let two programs share the port); a failed accept (out of descriptors and
// the like) is tried again in a moment.
#include <chrono>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

namespace net {

inline boost::system::error_code listenOn(boost::asio::ip::tcp::acceptor& acceptor,
                                          const boost::asio::ip::tcp::endpoint& where) {
    namespace asio = boost::asio;
    boost::system::error_code ec;
    acceptor.open(where.protocol(), ec);
    if (!ec && where.address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
#ifndef _WIN32
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(where, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return ec;
}

// Hands each accepted socket to onSocket until the acceptor closes.
template <typename OnSocket>
void acceptEach(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::steady_timer& again, OnSocket onSocket) {
    acceptor.async_accept([&acceptor, &again, onSocket](const boost::system::error_code& ec,
                                                        boost::asio::ip::tcp::socket socket) mutable {
        if (ec == boost::asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            again.expires_after(std::chrono::milliseconds(100));
            again.async_wait([&acceptor, &again, onSocket](const boost::system::error_code& waited) {
                if (!waited) acceptEach(acceptor, again, onSocket);
            });
            return;
        }
        onSocket(std::move(socket));
        acceptEach(acceptor, again, onSocket);
    });
}

}  // namespace net
