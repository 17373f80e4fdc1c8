// Stand-ins for the stages until their own implementations are linked in.
// They are weak, so the real definitions win wherever both exist; each one
// fails cleanly, so a run without the real stage ends with an error.
#include "service/QVSServiceStages.h"

namespace {
QString missing(const char* stage, platform::Error* error) {
  platform::setError(error, QStringLiteral("service"), 0,
                     QStringLiteral("%1: this build has no such stage").arg(QLatin1String(stage)));
  return {};
}
}  // namespace

__attribute__((weak)) QString finishedSoundtrackWithSoundtracks(QVSRendererContext&,
                                                                const QList<QVSSoundtrackPtr>&, double,
                                                                double, bool, platform::Error* error) {
  return missing("finishedSoundtrackWithSoundtracks", error);
}

__attribute__((weak)) QString videoWithPhotos(QVSRendererContext&, const QList<QVSPhotoPtr>&, qint64,
                                              bool, double, const QString&, platform::Error* error) {
  return missing("videoWithPhotos", error);
}
