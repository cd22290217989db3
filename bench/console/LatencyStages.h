// The stages of the latency from the microphone to the server that do not
// belong to one broadcaster, measured apart so that the figures of the two
// can be taken apart:
//  - the sound server's delivery to a recorder that asks for fragments of a
//    given length (the console asks for 25 ms);
//  - the encoder's own frame and look-ahead: how much audio after a burst's
//    first sample LAME needs before it puts out the frame carrying it.
#pragma once
#include <string>
#include <vector>

#include "TestSignal.h"

namespace onair {

// Records the default source for `seconds` as a stream with fragments of
// `fragmentUs`, and returns for each burst the time from the pipe source's
// read to the moment the recorder had the burst's first loud sample.
// `missed` counts the bursts it did not hear; empty when no stream opened.
std::vector<double> ServerToRecorder(const SignalFeeder& feeder, double seconds, unsigned fragmentUs, int* missed);

// Encodes `bursts` periods of the test signal with the console's encoder
// library from `binDir` (its settings for 44.1 kHz stereo at 96 kbit/s),
// fed a few samples at a time, and returns for each burst how much audio
// (in seconds) had gone in after its first sample when the frame carrying
// it came out. Empty when the library cannot be loaded.
std::vector<double> EncoderLookAhead(const std::string& binDir, int bursts);

}  // namespace onair
