// A connection's life on its loop: requests read (the quick reader or Beast's
// parser), answered in turn, one a turn, the answer sent as the client takes
// it; a connection whose client moved to another core follows it there.
#pragma once
#include "serve/server_loops.h"

// Serves a connection the acceptor handed to loop, on loop's thread.
void StartSession(Server &server, Loop &loop, boost::asio::ip::tcp::socket socket);

// Cancels what the loop's connections wait for once their time is over, every
// quarter of a second: one timer a thread instead of one a connection.
void Sweep(Loop &loop);
