// Frame delivery: every block of encoder output that the console tick takes
// while on air passes through DeliverEncoded, which appends it to the
// broadcast recording (when recording is on) and queues its MPEG audio
// frames on the source connection, one send-queue block per frame. So the
// recording is a byte-exact copy of what is sent.
//
// User-interface thread only (the console tick); the recording file and the
// send queue are touched by no other thread.
#pragma once
#include <cstdint>
#include <string>

#include "StreamSource.h"

// Shown, with the full path, when the recording file cannot be created or
// written.
inline constexpr const char* kRecordFileMessage = "ファイルを作成できません。\n%s";

// Delivers `count` bytes of encoder output. Returns 1 when the block was
// taken (also a block without any frame, which is neither written nor
// sent) and 0 when it was refused: the connection is not usable, the block
// is shorter than 4 bytes, or its frames could not be queued. The recording
// file (source.settings.recordFilePath) is opened for binary append on the
// first block that holds a frame.
//
// A recording that cannot be created or written never stops the frames:
// they are queued all the same. The recording of this broadcast ends there:
// the file is cut back to the whole frames written before the failed write
// (and removed when that leaves it empty), nothing more is written until
// CloseRecording, and TakeRecordFailure reports it once. Nothing is shown
// here: the caller tells the user outside its tick, so that the ticks behind
// a message box go on sending.
int DeliverEncoded(net::CStreamSource& source, const uint8_t* data, uint32_t count);

// 1 once after this broadcast's recording failed, then 0 until the next
// failure of a later broadcast.
int TakeRecordFailure(net::CStreamSource& source);

// kRecordFileMessage with `path` in it.
std::string RecordFileMessage(const std::string& path);

// The console tick calls this when DeliverEncoded or Flush has reported the
// connection lost: it closes the recording, so that the next broadcast
// starts its own file, and closes the source connection. Returns 1 when a
// recording file was open.
int EndLostBroadcast(net::CStreamSource& source);
