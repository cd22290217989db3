// Fuzz target: the probe's reply handler fed a reply in random splits, then,
// once it declares the reply complete (header and the body's number with its
// space), the reading of the programme offset from the body, as Login does. The first input byte chooses the splits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Clock.h"
#include "FakeClock.h"
#include "MessageBox.h"
#include "ScriptedMessageBox.h"
#include "SplitFeed.h"
#include "StreamSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    plat::FakeClock clock;
    plat::ScriptedMessageBox messages;
    net::CStreamSource source(clock, messages);
    // The handler finds the source through the connection's owner, as on
    // the source's own connection.
    net::CSockClient c;
    c.owner = &source;
    c.singleRecvBuffer = 1;
    c.replyHandler = &net::CStreamSource::OnSourceReply;
    FeedInSplits(c, data, size);
    if (c.running) return 0;

    // Complete: everything it points at lies inside the received bytes,
    // which a zero byte follows.
    const Block* b = c.recvList.head;
    if (!b || source.headerEnd <= 0 || uint32_t(source.headerEnd) > b->position) __builtin_trap();
    if (b->data[b->position] != 0) __builtin_trap();
    const char* begin = reinterpret_cast<const char*>(b->data);
    if (source.statusLine != begin || source.reason < begin || source.reason > begin + b->position) __builtin_trap();
    size_t seen = strlen(source.statusLine) + strlen(source.reason);
    int32_t offset = 0;
    if (net::CStreamSource::ReadProbeBody(reinterpret_cast<char*>(b->data) + source.headerEnd, &offset))
        seen += size_t(offset & 1);
    return seen == size_t(-1) ? 1 : 0;
}
