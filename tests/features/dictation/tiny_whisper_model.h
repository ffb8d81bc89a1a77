#pragma once
// A tiny multilingual whisper model in the loader's own file format, with
// random weights: it loads and decodes, and its text is meaningless.
#include <string>

namespace vantoril::test {

std::string tiny_whisper_model(unsigned seed = 7);

// Keeps this process on two processors, so decoding threads do not spin
// against each other on a busy machine.
void limit_to_two_processors();

}  // namespace vantoril::test
