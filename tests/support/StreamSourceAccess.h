// The connections of a CStreamSource, for tests and benchmarks that stand
// one end of a socket pair in for a login, look at the send queue or feed a
// reply to a parser.
#pragma once
#include "StreamSource.h"

namespace net {

struct StreamSourceAccess {
    static CSockClient& Connection(CStreamSource& source) { return source.connection_; }
    static CSockClient& ListenerPoll(CStreamSource& source) { return source.listenerPoll_; }
};

}  // namespace net
