#pragma once
// A renderer context for running one stage on its own: real folders, reports
// collected in order, and a hook that sees every report (to cancel at a given
// moment, for instance).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <atomic>
#include <functional>

#include "service/QVSRendererContext.h"
#include "tests/support/test_environment.h"

class StageTestContext : public QVSRendererContext {
 public:
  StageTestContext()
      : destination_(testenv::makeTempDir(QStringLiteral("save"))),
        temporary_(testenv::makeTempDir(QStringLiteral("tmp"))) {}

  bool isCancelled() const override { return cancelled_; }
  void setCancelled() override { cancelled_ = true; }
  QString destinationURL() const override { return destination_; }
  QString temporaryURL() const override { return temporary_; }

  void reportProgress(const QVSProgressReport& report) override {
    {
      QMutexLocker lock(&mutex_);
      reports_ << report;
    }
    if (onReport) onReport(report);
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

  std::function<void(const QVSProgressReport&)> onReport;

 private:
  QString destination_;
  QString temporary_;
  std::atomic<bool> cancelled_{false};
  mutable QMutex mutex_;
  QList<QVSProgressReport> reports_;
};
