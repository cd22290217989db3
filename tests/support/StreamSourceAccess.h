// The source connection of a CStreamSource, for tests and benchmarks that
// stand one end of a socket pair in for a login and look at the send queue.
#pragma once
#include "StreamSource.h"

namespace net {

struct StreamSourceAccess {
    static CSockClient& Connection(CStreamSource& source) { return source.connection_; }
};

}  // namespace net
