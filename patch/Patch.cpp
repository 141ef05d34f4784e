#include "patch/Patch.h"

#include <cmath>
#include <cstring>
#include <new>

#include "patch/AdditiveBlock.h"
#include "patch/AmSourcesBlock.h"
#include "patch/BreakpointCurve.h"
#include "patch/Envelope.h"
#include "patch/FixedPitchBlock.h"
#include "patch/IntBlock.h"
#include "patch/ParameterTable.h"
#include "patch/StringBlock.h"
#include "patch/TuningScaleBlock.h"
#include "patch/UserAssignBlock.h"

namespace morvo {
namespace {

enum class K : uint8_t {
  Envelope,
  Curve,
  ShapeId,
  FilterMode,
  EffectType,
  AmSources,
  UserAssign,
  TuningScale,
  UserLabel,
  Author,
  Comment,
  Int,
  Additive,
  FixedPitch,
  FlagMask,
  PresetCategory,
};

// One entry of the fixed block list. Envelopes: (capacity, segments, preset shape); curves:
// (capacity, segments, level); flag masks: (flag count, first parameter).
struct BlockDef {
  K kind;
  int a;
  int b;
  int shape;
  float level;
  const char* displayName;
  const char* groupName;
};

// clang-format off
constexpr BlockDef kBlockList[kNumBlocks] = {
    {K::Envelope, 128, 5, 0, 0.0f, "Osc1 Level", "Osc Level"},  // 0
    {K::Envelope, 128, 5, 0, 0.0f, "Osc2 Level", "Osc Level"},  // 1
    {K::Envelope, 128, 5, 0, 0.0f, "Osc3 Level", "Osc Level"},  // 2
    {K::Envelope, 128, 5, 0, 0.0f, "Osc4 Level", "Osc Level"},  // 3
    {K::Envelope, 128, 5, 0, 0.0f, "Osc5 Level", "Osc Level"},  // 4
    {K::Envelope, 128, 5, 0, 0.0f, "Osc6 Level", "Osc Level"},  // 5
    {K::Envelope, 128, 4, 3, 0.0f, "Osc1 WS Env", "WS Amount"},  // 6
    {K::Envelope, 128, 4, 3, 0.0f, "Osc2 WS Env", "WS Amount"},  // 7
    {K::Envelope, 128, 4, 3, 0.0f, "Osc3 WS Env", "WS Amount"},  // 8
    {K::Envelope, 128, 4, 3, 0.0f, "Osc4 WS Env", "WS Amount"},  // 9
    {K::Envelope, 128, 4, 3, 0.0f, "Osc5 WS Env", "WS Amount"},  // 10
    {K::Envelope, 128, 4, 3, 0.0f, "Osc6 WS Env", "WS Amount"},  // 11
    {K::Envelope, 128, 4, 1, 0.0f, "Osc1 Pitch", "Osc Pitch"},  // 12
    {K::Envelope, 128, 4, 1, 0.0f, "Osc2 Pitch", "Osc Pitch"},  // 13
    {K::Envelope, 128, 4, 1, 0.0f, "Osc3 Pitch", "Osc Pitch"},  // 14
    {K::Envelope, 128, 4, 1, 0.0f, "Osc4 Pitch", "Osc Pitch"},  // 15
    {K::Envelope, 128, 4, 1, 0.0f, "Osc5 Pitch", "Osc Pitch"},  // 16
    {K::Envelope, 128, 4, 1, 0.0f, "Osc6 Pitch", "Osc Pitch"},  // 17
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT Level", "Level"},  // 18
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT Level", "Level"},  // 19
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT Level", "Level"},  // 20
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT Level", "Level"},  // 21
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT Level", "Level"},  // 22
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT Level", "Level"},  // 23
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT Time", "Time"},  // 24
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT Time", "Time"},  // 25
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT Time", "Time"},  // 26
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT Time", "Time"},  // 27
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT Time", "Time"},  // 28
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT Time", "Time"},  // 29
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT WS Level", "WS Amount"},  // 30
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT WS Level", "WS Amount"},  // 31
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT WS Level", "WS Amount"},  // 32
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT WS Level", "WS Amount"},  // 33
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT WS Level", "WS Amount"},  // 34
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT WS Level", "WS Amount"},  // 35
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT WS Time", "WS Time"},  // 36
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT WS Time", "WS Time"},  // 37
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT WS Time", "WS Time"},  // 38
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT WS Time", "WS Time"},  // 39
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT WS Time", "WS Time"},  // 40
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT WS Time", "WS Time"},  // 41
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS Pitch Env Level", "Pitch Env. Level"},  // 42
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS Pitch Env Level", "Pitch Env. Level"},  // 43
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS Pitch Env Level", "Pitch Env. Level"},  // 44
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS Pitch Env Level", "Pitch Env. Level"},  // 45
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS Pitch Env Level", "Pitch Env. Level"},  // 46
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS Pitch Env Level", "Pitch Env. Level"},  // 47
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS Pitch Env Time", "Pitch Env. Time"},  // 48
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS Pitch Env Time", "Pitch Env. Time"},  // 49
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS Pitch Env Time", "Pitch Env. Time"},  // 50
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS Pitch Env Time", "Pitch Env. Time"},  // 51
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS Pitch Env Time", "Pitch Env. Time"},  // 52
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS Pitch Env Time", "Pitch Env. Time"},  // 53
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT Pitch Env Level", "Pitch Env. Level"},  // 54
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT Pitch Env Level", "Pitch Env. Level"},  // 55
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT Pitch Env Level", "Pitch Env. Level"},  // 56
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT Pitch Env Level", "Pitch Env. Level"},  // 57
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT Pitch Env Level", "Pitch Env. Level"},  // 58
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT Pitch Env Level", "Pitch Env. Level"},  // 59
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT Pitch Env Time", "Pitch Env. Time"},  // 60
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT Pitch Env Time", "Pitch Env. Time"},  // 61
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT Pitch Env Time", "Pitch Env. Time"},  // 62
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT Pitch Env Time", "Pitch Env. Time"},  // 63
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT Pitch Env Time", "Pitch Env. Time"},  // 64
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT Pitch Env Time", "Pitch Env. Time"},  // 65
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS Phase", "Phase"},  // 66
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS Phase", "Phase"},  // 67
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS Phase", "Phase"},  // 68
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS Phase", "Phase"},  // 69
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS Phase", "Phase"},  // 70
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS Phase", "Phase"},  // 71
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT Phase", "Phase"},  // 72
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT Phase", "Phase"},  // 73
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT Phase", "Phase"},  // 74
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT Phase", "Phase"},  // 75
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT Phase", "Phase"},  // 76
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT Phase", "Phase"},  // 77
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KT Pitch", "Pitch"},  // 78
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KT Pitch", "Pitch"},  // 79
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KT Pitch", "Pitch"},  // 80
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KT Pitch", "Pitch"},  // 81
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KT Pitch", "Pitch"},  // 82
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KT Pitch", "Pitch"},  // 83
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS Level", "Level"},  // 84
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS Level", "Level"},  // 85
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS Level", "Level"},  // 86
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS Level", "Level"},  // 87
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS Level", "Level"},  // 88
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS Level", "Level"},  // 89
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS Time", "Time"},  // 90
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS Time", "Time"},  // 91
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS Time", "Time"},  // 92
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS Time", "Time"},  // 93
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS Time", "Time"},  // 94
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS Time", "Time"},  // 95
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS WS", "WS Amount"},  // 96
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS WS", "WS Amount"},  // 97
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS WS", "WS Amount"},  // 98
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS WS", "WS Amount"},  // 99
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS WS", "WS Amount"},  // 100
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS WS", "WS Amount"},  // 101
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS WT", "WS Time"},  // 102
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS WT", "WS Time"},  // 103
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS WT", "WS Time"},  // 104
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS WT", "WS Time"},  // 105
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS WT", "WS Time"},  // 106
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS WT", "WS Time"},  // 107
    {K::Envelope, 128, 5, 0, 0.0f, "Flt1 Env", "Cutoff"},  // 108
    {K::Envelope, 128, 5, 0, 0.0f, "Flt2 Env", "Cutoff"},  // 109
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 KS Cutoff", "Cutoff Level"},  // 110
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 KS Cutoff", "Cutoff Level"},  // 111
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 KS Time", "Cutoff Time"},  // 112
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 KS Time", "Cutoff Time"},  // 113
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 KS Rez", "Rez"},  // 114
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 KS Rez", "Rez"},  // 115
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 VS Cutoff", "Cutoff Level"},  // 116
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 VS Cutoff", "Cutoff Level"},  // 117
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 VS Time", "Cutoff Time"},  // 118
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 VS Time", "Cutoff Time"},  // 119
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 VS Rez", "Rez"},  // 120
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 VS Rez", "Rez"},  // 121
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 WS Curve", "WS"},  // 122
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 WS Curve", "WS"},  // 123
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 WS Curve", "WS"},  // 124
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 WS Curve", "WS"},  // 125
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 WS Curve", "WS"},  // 126
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 WS Curve", "WS"},  // 127
    {K::ShapeId, 0, 0, 0, 0.0f, "Osc1 Shape", "Shape"},  // 128
    {K::ShapeId, 0, 0, 0, 0.0f, "Osc2 Shape", "Shape"},  // 129
    {K::ShapeId, 0, 0, 0, 0.0f, "Osc3 Shape", "Shape"},  // 130
    {K::ShapeId, 0, 0, 0, 0.0f, "Osc4 Shape", "Shape"},  // 131
    {K::ShapeId, 0, 0, 0, 0.0f, "Osc5 Shape", "Shape"},  // 132
    {K::ShapeId, 0, 0, 0, 0.0f, "Osc6 Shape", "Shape"},  // 133
    {K::FilterMode, 0, 0, 0, 0.0f, "Filter1 Mode", "Mode"},  // 134
    {K::FilterMode, 0, 0, 0, 0.0f, "Filter2 Mode", "Mode"},  // 135
    {K::Curve, 8, 1, 0, 0.5f, "Flt1 KT Pan", "Pan"},  // 136
    {K::Curve, 8, 1, 0, 0.5f, "Flt2 KT Pan", "Pan"},  // 137
    {K::Curve, 8, 1, 0, 0.5f, "Flt1 VS Pan", "Pan"},  // 138
    {K::Curve, 8, 1, 0, 0.5f, "Flt2 VS Pan", "Pan"},  // 139
    {K::EffectType, 0, 0, 0, 0.0f, "FX1 Type", "Type"},  // 140
    {K::EffectType, 0, 0, 0, 0.0f, "FX2 Type", "Type"},  // 141
    {K::AmSources, 0, 0, 0, 0.0f, "AM1", "AM1"},  // 142
    {K::AmSources, 0, 0, 0, 0.0f, "AM2", "AM2"},  // 143
    {K::UserAssign, 0, 0, 0, 0.0f, "User Assign", "User"},  // 144
    {K::TuningScale, 0, 0, 0, 0.0f, "Tuning Scale", "Tuning"},  // 145
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 AT Cutoff", "AT Cutoff"},  // 146
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 AT Cutoff", "AT Cutoff"},  // 147
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 AT Rez", "AT Rez"},  // 148
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 AT Rez", "AT Rez"},  // 149
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 AT WS", "AT WS"},  // 150
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 AT WS", "AT WS"},  // 151
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 AT WS", "AT WS"},  // 152
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 AT WS", "AT WS"},  // 153
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 AT WS", "AT WS"},  // 154
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 AT WS", "AT WS"},  // 155
    {K::UserLabel, 0, 0, 0, 0.0f, "User Control 1", "User1"},  // 156
    {K::UserLabel, 0, 0, 0, 0.0f, "User Control 2", "User2"},  // 157
    {K::UserLabel, 0, 0, 0, 0.0f, "User Control 3", "User3"},  // 158
    {K::UserLabel, 0, 0, 0, 0.0f, "User Control 4", "User4"},  // 159
    {K::UserLabel, 0, 0, 0, 0.0f, "User Control 5", "User5"},  // 160
    {K::UserLabel, 0, 0, 0, 0.0f, "User Control 6", "User6"},  // 161
    {K::Author, 0, 0, 0, 0.0f, "Patch Author", "Author"},  // 162
    {K::Comment, 0, 0, 0, 0.0f, "Patch Comment 1", "Comment 1"},  // 163
    {K::Comment, 0, 0, 0, 0.0f, "Patch Comment 2", "Comment 2"},  // 164
    {K::Comment, 0, 0, 0, 0.0f, "Patch Comment 3", "Comment 3"},  // 165
    {K::Comment, 0, 0, 0, 0.0f, "Patch Comment 4", "Comment 4"},  // 166
    {K::Envelope, 128, 4, 1, 0.0f, "Global Pitch Env", "Global Pitch"},  // 167
    {K::Int, 0, 0, 0, 0.0f, "unused", "unused"},  // 168
    {K::Curve, 8, 1, 0, 1.0f, "Global Pitch Amount", "Global Pitch Amount"},  // 169
    {K::Curve, 8, 1, 0, 1.0f, "Vibrato Aft. Amount", "Vib. Aft."},  // 170
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 VS FM", "FM/Vel"},  // 171
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 VS FM", "FM/Vel"},  // 172
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 VS FM", "FM/Vel"},  // 173
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 VS FM", "FM/Vel"},  // 174
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 VS FM", "FM/Vel"},  // 175
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 VS FM", "FM/Vel"},  // 176
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 AT FM", "FM/Aft"},  // 177
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 AT FM", "FM/Aft"},  // 178
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 AT FM", "FM/Aft"},  // 179
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 AT FM", "FM/Aft"},  // 180
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 AT FM", "FM/Aft"},  // 181
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 AT FM", "FM/Aft"},  // 182
    {K::Curve, 8, 1, 0, 1.0f, "Vibrato Vel. Amount", "Vib. Vel."},  // 183
    {K::Additive, 0, 0, 0, 0.0f, "Additive 1", "Add1"},  // 184
    {K::Additive, 0, 0, 0, 0.0f, "Additive 2", "Add2"},  // 185
    {K::Additive, 0, 0, 0, 0.0f, "Additive 3", "Add3"},  // 186
    {K::Additive, 0, 0, 0, 0.0f, "Additive 4", "Add4"},  // 187
    {K::Additive, 0, 0, 0, 0.0f, "Additive 5", "Add5"},  // 188
    {K::Additive, 0, 0, 0, 0.0f, "Additive 6", "Add6"},  // 189
    {K::FixedPitch, 0, 0, 0, 0.0f, "Fixed Pitchs", "Fixed"},  // 190
    {K::FlagMask, 48, 26, 0, 0.0f, "Disabled FM", "Disabled FM"},  // 191
    {K::FlagMask, 18, 80, 0, 0.0f, "Disabled Osc Out", "Disabled Osc Out"},  // 192
    {K::FlagMask, 6, 105, 0, 0.0f, "Disabled Flt Out", "Disabled Flt Out"},  // 193
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KS FM", "FM Amount"},  // 194
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KS FM", "FM Amount"},  // 195
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KS FM", "FM Amount"},  // 196
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KS FM", "FM Amount"},  // 197
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KS FM", "FM Amount"},  // 198
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KS FM", "FM Amount"},  // 199
    {K::Envelope, 128, 4, 3, 0.0f, "Osc1 Phase", "Osc Phase"},  // 200
    {K::Envelope, 128, 4, 3, 0.0f, "Osc2 Phase", "Osc Phase"},  // 201
    {K::Envelope, 128, 4, 3, 0.0f, "Osc3 Phase", "Osc Phase"},  // 202
    {K::Envelope, 128, 4, 3, 0.0f, "Osc4 Phase", "Osc Phase"},  // 203
    {K::Envelope, 128, 4, 3, 0.0f, "Osc5 Phase", "Osc Phase"},  // 204
    {K::Envelope, 128, 4, 3, 0.0f, "Osc6 Phase", "Osc Phase"},  // 205
    {K::Curve, 8, 1, 0, 1.0f, "Osc1 KS Fine", "Fine Amount"},  // 206
    {K::Curve, 8, 1, 0, 1.0f, "Osc2 KS Fine", "Fine Amount"},  // 207
    {K::Curve, 8, 1, 0, 1.0f, "Osc3 KS Fine", "Fine Amount"},  // 208
    {K::Curve, 8, 1, 0, 1.0f, "Osc4 KS Fine", "Fine Amount"},  // 209
    {K::Curve, 8, 1, 0, 1.0f, "Osc5 KS Fine", "Fine Amount"},  // 210
    {K::Curve, 8, 1, 0, 1.0f, "Osc6 KS Fine", "Fine Amount"},  // 211
    {K::PresetCategory, 0, 0, 0, 0.0f, "Preset Category", "Category"},  // 212
    {K::Envelope, 128, 4, 3, 0.0f, "Flt1 RezEnv", "Rez"},  // 213
    {K::Envelope, 128, 4, 3, 0.0f, "Flt2 RezEnv", "Rez"},  // 214
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 KS RezTime", "Rez Time"},  // 215
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 KS RezTime", "Rez Time"},  // 216
    {K::Curve, 8, 1, 0, 1.0f, "Flt1 VS RezTime", "Rez Time"},  // 217
    {K::Curve, 8, 1, 0, 1.0f, "Flt2 VS RezTime", "Rez Time"},  // 218
    {K::Curve, 8, 1, 0, 0.5f, "Osc1 Detuning", "Detuning"},  // 219
    {K::Curve, 8, 1, 0, 0.5f, "Osc2 Detuning", "Detuning"},  // 220
    {K::Curve, 8, 1, 0, 0.5f, "Osc3 Detuning", "Detuning"},  // 221
    {K::Curve, 8, 1, 0, 0.5f, "Osc4 Detuning", "Detuning"},  // 222
    {K::Curve, 8, 1, 0, 0.5f, "Osc5 Detuning", "Detuning"},  // 223
    {K::Curve, 8, 1, 0, 0.5f, "Osc6 Detuning", "Detuning"},  // 224
};
// clang-format on

PatchBlock* createBlock(const BlockDef& d) {
  const char* n = d.displayName;
  const char* g = d.groupName;
  switch (d.kind) {
    case K::Envelope: return new Envelope(n, g, d.a, d.b, d.shape);
    case K::Curve: return new BreakpointCurve(n, g, d.a, d.b, d.level);
    case K::ShapeId: return new ShapeIdBlock(n, g);
    case K::FilterMode: return new FilterModeBlock(n, g, 0);
    case K::EffectType: return new EffectTypeBlock(n, g, 0);
    case K::AmSources: return new AmSourcesBlock(n, g);
    case K::UserAssign: return new UserAssignBlock(n, g);
    case K::TuningScale: return new TuningScaleBlock(n, g);
    case K::UserLabel: return new UserLabelBlock(n, g);
    case K::Author: return new AuthorBlock(n, g);
    case K::Comment: return new CommentBlock(n, g);
    case K::Int: return new IntBlock(n, g, 0);
    case K::Additive: return new AdditiveBlock(n, g);
    case K::FixedPitch: return new FixedPitchBlock(n, g);
    case K::FlagMask: return new FlagMaskBlock(n, g, d.a, d.b);
    case K::PresetCategory: return new PresetCategoryBlock(n, g);
  }
  return nullptr;
}

}  // namespace

float Patch::loadedParameterValue(int index, float value) {
  // Parameter values are normalised; values from outside are held to 0..1.
  if (std::isnan(value))
    return index >= 0 && index < kNumParameters ? ParameterTable[index].defaultValue : 0.0f;
  return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

Patch::Patch() {
  std::memset(name_, 0, sizeof name_);
  std::memcpy(name_, "Default                 ", kMaxNameLength);
  for (int i = 0; i < kNumParameters; ++i) parameters_[i] = ParameterTable[i].defaultValue;
  buildBlocks();
}

Patch::~Patch() = default;

void Patch::buildBlocks() {
  for (int b = 0; b < kNumBlocks; ++b) {
    blocks_[b].reset(createBlock(kBlockList[b]));
    blocks_[b]->setIndex(b);
  }
}

void Patch::setParameter(int index, float value) {
  if (index >= 0 && index < kNumParameters) parameters_[index] = value;
}

float Patch::getParameter(int index) const {
  return index >= 0 && index < kNumParameters ? parameters_[index] : 0.0f;
}

void Patch::setName(const char* text) {
  std::memset(name_, 0, sizeof name_);
  if (text != nullptr) std::strncpy(name_, text, kMaxNameLength);
}

PatchBlock* Patch::getBlock(int number) {
  return number >= 0 && number < kNumBlocks ? blocks_[number].get() : nullptr;
}

const PatchBlock* Patch::getBlock(int number) const {
  return number >= 0 && number < kNumBlocks ? blocks_[number].get() : nullptr;
}

int Patch::getSize(int version) const {
  int size = kFixedSize;
  for (const auto& b : blocks_) size += b->getSize(version);
  return size;
}

int Patch::getMaxSize(int version) const {
  int size = kFixedSize;
  for (const auto& b : blocks_) size += b->getMaxSize(version);
  return size;
}

bool Patch::save(ChunkWriter& cursor) const {
  putBytes(cursor, name_, kNameSize);
  putFloats(cursor, parameters_, kNumParameters);
  for (int b = 0; b < kNumBlocks; ++b) {
    putInt32(cursor, b);
    blocks_[b]->save(cursor);
  }
  putInt32(cursor, -1);
  return !cursor.failed();
}

bool Patch::load(ChunkReader& cursor, int version) {
  char name[kNameSize];
  float values[kNumParameters];
  if (!getBytes(cursor, name, kNameSize) || !getFloats(cursor, values, kNumParameters)) return false;
  std::memcpy(name_, name, kNameSize);
  name_[kMaxNameLength] = 0;  // a name without a terminator counts as its first 24 characters
  for (int i = 0; i < kNumParameters; ++i) parameters_[i] = loadedParameterValue(i, values[i]);

  // Blocks come as (number, stored form) in any order until a number outside 0..224 (the end
  // marker -1 in every file we write) or the 225th block.
  int loaded = 0;
  bool sawEndMarker = false;
  for (;;) {
    int32_t number = 0;
    if (!getInt32(cursor, number)) return false;
    if (number < 0 || number >= kNumBlocks) {
      sawEndMarker = number == -1;
      break;
    }
    blocks_[number]->load(cursor, version);
    if (cursor.failed()) return false;
    if (++loaded == kNumBlocks) break;
  }
  if (!sawEndMarker) {
    int32_t marker = 0;
    if (!getInt32(cursor, marker)) return false;
  }
  return true;
}

Patch& Patch::assign(const Patch& other) {
  if (&other == this) return *this;
  const int size = getMaxSize(kFormatVersion);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  if (!buffer) return *this;
  return assignUsing(other, buffer.get(), static_cast<std::size_t>(size));
}

Patch& Patch::assignUsing(const Patch& other, uint8_t* scratch, std::size_t size) {
  if (&other == this || !scratch) return *this;
  ChunkWriter writer(scratch, size);
  if (!other.save(writer)) return *this;
  ChunkReader reader(scratch, writer.offset());
  load(reader, kFormatVersion);
  return *this;
}

void Patch::upgrade(int version) {
  if (version < 1 || version > 20) return;
  const int v = version;
  if (v <= 2)
    for (int i = 196; i <= 201; ++i) parameters_[i] = 0.0f;  // RndPitchDepth1..6
  if (v <= 3) parameters_[194] = 0.02f;                      // PitchBendRange: 2 semitones
  if (v <= 5)
    for (int b = 191; b <= 193; ++b) block<FlagMaskBlock>(b).enableAll();
  if (v <= 6) {
    parameters_[193] = 1.0f;  // FMScaling: linear, as those patches were made
    block<BreakpointCurve>(120).applyPresetShape(3);
    block<BreakpointCurve>(121).applyPresetShape(3);
  }
  if (v <= 7) parameters_[191] = parameters_[192] = 0.0f;  // effect tempo sync off
  if (v <= 8)
    for (int b = 194; b <= 199; ++b) block<BreakpointCurve>(b).applyPresetShape(3);
  if (v <= 9) {
    // The phase envelope's start phase turns by half a cycle; random phase (above 0.99) stays.
    for (int i = 0; i < 6; ++i) {
      const float value = parameters_[20 + i];
      if (!(value < 0.99f)) continue;
      float x = value * 1.010101f - 0.5f;
      if (x < 0.0f) x += 1.0f;
      parameters_[20 + i] = x * 0.99f;
      Envelope& env = block<Envelope>(200 + i);
      for (int s = 0; s < env.getCount(); ++s) {
        env.setStartLevel(s, 1.0f);
        env.setEndLevel(s, 1.0f);
      }
      env.setLevel(1.0f);
    }
  }
  if (v <= 11)
    for (int i = 0; i < 6; ++i) {
      if (block<BreakpointCurve>(122 + i).getEnabled() != 0) continue;  // waveshaper in use
      Envelope& env = block<Envelope>(6 + i);
      env.applyPresetShape(3);
      env.setLevel(1.0f);
    }
  if (v <= 17) {
    for (int b = 215; b <= 218; ++b) block<BreakpointCurve>(b).applyPresetShape(3);
    for (int b = 213; b <= 214; ++b) {
      block<Envelope>(b).applyPresetShape(3);
      block<Envelope>(b).setLevel(1.0f);
    }
  }
  if (v <= 19)
    for (int b = 219; b <= 224; ++b) block<BreakpointCurve>(b).applyPresetShape(1);
  if (v <= 20) block<PresetCategoryBlock>(212).setValue(-1);
}

}  // namespace morvo
