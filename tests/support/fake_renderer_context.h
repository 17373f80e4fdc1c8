#pragma once
// The renderer context of tests that run a stage (or part of one) on its own:
// real folders, every progress report kept in order, a hook that sees each
// report on the reporting thread (to cancel at a given moment, for
// instance), the final movie's name chosen as the renderer chooses it, and
// intermediate files removed only inside the temporary folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <functional>

#include "service/QVSRendererContext.h"
#include "tests/support/test_environment.h"

namespace testenv {

class FakeRendererContext : public QVSRendererContext {
 public:
  // A fresh save folder and a fresh temporary folder.
  FakeRendererContext()
      : destination_(makeTempDir(QStringLiteral("save"))), temporary_(makeTempDir(QStringLiteral("tmp"))) {}
  // One folder for both.
  explicit FakeRendererContext(QString folder) : destination_(folder), temporary_(std::move(folder)) {}

  QString destinationURL() const override { return destination_; }
  QString temporaryURL() const override { return temporary_; }

  void reportProgress(const QVSProgressReport& report) override {
    std::function<void(const QVSProgressReport&)> hook;
    {
      QMutexLocker lock(&mutex_);
      reports_ << report;
      hook = onReport;
    }
    if (hook) hook(report);
  }

  // The project's name with ".mov", or "Untitled"; -2, -3, ... while taken.
  QString URLForFinalVideoAtDocumentURL(const QString& documentPath) override {
    const QString base = documentPath.isEmpty() ? QStringLiteral("Untitled")
                                                : QFileInfo(documentPath).completeBaseName();
    const QString ext = documentPath.isEmpty() ? QString() : QStringLiteral(".mov");
    QString path = destination_ + "/" + base + ext;
    for (int n = 2; QFileInfo::exists(path); ++n)
      path = destination_ + "/" + base + "-" + QString::number(n) + ext;
    return path;
  }

  void deleteAsset(const QString& path) override {
    if (!path.isEmpty() && path.startsWith(temporary_ + "/")) QFile::remove(path);
  }

  QList<QVSProgressReport> reports() const {
    QMutexLocker lock(&mutex_);
    return reports_;
  }
  QStringList titles() const {
    QStringList t;
    for (const auto& r : reports()) t << r.title;
    return t;
  }

  // Called after every report, on the reporting thread. Set it before the
  // stage starts.
  std::function<void(const QVSProgressReport&)> onReport;

 private:
  QString destination_;
  QString temporary_;
  mutable QMutex mutex_;
  QList<QVSProgressReport> reports_;
};

}  // namespace testenv
