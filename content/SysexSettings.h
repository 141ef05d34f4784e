#pragma once
// The settings files the sysex import reads from the install folder, made with the program's
// own writers:
//   "Effects Settings/dx7-a.rfx", "dx7-b.rfx"     effects 1 and 2 of every imported voice
//   "Envelope Settings/DX7/<wave>.env"            the LFO waves as global pitch envelopes
//   "Additive Settings/tx-2.add" .. "tx-8.add"    the four-operator waves 2 to 8
#include <filesystem>

namespace morvo {
class MyVsti;
}

namespace morvo::content {

// The LFO envelopes' file names (without folder), in the order of the DX7's wave numbers:
// triangle, saw down, saw up, square, sine, sample and hold.
inline constexpr const char* kLfoEnvelopeFiles[6] = {"triangle.env", "sawdown.env", "sawup.env",
                                                     "square.env",   "sine.env",    "s&h.env"};

// Writes every file into the install folder `folder`, creating its subfolders. The effect
// files are written from `synth`'s effects, which this sets up. False, with a line on stderr,
// when a file could not be written.
bool writeSysexSettings(MyVsti& synth, const std::filesystem::path& folder);

}  // namespace morvo::content
