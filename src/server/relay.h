#pragma once
// The relay: the players of each game on the shard its code hashes to, every
// binary message of one passed, unchanged, to the other. The front claims the
// code (server/codes.h) and hands the connection over with its request; the
// upgrade and everything after it happen here.
#include <string>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "contract/relay_address.h"
#include "server/state.h"

namespace server {

using Request = boost::beast::http::request<boost::beast::http::empty_body>;

// What the front hands to the shard of a game with a connection: its request, whose it is.
struct Arrival {
    OpenConnection open;
    AddressSlot slot;
    std::string address;
    Request request;
    net::RelayAddress to;
    Registration registration;
};
// On the front: the connection leaves its thread for its game's shard.
void handOver(Server& s, tcp::socket socket, Arrival arrival);

// On a shard, at shutdown: every game told why it ends.
void endEveryGame(Server& s, Shard& shard);

}  // namespace server
