// The standalone program: one copy per user and display, one synthesizer, its main window
// with the editor, until the window is closed or the program is asked to end (SIGTERM, SIGINT,
// SIGHUP), which it does cleanly: drivers stopped, recording completed, bank saved.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <new>

#include "editor/MyVstiEditor.h"
#include "platform/gui/DrawnMessageBox.h"
#include "platform/os/ErrorMessages.h"
#include "standalone/MyVstiStandalone.h"
#include "standalone/X11Session.h"

namespace {

void onQuitSignal(int) { morvo::MyVstiStandalone::requestQuit(); }

void catchQuitSignals() {
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main() {
  std::unique_ptr<morvo::X11Session> session = morvo::X11Session::open();
  if (!session) {
    std::fprintf(stderr, "morvo_standalone: no display to open the window on (is DISPLAY set?)\n");
    return 1;
  }
  if (!session->claimInstance()) {
    // Already running: show that one instead.
    session->raiseRunningInstance(20000);
    return 0;
  }
  catchQuitSignals();
  morvo::installDrawnMessageBox();
  morvo::MyVsti::setEditorFactory(morvo::makeMyVstiEditor);

  auto* synth =
      new (std::nothrow) morvo::MyVstiStandalone(&morvo::MyVstiStandalone::hostCallback, session.get());
  if (!synth) {
    morvo::showError(morvo::MessageId::OutOfMemory, morvo::BoxKind::Warning, "Morvo Error");
    return 0;
  }
  morvo::publishStandaloneInstance(synth);
  int result = 0;
  if (synth->isEditorReady() && !morvo::MyVstiStandalone::quitRequested()) result = synth->runMessageLoop();
  // Withdraws the instance itself once its render thread has ended.
  delete synth;
  return result & 0xFFFF;
}
