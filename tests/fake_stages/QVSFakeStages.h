#pragma once
// Scripted stages for the test build of the rendering service
// (vimmerly-video-creator-fake-stages), so tests can make a run fail, stall
// or finish at a chosen stage and then look at the replies and at what is
// left on disk.
//
// VIMMERLY_FAKE_STAGES="soundtrack=MODE;video=MODE;combine=MODE" (each
// defaults to ok), with MODE one of:
//   ok       write the stage's file (placeholder bytes) and answer it
//   fail     answer nothing with an error
//   nothing  answer nothing and no error
//   abort    write a partial file, set the cancel flag, remove the file, fail
//   wait     report progress until cancelled (at most 20 s), remove the
//            partial file, answer nothing
//   late     report progress until cancelled, then answer a finished file
//   hang     report once, then sleep for a minute, deaf to the cancel
//   flood    report 20000 times as fast as it can (progress 0 to 19999), then ok
//   outside  write the file beside the temporary folder, in a folder whose
//            name starts with the temporary folder's, and answer it
//   link     answer a link inside the temporary folder to a file outside it
//   real     run the real stage
//   slow     run the real stage, pausing 50 ms after each of its progress
//            reports, so that a cancel can arrive in the middle of it
//   killed   run the real stage as slow does; the process kills itself
//            (SIGKILL) half way through the writing of the final movie
// VIMMERLY_FAKE_STAGES_LOG=PATH appends "stage NAME" and "file PATH" lines.
#include "service/QVSServiceStageSet.h"

namespace QVSFakeStages {
QVSServiceStageSet fromEnvironment();
}
