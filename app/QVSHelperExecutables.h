#pragma once
// Where the application finds the programs it starts: next to itself in the
// build tree, under ../libexec/vimmerly/ once installed. The environment
// variable VIMMERLY_SERVICE_PATH names another rendering service (tests).
#include <QString>

namespace helpers {
// "vimmerly-video-creator": the rendering service; one that runs, else one
// that is there but may not be run, else where the installed one belongs (a
// start that fails then says which).
QString serviceExecutablePath();
// A helper by name ("vimmerly-render", "vimmerly-thumbnailer", "vimmerly-share");
// empty when it is nowhere to be found.
QString helperExecutablePath(const QString& name);
}  // namespace helpers
