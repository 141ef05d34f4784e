// The default skin, page by page: the one table every file of the skin is made from.
//
// The editor is 1000 x 700 pixels: a sidebar of the controls that stay in view (program,
// master, play modes, MIDI and the six user controls) on the left, the tab strip across the
// top, and 816 x 664 pixels for the page of the selected tab. Everything stands on an 8-pixel
// grid: panels 8 pixels apart, their contents 10 pixels in.
#include <string>

#include "content/skin/SkinArt.h"
#include "content/skin/SkinBuilder.h"
#include "content/skin/SkinModel.h"
#include "editor/EditorTags.h"

namespace morvo::skin {

namespace {

// The editor's fixed size. GeneralInfo and MainFrame take it from here, and the sidebar, tab strip
// and tab pages are cut from it.
constexpr int kWidth = 1000;
constexpr int kHeight = 700;
// Width of the left sidebar that GlobalPage and StandalonePage fill; the tabs and tab pages start
// to the right of it.
constexpr int kSidebar = 184;
constexpr int kTabsHeight = 36;
// Height of StandalonePage at the foot of the sidebar; GlobalPage takes the remaining 700 - 64 =
// 636 pixels above it.
constexpr int kStandaloneHeight = 64;
// Area of every tab page in the frame: x 184, y 36, 816 wide, 664 high. Page-local x therefore
// runs 0..816, and full-width panels span 8..808.
constexpr Rect kTabPage{kSidebar, kTabsHeight, kWidth - kSidebar, kHeight - kTabsHeight};

std::string itos(int v) { return std::to_string(v); }
// Parameter names by oscillator or filter number, e.g. osc(3, "_ENV") gives "OSC3_ENV" and flt(2,
// "_KS") gives "FLT2_KS".
std::string osc(int n, const char* suffix) { return "OSC" + itos(n) + suffix; }
std::string flt(int n, const char* suffix) { return "FLT" + itos(n) + suffix; }

// Fills the whole page in page-local coordinates from 0,0. The rect and colour are copied into the
// lambda because it is kept as page art after this function returns.
void pageBackground(Builder& b, Rgb colour) {
  const Rect r = b.page().rect;
  b.art([r, colour](cairo_t* cr) { fillRect(cr, 0, 0, r.w, r.h, colour); });
}

// A thin heading inside a panel; y is its baseline.
void subheading(Builder& b, int x, int y, int right, const std::string& text) {
  // Draws the text, then a 1-pixel rule from 8 pixels past its end up to right, 4 pixels above the
  // baseline. For example, at x 586 with text 50 wide, the rule runs from 644 to 798.
  b.art([=](cairo_t* cr) {
    useFont(cr, Face::SansBold, 8.5);
    const double w = drawText(cr, text, x, y, Align::Left, palette::title, 1.0);
    fillRect(cr, x + w + 8, y - 4, right - (x + w + 8), 1, palette::panelLight);
  });
}

// The three curve panels along the bottom of the oscillator and filter pages.
struct CurvePanel {
  // The title captions the panel and, through nameFor, names the curve view; the tag, params and
  // strip are handed straight to Builder::curve.
  const char* title;
  std::string tag;
  std::vector<std::string> params;
  Builder::Strip strip;
};
void curveRow(Builder& b, const CurvePanel (&panels)[3]) {
  for (int i = 0; i < 3; ++i) {
    // Three panels 262 wide and 269 apart, at x = 8, 277 and 546; the last ends at 808 like the
    // full-width panels above. Each curve sits 10 pixels in and is 242 = 262 - 20 wide, with y
    // 464..656 leaving 8 pixels above the page's 664 bottom.
    const int x = 8 + i * 269;
    b.panel({x, 464, 262, 192}, panels[i].title);
    b.curve({x + 10, 486, 242, 160}, "CurveSegmentDisplayer", panels[i].tag, panels[i].params,
            b.nameFor(std::string(panels[i].title)), panels[i].strip);
  }
}

// ---- Oscillators ----

void oscillatorPage(Skin& skin, int n) {
  const std::string N = itos(n);
  // Each call adds its own page, Osc1Page to Osc6Page, in the tab area.
  Page& page = skin.addPage("Osc" + N + "Page", kTabPage);
  Builder b(skin, page, "Osc" + N);
  pageBackground(b, palette::page);

  b.panel({8, 8, 336, 244}, "OSCILLATOR " + N);
  b.menu({18, 32, 256, kMenuHeight}, "OscShapeMenu", osc(n, "_SHAPE_ID"), b.nameFor("Wave"), "Saw");
  b.toggle({284, 32, 50, kButtonHeight}, "Lfo" + N, "LFO");
  // The well is drawn under the waveform view at the same rect.
  b.well({18, 60, 316, 84});
  // All six oscillator pages share one Waveform look. Only the first call adds it, because
  // addSection throws on a repeated name; its 316 x 84 size matches the well and the view.
  if (!skin.hasSection("Waveform")) {
    skin.addSection("Waveform", {{"width", "316"},
                                 {"height", "84"},
                                 {"marginLeft", "4"},
                                 {"marginRight", "4"},
                                 {"marginTop", "6"},
                                 {"marginBottom", "6"},
                                 {"gridX", "9"},
                                 {"gridY", "3"},
                                 {"gridColor", palette::grid.hex()},
                                 {"curveColor", palette::accent.hex()},
                                 {"curveDisabledColor", rgb(0x4a4f56).hex()},
                                 {"dynamicValueFontSize", "5"},
                                 {"dynamicValueForeground", palette::well.hex()},
                                 {"dynamicValueBackground", palette::accent.hex()}});
  }
  // The tag number is kTagFirstOscWaveform for oscillator 1 and counts up by one per oscillator,
  // up to kTagFirstOscWaveform + 5 for oscillator 6.
  View& wave = b.view("OscWaveformDisplayer", b.nameFor("Waveform"), itos(kTagFirstOscWaveform + n - 1),
                      "Waveform", {18, 60, 316, 84}, {osc(n, "_SHAPE_ID"), osc(n, "_WAVESHAPE")});
  wave.preview.kind = Preview::Kind::Graph;
  const struct {
    const char* tag;
    const char* caption;
    const char* klass;
    bool bipolar;
  } knobs[] = {
      {"Coarse", "COARSE", "PitchSliderOrKnob", true}, {"Fine", "FINE", "PitchSliderOrKnob", true},
      {"PhaseEnvMod", "PHASE", "SliderOrKnob", false}, {"PitchMod", "PITCH MOD", "SliderOrKnob", false},
      {"GlideTime", "GLIDE", "SliderOrKnob", false},   {"RndPitchDepth", "RANDOM", "SliderOrKnob", false}};
  // Six knobs 55 apart, at x = 38, 93, 148, 203, 258 and 313. Each tag is the table name followed
  // by the oscillator number, e.g. "Coarse" + "2" gives Coarse2.
  for (int i = 0; i < 6; ++i) {
    Builder::KnobSpec k;
    k.tag = knobs[i].tag + N;
    k.caption = knobs[i].caption;
    k.klass = knobs[i].klass;
    k.bipolar = knobs[i].bipolar;
    // Wide enough apart that "PHASE" and "PITCH MOD" read as two captions.
    b.knob(38 + i * 55, 158, k);
  }

  b.panel({352, 8, 216, 244}, "WAVESHAPER");
  b.toggle({362, 32, 64, kButtonHeight}, osc(n, "_WAVESHAPE"), "ACTIVE", "WaveshaperOnOffButton", {},
           b.nameFor("ShaperOn"));
  b.curve({362, 60, 196, 182}, "WaveshaperDisplayer", osc(n, "_WAVESHAPE"), {}, b.nameFor("Shaper"));

  b.panel({576, 8, 232, 244}, "FM INPUT");
  const char* sources[] = {"OSC 1", "OSC 2", "OSC 3", "OSC 4", "OSC 5", "OSC 6", "RING 1", "RING 2"};
  // Eight FM sources in a 4 x 2 grid: columns at x 612, 664, 716 and 768, rows at y 28 and 96.
  // Sources 1..6 give tags FM1/N..FM6/N; sources 7 and 8 give FM Ring1/N and FM Ring2/N.
  for (int s = 1; s <= 8; ++s) {
    Builder::KnobSpec k;
    k.tag = (s <= 6 ? "FM" + itos(s) : "FM Ring" + itos(s - 6)) + "/" + N;
    k.caption = sources[s - 1];
    k.size = kKnobSmall;
    k.valueClass = "MatrixParamDisplayer";
    k.valueParams = {"MATRIX_DISABLED_FM_SETTINGS"};
    b.knob(612 + ((s - 1) % 4) * 52, 28 + ((s - 1) / 4) * 68, k);
  }
  subheading(b, 586, 176, 798, "OUTPUT");
  const struct {
    const char* caption;
    std::string tag;
  } outs[] = {
      {"FILTER 1", "Out" + N + "->F1"}, {"FILTER 2", "Out" + N + "->F2"}, {"DIRECT", "Out" + N + "->Raw"}};
  // Three rows 22 apart, at y 186, 208 and 230. Each row has a caption on baseline y + 11, a
  // slider and a value box, all on the tag OutN->F1, OutN->F2 or OutN->Raw.
  for (int i = 0; i < 3; ++i) {
    const int y = 186 + i * 22;
    b.caption(586, y + 11, outs[i].caption, Align::Left);
    b.slider(644, y, 104, outs[i].tag, {"MATRIX_DISABLED_OSC_OUT_SETTINGS"});
    b.value(756, y - 1, 40, outs[i].tag, "MatrixParamDisplayer", {"MATRIX_DISABLED_OSC_OUT_SETTINGS"});
  }

  b.panel({8, 260, 800, 196}, "ENVELOPES");
  // One envelope display on this oscillator's _ENV, with the waveshaper, pitch and phase envelopes
  // as its extra parameters.
  b.envelope({18, 282, 780, 164}, "OscEnvDisplayer", osc(n, "_ENV"),
             {osc(n, "_WSENV"), osc(n, "_PITCHENV"), osc(n, "_PHASE_ENV")}, b.nameFor("Envelopes"));

  // Key tracking uses the keyboard strip; velocity and aftertouch use the ramp. The aftertouch tag
  // does not follow the OSCn_ pattern and reads AFTERTOUCH_OSCn_WS.
  const CurvePanel curves[3] = {
      {"KEY TRACKING",
       osc(n, "_KS"),
       {osc(n, "_KT"), osc(n, "_KS_WS"), osc(n, "_KT_WS"), osc(n, "_KS_PITCHENV"), osc(n, "_KT_PITCHENV"),
        osc(n, "_KS_PHASE"), osc(n, "_KPITCH"), osc(n, "_FM_KS"), osc(n, "_KS_FINE"), osc(n, "_KB_DETUNE")},
       Builder::Strip::Keyboard},
      {"VELOCITY",
       osc(n, "_VS"),
       {osc(n, "_VT"), osc(n, "_VS_WS"), osc(n, "_VT_WS"), osc(n, "_VS_PITCHENV"), osc(n, "_VT_PITCHENV"),
        osc(n, "_VS_PHASE"), osc(n, "_FM_VS")},
       Builder::Strip::Ramp},
      {"AFTERTOUCH", "AFTERTOUCH_OSC" + N + "_WS", {osc(n, "_FM_AT")}, Builder::Strip::Ramp},
  };
  curveRow(b, curves);
}

// ---- Filters ----

void filterPage(Skin& skin, int n) {
  const std::string N = itos(n);
  // The same layout as the oscillator pages, one page per filter: the mode panel, the input mix,
  // the envelopes and the three curve panels.
  Page& page = skin.addPage("Flt" + N + "Page", kTabPage);
  Builder b(skin, page, "Flt" + N);
  pageBackground(b, palette::page);

  b.panel({8, 8, 264, 244}, "FILTER " + N);
  b.menu({18, 32, 244, kMenuHeight}, "FilterModeMenu", flt(n, "_MODE"), b.nameFor("Mode"), "Low Pass 24");
  const struct {
    const char* tag;
    const char* caption;
  } knobs[] = {{"Cutoff", "CUTOFF"}, {"Rez", "RESONANCE"}, {"EnvMod", "ENV DEPTH"}, {"RezMod", "RES DEPTH"}};
  for (int i = 0; i < 4; ++i) {
    Builder::KnobSpec k;
    k.tag = knobs[i].tag + N;
    k.caption = knobs[i].caption;
    // A 2 x 2 grid at x 79 or 201 and y 68 or 156; for example, i = 3 (RES DEPTH) lands at 201,
    // 156.
    b.knob(79 + (i % 2) * 122, 68 + (i / 2) * 88, k);
  }

  b.panel({280, 8, 528, 244}, "INPUT MIX");
  const char* inputs[] = {"OSC 1", "OSC 2", "OSC 3", "OSC 4", "OSC 5", "OSC 6", "RING 1", "RING 2"};
  for (int i = 0; i < 8; ++i) {
    // Two columns of four, 256 apart: x is 290 or 546, and y is 36, 62, 88 or 114. For example, i
    // = 5 (OSC 6) sits at 546, 62.
    const int x = 290 + (i / 4) * 256, y = 36 + (i % 4) * 26;
    const bool ring = i >= 6;
    // Oscillator rows use Out1->FN..Out6->FN with the oscillator-output mask; i = 6 and 7 become
    // AM1->FN and AM2->FN with the filter-output mask.
    const std::string tag = (ring ? "AM" + itos(i - 5) : "Out" + itos(i + 1)) + "->F" + N;
    const char* mask = ring ? "MATRIX_DISABLED_FLT_OUT_SETTINGS" : "MATRIX_DISABLED_OSC_OUT_SETTINGS";
    b.caption(x, y + 11, inputs[i], Align::Left);
    b.slider(x + 50, y, 150, tag, {mask});
    b.value(x + 208, y - 1, 40, tag, "MatrixParamDisplayer", {mask});
  }
  subheading(b, 290, 160, 798, "RING MODULATION");
  // The column captions stand 19 pixels right of each 38-wide value box below (363 vs 344), at the
  // box's middle, 44 apart.
  for (int j = 0; j < 8; ++j) b.caption(363 + j * 44, 180, inputs[j]);
  b.caption(772, 180, "DIRECT");
  for (int r = 0; r < 2; ++r) {
    const int y = 186 + r * 26;
    const std::string ring = itos(r + 1);
    b.caption(290, y + 12, "RING " + ring, Align::Left);
    for (int j = 0; j < kRingSourceCount; ++j) {
      // Each ring row holds kRingSourceCount boxes with consecutive tags from
      // kTagFirstRingSource1; ring 2's tags continue after ring 1's. The preview marks source j ==
      // 2r, which is the first box for ring 1 and the third for ring 2.
      b.value(344 + j * 44, y, 38, itos(kTagFirstRingSource1 + r * kRingSourceCount + j),
              "MatrixRingModDisplayer", {"AM" + ring + "_SETTINGS"},
              b.nameFor("Ring" + ring + "Source" + itos(j + 1)), 3, j == r * 2 ? " x " : "   ");
    }
    // The ring's direct output level, at x 752 under the DIRECT caption at 772.
    b.value(752, y, 40, "AM" + ring + "->Raw", "MatrixParamDisplayer", {"MATRIX_DISABLED_FLT_OUT_SETTINGS"});
  }

  b.panel({8, 260, 800, 196}, "ENVELOPES");
  b.envelope({18, 282, 780, 164}, "FilterEnvDisplayer", flt(n, "_ENV"), {flt(n, "_REZENV")},
             b.nameFor("Envelopes"));

  const CurvePanel curves[3] = {
      {"KEY TRACKING",
       flt(n, "_KS"),
       {flt(n, "_KT"), flt(n, "_KR"), flt(n, "_KRT"), flt(n, "_PAN_KT")},
       Builder::Strip::Keyboard},
      {"VELOCITY",
       flt(n, "_VS"),
       {flt(n, "_VT"), flt(n, "_VR"), flt(n, "_VRT"), flt(n, "_PAN_VS")},
       Builder::Strip::Ramp},
      {"AFTERTOUCH", "AFTERTOUCH_FLT" + N + "_CUTOFF", {"AFTERTOUCH_FLT" + N + "_REZ"}, Builder::Strip::Ramp},
  };
  curveRow(b, curves);
}

// ---- Additive spectra ----

void additivePage(Skin& skin) {
  Page& page = skin.addPage("AdditivePage", kTabPage);
  Builder b(skin, page, "Additive");
  pageBackground(b, palette::page);
  // All six spectrum settings are passed as parameters to both the harmonics editor and the
  // one-cycle view.
  const std::vector<std::string> spectra = {"ADDITIVE_SETTINGS1", "ADDITIVE_SETTINGS2", "ADDITIVE_SETTINGS3",
                                            "ADDITIVE_SETTINGS4", "ADDITIVE_SETTINGS5", "ADDITIVE_SETTINGS6"};

  b.panel({8, 8, 800, 452}, "HARMONICS");
  b.caption(18, 46, "SPECTRUM", Align::Left);
  // One toggle per spectrum, 38 apart from x 90, with tags counting up from
  // kTagFirstAdditiveRadio. The last argument is true only for the first spectrum.
  for (int i = 0; i < kAdditiveSpectrumCount; ++i) {
    b.toggle({90 + i * 38, 32, 34, kButtonHeight}, itos(kTagFirstAdditiveRadio + i), itos(i + 1),
             "OnOffButton", {}, b.nameFor("Spectrum" + itos(i + 1)), i == 0);
  }
  b.kick({566, 32, 60, kButtonHeight}, itos(kTagLoadAdditive), "LOAD");
  b.kick({632, 32, 60, kButtonHeight}, itos(kTagSaveAdditive), "SAVE");
  b.kick({698, 32, 100, kButtonHeight}, itos(kTagAdditiveFromWav), "ANALYZE WAV");
  b.well({18, 60, 780, 390});
  // The margins here also fix where the LEVEL and PHASE captions go below.
  if (!skin.hasSection("Harmonics")) {
    skin.addSection("Harmonics", {{"width", "780"},
                                  {"height", "390"},
                                  {"marginLeft", "38"},
                                  {"marginRight", "38"},
                                  {"marginTop", "14"},
                                  {"marginBottom", "26"},
                                  {"gridX", "2"},
                                  {"gridY", "5"},
                                  {"gridColor", palette::grid.hex()},
                                  {"barWidth", "8"},
                                  {"barSpacing", "4"},
                                  {"gridTextColor", rgb(0x6c747d).hex()},
                                  {"gridTextFont", "6"},
                                  {"gridTextStep", "8"},
                                  {"gridTextY", "368"},
                                  {"levelBarColor", palette::accent.hex()},
                                  {"phaseBarColor", rgb(0x6f8fa8).hex()},
                                  {"markerHandleForegroundColor", rgb(0xe6e8eb).hex()},
                                  {"markerHandleBackgroundColor", rgb(0x3a3e44).hex()},
                                  {"dynamicValueFontSize", "5"},
                                  {"dynamicValueForeground", palette::well.hex()},
                                  {"dynamicValueBackground", palette::accent.hex()}});
  }
  // In the left margin, beside the halves where level and phase bars grow.
  const int mid = 60 + 14 + (390 - 14 - 26) / 2;
  // mid = 60 + 14 + (390 - 14 - 26) / 2 = 249, the middle of the plotting area between the well's
  // top and bottom margins. LEVEL sits at 165 and PHASE at 339.
  b.caption(24, mid - 84, "LEVEL", Align::Left, palette::labelDim, 7.5);
  b.caption(24, mid + 90, "PHASE", Align::Left, palette::labelDim, 7.5);
  // The name is given directly rather than through nameFor, and the look is the Harmonics section
  // added above.
  View& harmonics = b.view("AdditiveHarmonicsEditor", "AdditiveHarmonics", itos(kTagAdditiveView),
                           "Harmonics", {18, 60, 780, 390}, spectra);
  harmonics.preview.kind = Preview::Kind::Graph;

  b.panel({8, 468, 800, 188}, "ONE CYCLE");
  b.well({18, 490, 780, 156});
  if (!skin.hasSection("Cycle")) {
    skin.addSection("Cycle", {{"width", "780"},
                              {"height", "156"},
                              {"marginLeft", "8"},
                              {"marginRight", "8"},
                              {"marginTop", "8"},
                              {"marginBottom", "8"},
                              {"gridX", "9"},
                              {"gridY", "5"},
                              {"gridColor", palette::grid.hex()},
                              {"curveColor", palette::accent.hex()},
                              {"curveDisabledColor", palette::accent.hex()}});
  }
  View& cycle = b.view("AdditiveWaveformEditor", "AdditiveCycle", itos(kTagAdditiveCycle), "Cycle",
                       {18, 490, 780, 156}, spectra);
  cycle.preview.kind = Preview::Kind::Graph;
}

// ---- Step sequencer and global pitch ----

void sequencerPage(Skin& skin) {
  Page& page = skin.addPage("SeqPage", kTabPage);
  Builder b(skin, page, "Seq");
  pageBackground(b, palette::page);

  b.panel({8, 8, 800, 330}, "STEP SEQUENCER");
  b.caption(92, 45, "LENGTH", Align::Right);
  b.caption(92, 95, "NOTE", Align::Right);
  b.caption(92, 161, "VELOCITY", Align::Right);
  b.caption(92, 227, "GATE", Align::Right);
  // Each step is a column at cx = 122 + i * 43, e.g. step 1 at 122 and step 2 at 165. Its 38-wide
  // toggle is centred on cx at cx - 19, and the note, velocity and length knobs stand at x = cx, y
  // 56, 122 and 188.
  for (int i = 0; i < kSeqStepCount; ++i) {
    const int cx = 122 + i * 43;
    const std::string step = itos(i + 1);
    // Step tags count up from kTagFirstSeqStep; only i == 15 passes true as the last argument.
    b.toggle({cx - 19, 32, 38, 18}, itos(kTagFirstSeqStep + i), step, "OnOffButton", {},
             b.nameFor("Steps" + step), i == 15);
    Builder::KnobSpec note;
    note.tag = "SeqNote" + step;
    note.size = kKnobSmall;
    note.klass = "SeqNoteSliderOrKnob";
    note.valueClass = "SeqNoteDisplayer";
    b.knob(cx, 56, note);
    Builder::KnobSpec vel;
    vel.tag = "SeqVel" + step;
    vel.size = kKnobSmall;
    b.knob(cx, 122, vel);
    Builder::KnobSpec len;
    len.tag = "SeqLength" + step;
    len.size = kKnobSmall;
    b.knob(cx, 188, len);
  }
  // A rule across the panel at y 262 separates the step columns from the speed, step-count and
  // load/save row.
  b.art([](cairo_t* cr) { fillRect(cr, 18, 262, 780, 1, palette::panelLight); });
  Builder::KnobSpec speed;
  speed.tag = "Speed";
  speed.caption = "SPEED";
  speed.size = kKnobSmall;
  b.knob(122, 268, speed);
  b.caption(186, 290, "STEPS");
  // The Nsteps box is centred under the STEPS caption: 166 + 40 / 2 = 186.
  b.value(166, 296, 40, "Nsteps");
  b.toggle({226, 294, 76, kButtonHeight}, "SeqRandomMode", "RANDOM");
  b.kick({642, 294, 74, kButtonHeight}, itos(kTagLoadSequencer), "LOAD", b.nameFor("Load"));
  b.kick({724, 294, 74, kButtonHeight}, itos(kTagSaveSequencer), "SAVE", b.nameFor("Save"));

  b.panel({8, 346, 520, 310}, "GLOBAL PITCH ENVELOPE");
  // The global pitch envelope reuses the filter envelope display class, with no extra parameters.
  b.envelope({18, 368, 500, 278}, "FilterEnvDisplayer", "GLOBAL_PITCH_ENV", {}, "SeqGlobalPitch");
  b.panel({536, 346, 272, 310}, "PITCH AMOUNT");
  b.curve({546, 368, 252, 278}, "CurveSegmentDisplayer", "VIBRATO_AMOUNT_KS",
          {"VIBRATO_AMOUNT_VEL", "VIBRATO_AMOUNT_AFT"}, "SeqPitchAmount");
}

// ---- Effects ----

void effectsPage(Skin& skin) {
  Page& page = skin.addPage("FxPage", kTabPage);
  Builder b(skin, page, "Fx");
  pageBackground(b, palette::page);
  // Two identical effect panels side by side at x = 8 and 412, each 396 wide, so together they
  // span 8..808 with an 8-pixel gap; x0 is the 10-pixel inset.
  for (int e = 1; e <= 2; ++e) {
    const std::string E = itos(e);
    const int x = e == 1 ? 8 : 412, x0 = x + 10;
    // The type parameter is passed as the parameter list of every value box and slider of the six
    // effect parameters.
    const std::string type = "FX" + E + "_TYPE";
    b.panel({x, 8, 396, 560}, "EFFECT " + E);
    b.menu({x0, 32, 196, kMenuHeight}, "EffectTypeMenu", type, b.nameFor("Type" + E),
           e == 1 ? "Chorus" : "Reverb");
    // The sync, load and save tags count up from their effect-1 constants by e - 1.
    b.toggle({x0 + 204, 32, 52, kButtonHeight}, itos(kTagEffect1Sync + e - 1), "SYNC", "OnOffButton", {},
             b.nameFor("Sync" + E));
    b.kick({x0 + 262, 32, 54, kButtonHeight}, itos(kTagLoadEffect1 + e - 1), "LOAD", b.nameFor("Load" + E));
    b.kick({x0 + 322, 32, 54, kButtonHeight}, itos(kTagSaveEffect1 + e - 1), "SAVE", b.nameFor("Save" + E));
    // Six rows 66 apart at y 72..402, each a labelled value with its slider 28 pixels below. The
    // last slider, at 430, stays above the rule at 462.
    for (int i = 0; i < 6; ++i) {
      const std::string tag = "FX" + E + "-Param" + itos(i + 1);
      const int y = 72 + i * 66;
      b.labelledValue({x0, y, 376, 20}, tag, "EffectParamDisplayer", {type}, b.nameFor(tag), {},
                      "Parameter " + itos(i + 1));
      b.slider(x0, y + 28, 376, tag, {type}, b.nameFor(tag + "Slider"), true);
    }
    const std::string mix = "FX" + E + "-DryWetMix";
    b.art([=](cairo_t* cr) { fillRect(cr, x0, 462, 376, 1, palette::panelLight); });
    b.labelledValue({x0, 476, 376, 20}, mix, "BitmapParamDisplayer", {}, b.nameFor(mix), "Dry / Wet");
    b.slider(x0, 504, 376, mix, {}, b.nameFor(mix + "Slider"));
  }
  b.panel({8, 576, 800, 80}, "ROUTING");
  b.toggle({18, 610, 96, kButtonHeight}, "FxSerialMode", "SERIAL");
  b.toggle({122, 610, 96, kButtonHeight}, "FxBypassMode", "BYPASS");
  b.kick({226, 610, 120, kButtonHeight}, itos(kTagSwapEffects), "SWAP 1 AND 2", "FxSwap");
  b.hint(366, 625, "Serial: effect 1 feeds effect 2. Off: both run side by side.");
}

// ---- Bank, library and notes ----

void bankPage(Skin& skin) {
  Page& page = skin.addPage("BankPage", kTabPage);
  Builder b(skin, page, "Bank");
  pageBackground(b, palette::page);
  // This needs fonts::text to exist, so makeFonts must run before this page or fontImage throws.
  const FontImage& f = skin.fontImage(fonts::text);
  const int rowH = 16;
  // bitmap() returns the stored file name, and the List look below refers to the pictures by that
  // name; the lambdas run only if the file is not made yet.
  const std::string rowPlain = skin.bitmap("row_plain.bmp", [] { return listRow(380, 16, false); });
  const std::string rowSel = skin.bitmap("row_selected.bmp", [] { return listRow(380, 16, true); });
  // Added without a hasSection check, so bankPage can run only once per Skin. vspace centres the
  // text in the 16-pixel row: a 12-pixel font gives (16 - 12) / 2 = 2, and odd differences round
  // down.
  skin.addSection("List", {{"height", itos(rowH)},
                           {"hspace", "8"},
                           {"vspace", itos((rowH - f.height) / 2)},
                           {"background", rowSel},
                           {"backgroundDisabled", rowPlain},
                           {"font", fonts::rowSelected},
                           {"fontDisabled", fonts::text},
                           {"uppercase", "0"},
                           {"spacing", "2"},
                           {"scrollbarWidth", "10"},
                           {"scrollbarPosition", "1"},
                           {"scrollbarSpacing", "4"},
                           {"scrollbarColor", rgb(0x181a1d).hex()},
                           {"handleColor", rgb(0x4d535b).hex()},
                           {"handleWidth", "6"},
                           {"evenScroll", "1"},
                           {"targetColor", palette::accent.hex()}});
  // Adds a list view on the List look. Its height is rows * (rowH + 2), so the caller's r.h is
  // ignored; width and nitems go into the view's own keys.
  auto list = [&](Rect r, const std::string& klass, const std::string& tag, const std::string& name, int rows,
                  std::vector<std::string> sample) -> View& {
    b.well({r.x, r.y, r.w, rows * (rowH + 2)});
    View& v = b.view(klass, name, tag, "List", {r.x, r.y, r.w, rows * (rowH + 2)});
    v.keys.insert(v.keys.end(), {{"width", itos(r.w)}, {"nitems", itos(rows)}});
    v.preview.kind = Preview::Kind::List;
    v.preview.rows = std::move(sample);
    v.preview.rowHeight = rowH + 2;
    return v;
  };

  b.panel({8, 8, 392, 484}, "PROGRAMS");
  // 24 rows of 18 pixels make 432, running from y 32 to 464 inside the panel that ends at 492.
  list({18, 32, 372, 0}, "BankScrollList", itos(kTagBankList), "BankPrograms", 24,
       {"Warm Pad", "Glass Bells", "Init"});
  b.panel({408, 8, 400, 484}, "PRESET LIBRARY");
  // The literals are split so that each \x escape ends where intended, since a hex escape would
  // otherwise take in the hex digits after it.
  View& browser = list({418, 32, 380, 0}, "DatabaseBrowser", itos(kTagPresetLibrary), "BankLibrary", 24,
                       {"\x01"
                        "012\x82"
                        "Bass",
                        "\x01"
                        "000\x82"
                        "Empty"});
  // Only the library list gets a font for empty categories.
  browser.keys.push_back({"fontEmptyCategory", fonts::textDim});
  b.hint(418, 481, "Right-click for modes and categories; drop programs here to store them.");

  b.panel({8, 500, 800, 156}, "PATCH NOTES");
  b.caption(18, 537, "AUTHOR", Align::Left);
  b.text({100, 524, 300, 18}, "PresetAuthorDisplayer", "PATCH_AUTHOR", "BankAuthor", "Morvo");
  b.caption(18, 561, "COMMENTS", Align::Left);
  for (int i = 0; i < 4; ++i) {
    const std::string k = itos(i + 1);
    b.text({100, 548 + i * 24, 300, 18}, "UserCommentDisplayer", "PATCH_COMMENT" + k, "BankComment" + k,
           i == 0 ? "A comment line" : "");
  }
  b.hint(420, 538, "Right-click a line to edit it.");
}

void infoPage(Skin& skin) {
  Page& page = skin.addPage("InfoPage", kTabPage);
  Builder b(skin, page, "Info");
  pageBackground(b, palette::page);
  b.panel({8, 8, 800, 648}, "ABOUT");
  b.art([](cairo_t* cr) {
    useFont(cr, Face::SansBold, 44);
    const double w = drawText(cr, "MORVO", 40, 96, Align::Left, palette::text, 9);
    fillRect(cr, 42, 108, 40, 3, palette::accent);
    // The rule starts after the accent bar and ends at 88 + w - 46 = 42 + w, just past the title
    // drawn from x 40.
    fillRect(cr, 88, 109, w - 46, 1, palette::panelLight);
    useFont(cr, Face::SansBold, 10);
    drawText(cr, "POLYPHONIC SYNTHESIZER  2.03", 42, 130, Align::Left, palette::title, 2);
  });
  // As on the bank page, fonts::text must already exist here.
  const FontImage& f = skin.fontImage(fonts::text);
  const int rows = 15;
  b.well({40, 160, 736, rows * 18});
  // The view has no look, so it carries all the list keys itself; they are inserted at the front,
  // ahead of any keys the view already holds.
  View& info = b.view("InfoScrollList", "InfoLines", itos(kTagInfoList), "", {40, 160, 736, rows * 18});
  info.keys.insert(
      info.keys.begin(),
      {{"width", "736"},
       {"height", "16"},
       {"hspace", "10"},
       {"vspace", itos((16 - f.height) / 2)},
       {"background", skin.bitmap("row_info_selected.bmp", [] { return listRow(736, 16, true); })},
       {"backgroundDisabled", skin.bitmap("row_info.bmp", [] { return listRow(736, 16, false); })},
       {"font", fonts::rowSelected},
       {"fontDisabled", fonts::text},
       {"nitems", itos(rows)},
       {"spacing", "2"},
       {"scrollbarWidth", "10"},
       {"scrollbarPosition", "1"},
       {"scrollbarSpacing", "4"},
       {"scrollbarColor", rgb(0x181a1d).hex()},
       {"handleColor", rgb(0x4d535b).hex()},
       {"handleWidth", "6"},
       {"evenScroll", "1"}});
  info.preview.kind = Preview::Kind::List;
  info.preview.rows = {"Morvo 2.03", std::string(77, '-'), "Included waveforms"};
  info.preview.rowHeight = 18;

  subheading(b, 40, 456, 776, "HANDLING");
  const char* help[][2] = {
      {"VALUES", "Drag up or right to raise, down or left to lower; hold Shift for fine steps."},
      {"DEFAULTS", "Ctrl-click a value to return it to its default."},
      {"PITCH", "Right-click Coarse or Fine to set a frequency ratio or a fixed pitch."},
      {"USER CONTROLS",
       "Right-click a user control to edit what it sweeps; right-click its name to rename it."},
      {"OSCILLATORS", "Click an oscillator tab's light or its waveform to switch it on or off."},
      {"COPYING", "Drag an oscillator or filter tab onto another to copy its settings."},
      {"GRAPHS", "Right-click to add or remove points; drag the background to scroll and zoom."},
      {"MIDI", "In Learn mode, move a control, then the controller; Alt-click a value to forget it."},
  };
  // Eight help rows 20 apart at y 482..622: the heading is drawn as a caption at x 40 and the
  // sentence as art at x 160. line and y are copied into the lambda so each row keeps its own
  // values after the loop moves on.
  for (int i = 0; i < 8; ++i) {
    b.caption(40, 482 + i * 20, help[i][0], Align::Left, palette::label, 8.5);
    const std::string line = help[i][1];
    const int y = 482 + i * 20;
    b.art([line, y](cairo_t* cr) {
      useFont(cr, Face::Sans, 11);
      drawText(cr, line, 160, y, Align::Left, palette::label);
    });
  }
}

// ---- Popups ----

void popupBackground(Builder& b, const std::string& title) {
  // Draws a 1-pixel frame in the darkened accent, the dark panel inside it, and then a titled
  // panel 2 pixels in. Everything is taken from the page's own size, so it fits any popup.
  const Rect r = b.page().rect;
  b.art([r, title](cairo_t* cr) {
    fillRect(cr, 0, 0, r.w, r.h, palette::accent.scaled(0.55));
    fillRect(cr, 1, 1, r.w - 2, r.h - 2, palette::panelDark);
    drawPanel(cr, 2, 2, r.w - 4, r.h - 5, title);
  });
}

void pitchPopup(Skin& skin) {
  // Popup pages start at 0,0 and only their size counts; true marks the page as a popup.
  Page& page = skin.addPage("CMPage", {0, 0, 272, 156}, true);
  Builder b(skin, page, "Pitch");
  popupBackground(b, "OSCILLATOR PITCH");
  b.toggle({16, 38, 76, kButtonHeight}, itos(kTagRatioMode), "RATIO", "OnOffButton", {}, "PitchRatioMode",
           true);
  b.value(100, 40, 96, itos(kTagRatioDisplay), "CMDisplayer", {}, "PitchRatio", 7, " 01.000");
  b.caption(204, 53, "x", Align::Left, palette::labelDim, 8.5);
  b.toggle({16, 68, 76, kButtonHeight}, itos(kTagFixedMode), "FIXED", "OnOffButton", {}, "PitchFixedMode");
  b.value(100, 70, 96, itos(kTagPitchDisplay), "PitchBaseDisplayer", {"FIXED_PITCH_VALUES"}, "PitchFixed", 7,
          "0440.00");
  b.caption(204, 83, "HZ", Align::Left, palette::labelDim, 8.5);
  b.art([](cairo_t* cr) { fillRect(cr, 12, 106, 248, 1, palette::panelLight); });
  b.kick({110, 120, 70, kButtonHeight}, itos(kTagPopupKeep), "OK", "PitchKeep");
  b.kick({188, 120, 72, kButtonHeight}, itos(kTagPopupRestore), "CANCEL", "PitchRestore");
}

void assignmentPopup(Skin& skin) {
  // A 452 x 456 popup: assignment rows every 22 pixels from y 52, and the footer rule and buttons
  // near the bottom.
  Page& page = skin.addPage("UserAssignmentsPage", {0, 0, 452, 456}, true);
  Builder b(skin, page, "Assign");
  popupBackground(b, "USER CONTROL ASSIGNMENTS");
  // Which user control the page edits, and its name.
  b.text({232, 7, 206, 18}, "UserAssignmentTitle", "USER_CONTROL_TEXT1", "AssignTitle", "User control 1",
         {"USER_CONTROL_TEXT2", "USER_CONTROL_TEXT3", "USER_CONTROL_TEXT4", "USER_CONTROL_TEXT5",
          "USER_CONTROL_TEXT6"});
  b.caption(44, 44, "PARAMETER", Align::Left);
  b.caption(332, 44, "FROM");
  b.caption(400, 44, "TO");
  // Each row holds a number, a target menu and from/to value boxes, each tagged from its own
  // kTagFirstAssign range plus r. Only row 1's menu previews a parameter name.
  for (int r = 0; r < kAssignRowCount; ++r) {
    const int y = 52 + r * 22;
    const std::string row = itos(r + 1);
    b.caption(28, y + 13, row, Align::Centre, palette::labelDim);
    b.menu({44, y, 252, 18}, "UserAssignmentControlMenu", itos(kTagFirstAssignTarget + r),
           "AssignTarget" + row, r == 0 ? "Cutoff1" : "Off", {"USER_CONTROLS_ASSIGNMENT"});
    b.value(306, y + 1, 52, itos(kTagFirstAssignMin + r), "UserAssignmentMinValue",
            {"USER_CONTROLS_ASSIGNMENT"}, "AssignFrom" + row, 3, "000");
    b.value(374, y + 1, 52, itos(kTagFirstAssignMax + r), "UserAssignmentMaxValue",
            {"USER_CONTROLS_ASSIGNMENT"}, "AssignTo" + row, 3, "100");
  }
  b.art([](cairo_t* cr) { fillRect(cr, 12, 408, 428, 1, palette::panelLight); });
  b.hint(16, 427, "In assign mode, move a parameter,");
  b.hint(16, 441, "then touch the user control.");
  b.kick({290, 420, 70, 22}, itos(kTagAssignClose), "OK", "AssignKeep");
  b.kick({366, 420, 72, 22}, itos(kTagAssignCloseRestore), "CANCEL", "AssignRestore");
}

// ---- Permanent pages ----

void globalPage(Skin& skin) {
  // The sidebar page is 184 wide and runs from the top down to the standalone page, 636 pixels
  // high.
  Page& page = skin.addPage("GlobalPage", {0, 0, kSidebar, kHeight - kStandaloneHeight});
  Builder b(skin, page, "Global");
  pageBackground(b, palette::page);
  const std::string logoFile = skin.bitmap("logo.bmp", [] { return logo(156, 54, palette::page); });
  View& web = b.view("KickButton", "GlobalWeb", itos(kTagWebPage), "", {14, 8, 156, 54});
  // The logo file is put first among the button's keys; the preview draws frame 0 of a 2-frame
  // picture.
  web.keys.insert(web.keys.begin(), {"bitmap", logoFile});
  web.preview.kind = Preview::Kind::Picture;
  web.preview.bitmap = logoFile;
  web.preview.frames = 2;

  b.panel({6, 66, 172, 76}, "PROGRAM");
  b.text({14, 86, 156, 22}, "CurrentPresetNameDisplayer", itos(kTagPresetName), "GlobalProgramName",
         std::string(1, char(kMenuArrow)) + "Warm Pad");
  b.menu({14, 114, 156, 18}, "BankNameMenu", itos(kTagBankMenu), "GlobalBankName", "Factory");

  b.panel({6, 146, 172, 92}, "MASTER");
  const struct {
    const char* tag;
    const char* caption;
  } master[] = {
      {"Voices", "VOICES"}, {"MainLevel", "LEVEL"}, {"PitchBendRange", "BEND"}, {"VibratoDepth", "VIBRATO"}};
  // Four small knobs 40 apart, at x 32, 72, 112 and 152.
  for (int i = 0; i < 4; ++i) {
    Builder::KnobSpec k;
    k.tag = master[i].tag;
    k.caption = master[i].caption;
    k.size = kKnobSmall;
    b.knob(32 + i * 40, 167, k);
  }

  b.panel({6, 242, 172, 50}, "PLAY");
  b.toggle({14, 264, 48, kButtonHeight}, "Glide Toggle", "GLIDE", "OnOffButton", {}, "GlobalGlide");
  b.toggle({68, 264, 48, kButtonHeight}, "DCRemove", "DC CUT", "OnOffButton", {}, "GlobalDcRemove", true);
  b.toggle({122, 264, 48, kButtonHeight}, "FMScaling", "DX7 FM", "OnOffButton", {}, "GlobalFmScaling", true);
  // The scale's name gets the panel's whole width; the switch to the global scale sits in the
  // title strip.
  b.panel({6, 296, 172, 52}, "TUNING");
  // At y 299 this sits inside the TUNING panel's title strip, which starts at 296. It shares the
  // MICROTUNING_SCALE tag with the scale name below.
  b.toggle({122, 299, 48, 18}, "MICROTUNING_SCALE", "GLOBAL", "GlobalTuningButton", {}, "GlobalTuning");
  b.text({14, 322, 156, 18}, "TuningScaleDisplayer", "MICROTUNING_SCALE", "GlobalScale", "Equal Temperament");

  b.panel({6, 352, 172, 50}, "MIDI");
  b.toggle({14, 374, 48, kButtonHeight}, itos(kTagMidiOut), "OUT", "OnOffButton", {}, "GlobalMidiOut");
  b.toggle({68, 374, 48, kButtonHeight}, itos(kTagLearn), "LEARN", "OnOffButton", {}, "GlobalMidiLearn");
  b.toggle({122, 374, 48, kButtonHeight}, itos(kTagAssign), "ASSIGN", "OnOffButton", {}, "GlobalAssign");

  b.panel({6, 406, 172, 224}, "USER CONTROLS");
  // Six rows 32 apart at y 428..588. Each row is a knob on the small-knob look, previewed at full
  // value, with the control's name display to its right.
  for (int i = 0; i < 6; ++i) {
    const std::string k = itos(i + 1);
    const int y = 428 + i * 32;
    View& knob = b.view("MyUserControlSliderOrKnob", "GlobalUser" + k, "UserSlider" + k,
                        b.knobLook(kKnobSmall), {14, y, kKnobSmall, kKnobSmall});
    knob.preview.kind = Preview::Kind::Knob;
    knob.preview.bitmap = "knob32.bmp";
    knob.preview.frames = kKnobFrames;
    knob.preview.value = 1;
    b.labelledValue({52, y + 7, 118, 18}, "UserSlider" + k, "UserControlTextDisplayer",
                    {"USER_CONTROL_TEXT" + k}, "GlobalUserName" + k, {}, "User " + k);
  }
}

void tabsPage(Skin& skin) {
  // The tab strip sits right of the sidebar, 816 wide and 36 high.
  Page& page = skin.addPage("TabsPage", {kSidebar, 0, kWidth - kSidebar, kTabsHeight});
  Builder b(skin, page, "Tabs");
  pageBackground(b, palette::frame);
  const std::vector<std::string> captions = {"BANK",      "OSC 1",   "OSC 2",    "OSC 3",    "OSC 4",
                                             "OSC 5",     "OSC 6",   "FILTER 1", "FILTER 2", "ADDITIVE",
                                             "SEQ / MOD", "EFFECTS", "INFO"};
  // One light flag per caption, in the same order as the captions.
  const std::vector<bool> lights = {false, true, true,  true, true, true, true,
                                    true,  true, false, true, true, false};
  const TabGeometry g;
  const std::string strip =
      skin.bitmap("tabs.bmp", [&] { return tabStrip(captions, lights, g, palette::frame); });
  // The strip is drawn 4 pixels in and bottom-aligned in the 36-pixel page.
  const int x = 4, y = kTabsHeight - g.height;
  // The lambda holds a reference to skin and looks the surface up when it draws, so the Skin must
  // outlive the page art.
  b.art([&skin, strip, y, g](cairo_t* cr) {
    cairo_set_source_surface(cr, skin.surface(strip), x, y);
    cairo_rectangle(cr, x, y, cairo_image_surface_get_width(skin.surface(strip)), g.height);
    cairo_fill(cr);
  });
  // Tabs start every pitch pixels, so the last of the 13 starts at 12 * pitch, and the view ends
  // tabWidth after that.
  const int width = (int(captions.size()) - 1) * g.pitch + g.tabWidth;
  View& tabs = b.view("Tabs", "PageTabs", itos(kTagTabs), "", {x, y, width, g.height});
  Keys keys = {{"ntabs", itos(int(captions.size()))},
               {"background", strip},
               {"tabsWidth", itos(g.tabWidth)},
               {"tabsHeight", itos(g.height)}};
  // Tab origins x1..x13 are i * pitch from the strip's left edge, and y is 0 for all of them.
  for (size_t i = 0; i < captions.size(); ++i) {
    keys.push_back({"x" + itos(int(i) + 1), itos(int(i) * g.pitch)});
    keys.push_back({"y" + itos(int(i) + 1), "0"});
  }
  // The light's click area is larger than the light, so it is easy to hit.
  keys.insert(
      keys.end(),
      {{"ledWidth", "16"}, {"ledHeight", "16"}, {"ledX", itos(g.ledX - 5)}, {"ledY", itos(g.ledY - 5)}});
  // Inserted at the front so these keys come before any the view already has.
  tabs.keys.insert(tabs.keys.begin(), keys.begin(), keys.end());
  tabs.preview.kind = Preview::Kind::Tabs;
  tabs.preview.bitmap = strip;
}

void standalonePage(Skin& skin) {
  // In the plug-in these two do nothing; the title says whose they are.
  Page& page = skin.addPage("StandalonePage", {0, kHeight - kStandaloneHeight, kSidebar, kStandaloneHeight});
  Builder b(skin, page, "Standalone");
  pageBackground(b, palette::page);
  b.panel({6, 0, 172, 58}, "STANDALONE");
  b.kick({14, 28, 76, kButtonHeight}, itos(kTagSetup), "SETUP", "StandaloneSetup");
  b.toggle({96, 28, 74, kButtonHeight}, itos(kTagRecord), "RECORD", "OnOffButton", {}, "StandaloneRecord");
}

// Each font is keyed by its file name, and font() makes the image only on the first call for a
// name, so repeating a name keeps the first spec.
void makeFonts(Skin& skin) {
  using namespace palette;
  skin.font(fonts::value, {Face::SansBold, 10, accent, well, accent, true, 0});
  skin.font(fonts::valueDim, {Face::SansBold, 10, labelDim, well, labelDim, true, 0});
  skin.font(fonts::text, {Face::Sans, 11, text, well, accent, false, 0});
  skin.font(fonts::textDim, {Face::Sans, 11, labelDim, well, labelDim, false, 0});
  skin.font(fonts::name, {Face::SansBold, 13, text, well, accent, false, 0});
  skin.font(fonts::rowSelected, {Face::Sans, 11, rgb(0xffd9a0), selection, accent, false, 0});
  skin.font(fonts::small, {Face::Sans, 10, label, well, accent, false, 0});
}

// The popup menus: the kit's 11-pixel font, light on the well, the lit item in the accent.
void menuSection(Skin& skin) {
  skin.addSection("PopupMenu", {{"font", "4"},
                                {"backgroundColor", palette::panel.hex()},
                                {"foregroundColor", palette::text.hex()},
                                {"selectedBackgroundColor", palette::accent.hex()},
                                {"selectedForegroundColor", palette::well.hex()},
                                {"disabledColor", palette::labelDim.hex()},
                                {"borderColor", palette::labelDim.hex()}});
}

void fixedSections(Skin& skin) {
  // GeneralInfo carries the editor size; MainFrame's background is a plain frame-coloured surface
  // of that same size.
  skin.addSection("GeneralInfo", {{"width", itos(kWidth)}, {"height", itos(kHeight)}});
  const std::string frame =
      skin.bitmap("bg_MainFrame.bmp", [] { return makeSurface(kWidth, kHeight, palette::frame); });
  skin.addSection("MainFrame", {{"background", frame}, {"x", "0"}, {"y", "0"}});
  // The pop-up text fields of renames: the kit's 11-pixel font on a well, framed in the accent.
  const Keys edit = {{"font", "4"},
                     {"foregroundColor", palette::text.hex()},
                     {"borderColor", palette::accent.hex()},
                     {"backgroundColor", palette::well.hex()}};
  // The six text editors share one set of keys, each as its own section; a name repeated in this
  // list would throw.
  for (const char* name : {"EditableStringEditor", "UserCommentEditor", "PresetAuthorEditor",
                           "PresetNameEditor", "UserControlTextEditor", "BankNameEditor"}) {
    skin.addSection(name, edit);
  }
}

}  // namespace

// Order matters: the fonts come first because bankPage and infoPage read fonts::text, and the
// fixed and menu sections come before any page. The pages are stored in the order they are added
// here.
std::unique_ptr<Skin> buildDefaultSkin() {
  auto skin = std::make_unique<Skin>();
  skin->width = kWidth;
  skin->height = kHeight;
  makeFonts(*skin);
  fixedSections(*skin);
  menuSection(*skin);
  bankPage(*skin);
  for (int n = 1; n <= 6; ++n) oscillatorPage(*skin, n);
  filterPage(*skin, 1);
  filterPage(*skin, 2);
  additivePage(*skin);
  sequencerPage(*skin);
  effectsPage(*skin);
  infoPage(*skin);
  pitchPopup(*skin);
  assignmentPopup(*skin);
  globalPage(*skin);
  tabsPage(*skin);
  standalonePage(*skin);
  return skin;
}

}  // namespace morvo::skin
