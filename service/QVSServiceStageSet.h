#pragma once
// The stages a renderer runs, as replaceable functions. The service process
// always uses realStages(); a test build of the service swaps in stages that
// fail, stall or write placeholder files on request, so the job's replies and
// clean-up can be checked without real encodes.
#include <functional>

#include "service/QVSServiceStages.h"

struct QVSServiceStageSet {
  std::function<QString(QVSRendererContext&, const QList<QVSSoundtrackPtr>&, double, double, bool,
                        platform::Error*)>
      finishedSoundtrack;
  std::function<QString(QVSRendererContext&, const QList<QVSPhotoPtr>&, qint64, bool, double,
                        const QString&, platform::Error*, double)>
      video;
  std::function<QString(QVSRendererContext&, const QString&, const QString&, const QString&,
                        platform::Error*)>
      combine;

  static QVSServiceStageSet realStages();
};
