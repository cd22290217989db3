// Frame delivery: every block of encoder output that the console tick takes
// while on air passes through DeliverEncoded, which appends it to the
// broadcast's recording and queues its MPEG audio frames on the source
// connection, one send-queue block per frame. So the recording is a
// byte-exact copy of what is sent.
//
// User-interface thread only (the console tick); the recording file and the
// send queue are touched by no other thread.
#pragma once
#include <cstdint>

#include "Recording.h"
#include "StreamSource.h"

// Delivers `count` bytes of encoder output. Returns 1 when the block was
// taken (also a block without any frame, which is neither written nor
// sent) and 0 when it was refused: the connection is not up, the block is
// shorter than 4 bytes, or its frames could not be queued. A refused block
// is not recorded.
//
// A recording that cannot be created or written never stops the frames:
// they are queued all the same (the recording reports its failure itself).
int DeliverEncoded(net::CStreamSource& source, Recording& recording, const uint8_t* data, uint32_t count);

// The console tick calls this when DeliverEncoded or Flush has reported the
// connection lost: it closes the recording, so that the next broadcast
// starts its own file, and closes the source connection. Returns 1 when a
// recording file was open.
int EndLostBroadcast(net::CStreamSource& source, Recording& recording);
