#pragma once
// The stages a creation run goes through, in order. Each runs on the job's
// thread and blocks until done; each answers the path of the file it made,
// or an empty string with the error set (an empty string with no error when
// the run was cancelled or had nothing to do).
#include <QList>
#include <QString>

#include "model/QVSPhoto.h"
#include "model/QVSSoundtrack.h"
#include "platform/core/error.h"
#include "service/QVSRendererContext.h"

// Soundtrack assembly: "vimmerlyFinishedAudio.m4a", as long as the movie.
QString finishedSoundtrackWithSoundtracks(QVSRendererContext& context,
                                          const QList<QVSSoundtrackPtr>& soundtracks,
                                          double totalVideoDuration,
                                          double totalSoundtrackDuration,
                                          bool shouldLoopSoundtrack, platform::Error* error);

// The movie writer: "videoWithoutSound.mov", one frame per photo.
// desiredCodec is "h264" or "jpeg" (empty means jpeg). Each photo is shown
// durationPerPhoto seconds; with a fillDuration above 0 (a project fitted to
// its music) the movie lasts fillDuration seconds instead, shared by the
// photos it shows, however many are left out.
QString videoWithPhotos(QVSRendererContext& context, const QList<QVSPhotoPtr>& photos,
                        qint64 quality, bool reduceBorders, double durationPerPhoto,
                        const QString& desiredCodec, platform::Error* error, double fillDuration = 0);

// Final combination of picture and sound into the final movie in the save
// folder, named for the project file (documentPath may be empty).
QString movieByCombiningVideo(QVSRendererContext& context, const QString& videoPath,
                              const QString& soundtrackPath, const QString& documentPath,
                              platform::Error* error);
