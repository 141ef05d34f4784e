// The list of the editor's view classes, in one place so that a static link keeps them all.
// Each class adds its line (and its header) here; see editor/ViewFactory.h.
#include <mutex>

#include "editor/AdditiveHarmonicsEditor.h"
#include "editor/BitmapParamDisplayer.h"
#include "editor/Buttons.h"
#include "editor/CurveSegmentDisplayer.h"
#include "editor/DatabaseBrowser.h"
#include "editor/EnvelopeEditor.h"
#include "editor/MenuButton.h"
#include "editor/ScrollList.h"
#include "editor/SkinPages.h"
#include "editor/SliderOrKnob.h"
#include "editor/StaticText.h"
#include "editor/Tabs.h"
#include "editor/TextDisplayers.h"
#include "editor/UserAssignmentTitle.h"
#include "editor/ViewFactory.h"
#include "editor/WaveformDisplay.h"

namespace morvo {

// Fills the factory map with every view class a skin may name. A layout that names a class missing
// here gets a null view.
void registerAllViews() {
  static std::once_flag once;
  // std::call_once runs this lambda once per process, even when called again or from several
  // threads. Later calls return without touching the map, so a name taken out with remove stays
  // out.
  std::call_once(once, [] {
    // This is the process-wide instance, so every editor created later sees these entries.
    ViewFactory& factory = ViewFactory::instance();

    // Buttons, tabs and static text.
    factory.add<KickButton>("KickButton");
    // Each key is the class name as the layout file spells it. A second add under the same key
    // would replace the first.
    factory.add<OnOffButton>("OnOffButton");
    factory.add<WaveshaperOnOffButton>("WaveshaperOnOffButton");
    factory.add<GlobalTuningButton>("GlobalTuningButton");
    factory.add<ThreeStatesButton>("ThreeStatesButton");
    factory.add<Tabs>("Tabs");
    factory.add<StaticText>("StaticText");

    // Value displays.
    factory.add<BitmapParamDisplayer>("BitmapParamDisplayer");
    factory.add<SeqNoteDisplayer>("SeqNoteDisplayer");
    factory.add<MatrixParamDisplayer>("MatrixParamDisplayer");
    factory.add<MatrixRingModDisplayer>("MatrixRingModDisplayer");
    factory.add<EffectParamDisplayer>("EffectParamDisplayer");
    factory.add<CMDisplayer>("CMDisplayer");
    factory.add<PitchBaseDisplayer>("PitchBaseDisplayer");
    factory.add<UserControlTextDisplayer>("UserControlTextDisplayer");
    factory.add<UserAssignmentMinValue>("UserAssignmentMinValue");
    factory.add<UserAssignmentMaxValue>("UserAssignmentMaxValue");
    factory.add<UserAssignmentTitle>("UserAssignmentTitle");
    // The template creator passes the listener and tag to the constructor, and the tag decides
    // which messages the view receives.
    factory.add<CurrentPresetNameDisplayer>("CurrentPresetNameDisplayer");
    factory.add<TuningScaleDisplayer>("TuningScaleDisplayer");
    factory.add<UserCommentDisplayer>("UserCommentDisplayer");
    factory.add<PresetAuthorDisplayer>("PresetAuthorDisplayer");

    // Menu buttons.
    factory.add<EffectTypeMenu>("EffectTypeMenu");
    // Registration order does not matter: the map keeps names sorted, and names() returns them in
    // that order.
    factory.add<FilterModeMenu>("FilterModeMenu");
    factory.add<OscShapeMenu>("OscShapeMenu");
    factory.add<BankNameMenu>("BankNameMenu");
    factory.add<UserAssignmentControlMenu>("UserAssignmentControlMenu");

    // Sliders and knobs.
    factory.add<SliderOrKnob>("SliderOrKnob");
    // Each creator uses new (std::nothrow), so running out of memory gives null instead of
    // throwing.
    factory.add<PitchSliderOrKnob>("PitchSliderOrKnob");
    factory.add<SeqNoteSliderOrKnob>("SeqNoteSliderOrKnob");
    factory.add<MyUserControlSliderOrKnob>("MyUserControlSliderOrKnob");

    // Curve displays and the envelope editors.
    factory.add<CurveSegmentDisplayer>("CurveSegmentDisplayer");
    factory.add<WaveshaperDisplayer>("WaveshaperDisplayer");
    factory.add<OscEnvDisplayer>("OscEnvDisplayer");
    factory.add<FilterEnvDisplayer>("FilterEnvDisplayer");

    // Waveform and additive editors.
    factory.add<OscWaveformDisplayer>("OscWaveformDisplayer");
    factory.add<AdditiveHarmonicsEditor>("AdditiveHarmonicsEditor");
    factory.add<AdditiveWaveformEditor>("AdditiveWaveformEditor");

    // Lists and the database browser.
    factory.add<InfoScrollList>("InfoScrollList");
    factory.add<BankScrollList>("BankScrollList");
    factory.add<DatabaseBrowser>("DatabaseBrowser");

    // Pages and frames.
    factory.add("ContainerPage",
                [](CControlListener*, intptr_t) -> CView* { return new (std::nothrow) ContainerPage(); });
    // MainFrame ignores the listener and reads the tag as the host's parent window, converted to
    // unsigned.
    factory.add("MainFrame", [](CControlListener*, intptr_t parent) -> CView* {
      return new (std::nothrow) MainFrame(static_cast<uintptr_t>(parent));
    });
    // Container pages and child frames are built with neither listener nor tag, so the layout's
    // tag does not reach them.
    factory.add("ChildFrame",
                [](CControlListener*, intptr_t) -> CView* { return new (std::nothrow) ChildFrame(); });
  });
}

}  // namespace morvo
